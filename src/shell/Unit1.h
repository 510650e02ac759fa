#pragma once

#include "Controls.h"
#include "Dialogs.h"
#include "TStringGrid.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QMainWindow>

#include <list>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class QPushButton;

// The main window: the sheet in its grid, the command buttons and the menu, the status line
// and the progress bar. The components are public, as the transfer workers act on them (on the
// window's thread): the grid's counts and cells, the status text, the bar, the buttons.
class TForm1 : public QMainWindow {
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Asks running transfers to stop and serves them until they have; error boxes are no
    // longer shown. For the end of the program.
    void StopTransfers();

    // Open after its dialog: reads the named file into the sheet with Open's statuses, caption
    // and messages. Also for a file named at start or dropped on the window.
    void OpenSheetFile(const QString &fileName);

    QFrame *Bevel1;
    velmor::TStringGrid *StringGrid1;
    QPushButton *Button4;
    QPushButton *Button5;
    QPushButton *Button2;
    QPushButton *Button1;
    QPushButton *BitBtn2;
    QPushButton *BitBtn1;
    velmor::TProgressBar *ProgressBar1;
    velmor::TStatusBar *StatusBar1;
    std::unique_ptr<velmor::TFileDialog> OpenDialog1;
    std::unique_ptr<velmor::TFileDialog> SaveDialog1;

    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *Open1;
    QAction *Save1;
    QAction *Download1;
    QAction *Upload1;
    QAction *Exit1;
    QMenu *N1;
    QAction *SerialPort1;
    QMenu *Help1;
    QAction *About1;

    void FormCreate();
    void FormActivate();
    void FormClose();
    void Button4Click();
    void Button5Click();
    void Button1Click();
    void Button2Click();
    void BitBtn2Click();
    void BitBtn1Click();
    void About1Click();
    void SerialPort1Click();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class Window;
    class TransferWindow;
    // A transfer started here that has not ended yet: its device, and its worker for Cancel.
    struct RunningTransfer {
        std::string devicePath;
        std::weak_ptr<velmor::TThread> worker;
    };

    template <class Worker> std::shared_ptr<Worker> StartTransfer();
    velmor::OtherTransfer OthersRunning(const RunningTransfer &self, const std::string &devicePath) const;
    void ReportTraceFailure(const std::string &reason);

    std::unique_ptr<Window> window_; // what the workers do to this window, on its thread
    std::list<RunningTransfer> running_;
    bool traceFailureReported_ = false;
    bool placed_ = false; // kept on its screen at the first show
    bool framed_ = false; // and at the first activation, in a window manager's frame

    void CreateComponents(QWidget *client);
    void CreateMenu();
    void CreateDialogs();
    void Connect();
};

extern TForm1 *Form1;
// The upload started last. Cancel no longer reads it, as it reaches every running transfer; it is
// kept, set at each upload, as the original's name for it. A weak reference stays safe after the
// worker is gone.
extern std::weak_ptr<Tarea2> LastUpload;
