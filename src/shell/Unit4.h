#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box.
class TForm4 : public QDialog {
public:
    explicit TForm4(QWidget *parent = nullptr);

    QLabel *Label1;       // the program's name
    QLabel *Label2;       // its version
    QLabel *Label3;       // its maker
    QLabel *Label4;       // the address for help
    QPushButton *BitBtn1; // OK: closes the box
};

extern TForm4 *Form4;
