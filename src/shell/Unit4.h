#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box.
class TForm4 : public QDialog {
public:
    explicit TForm4(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QPushButton *BitBtn1;
};

extern TForm4 *Form4;
