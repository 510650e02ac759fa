#pragma once

#include "Controls.h"
#include "TStringGrid.h"

#include <QMainWindow>

class QAction;
class QFileDialog;
class QFrame;
class QMenu;
class QMenuBar;
class QPushButton;
class QToolButton;

// The main window: the sheet in its grid, the command buttons and the menu, the status line
// and the progress bar. The components are public, as the transfer workers act on them (on the
// window's thread): the grid's counts and cells, the status text, the bar, the buttons.
class TForm1 : public QMainWindow {
public:
    explicit TForm1(QWidget *parent = nullptr);

    QFrame *Bevel1;
    velmor::TStringGrid *StringGrid1;
    QToolButton *Button4;
    QToolButton *Button5;
    QPushButton *Button2;
    QPushButton *Button1;
    QPushButton *BitBtn2;
    QPushButton *BitBtn1;
    velmor::TProgressBar *ProgressBar1;
    velmor::TStatusBar *StatusBar1;
    QFileDialog *OpenDialog1;
    QFileDialog *SaveDialog1;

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

private:
    void CreateComponents(QWidget *client);
    void CreateMenu();
    void CreateDialogs();
    void Connect();
};

extern TForm1 *Form1;
