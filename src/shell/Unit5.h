#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// The serial-port chooser. A transfer takes its port from ComboBox1's text at its start.
class TForm5 : public QDialog {
public:
    explicit TForm5(QWidget *parent = nullptr);

    QLabel *Label1;
    QComboBox *ComboBox1;
    QPushButton *BitBtn1;
};

extern TForm5 *Form5;
