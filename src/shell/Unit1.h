#pragma once

#include "shell/Unit3.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/TStringGrid.h"
#include "transfer/Transfer.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class QPushButton;
class WindowTransfers;

// The main window: the sheet in its grid, the command buttons and the menu, the status line
// and the progress bar. The components keep the original's names and stay public as the
// original's were: the window tests drive the window through them. The transfers reach them only
// through their owner (WindowTransfers), on the window's thread.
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

    QFrame *Bevel1;                                   // the line under the menu bar
    velmor::TStringGrid *StringGrid1;                 // the sheet
    QPushButton *Button4;                             // Open
    QPushButton *Button5;                             // Save
    QPushButton *Button2;                             // Upload
    QPushButton *Button1;                             // Download
    QPushButton *BitBtn2;                             // Cancel (and the Escape key), for a running transfer
    QPushButton *BitBtn1;                             // Close: ends the program
    velmor::TProgressBar *ProgressBar1;               // counts the cells of a transfer
    velmor::TStatusBar *StatusBar1;                   // the status line
    std::unique_ptr<velmor::TFileDialog> OpenDialog1; // Open's file dialog
    std::unique_ptr<velmor::TFileDialog> SaveDialog1; // Save's file dialog

    QMenuBar *MainMenu1;  // the menu bar
    QMenu *File1;         // the File menu
    QAction *Open1;       // File > Open
    QAction *Save1;       // File > Save
    QAction *Download1;   // File > Download
    QAction *Upload1;     // File > Upload
    QAction *Exit1;       // File > Exit: ends the program, as Close does
    QMenu *N1;            // the Options menu
    QAction *SerialPort1; // Options > Serial Port...: the port chooser, Form5
    QMenu *Help1;         // the Help menu
    QAction *About1;      // Help > About ...: the About box, Form4

    // The handlers, named for the component that calls them; the menu item beside it calls the same.
    void FormCreate();
    void FormActivate();
    void FormClose();
    void Button4Click();     // Open
    void Button5Click();     // Save
    void Button1Click();     // Download
    void Button2Click();     // Upload
    void BitBtn2Click();     // Cancel
    void BitBtn1Click();     // Close and Exit
    void About1Click();      // About ...
    void SerialPort1Click(); // Serial Port...

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::optional<velmor::TransferPort> ChosenPort();

    std::unique_ptr<WindowTransfers> transfers_;
    bool placed_ = false; // kept on its screen at the first show
    bool framed_ = false; // and at the first activation, in a window manager's frame

    void CreateComponents(QWidget *client);
    void CreateMenu();
    void CreateDialogs();
    void Connect();
};

extern TForm1 *Form1;
// The upload started last, kept under the original's name. Cancel goes through the window's
// transfers, which reach every running one, so nothing acts on this; a weak reference stays safe
// after the worker is gone.
extern std::weak_ptr<Tarea2> LastUpload;
