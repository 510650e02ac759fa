#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;

// The serial-port chooser. A transfer takes its port from ComboBox1's text at its start.
class TForm5 : public QDialog {
public:
    explicit TForm5(QWidget *parent = nullptr);

    // The device that a transfer started now opens: "COM2" is COM2's device, a text that
    // starts with '/' is a device path as typed, and anything else is COM1's device.
    std::string ChosenDevicePath() const;

    QLabel *Label1;
    QComboBox *ComboBox1;
    QPushButton *BitBtn1;
};

extern TForm5 *Form5;
