#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;

// The serial-port chooser: COM1 and COM2, then the ports found on the machine. A transfer
// takes its port from the choice at its start.
class TForm5 : public QDialog {
public:
    explicit TForm5(QWidget *parent = nullptr);

    // A listed port's own path; a typed text that starts with '/' as it stands; else what
    // COM2 stands for when the text is exactly "COM2", and what COM1 stands for otherwise.
    std::string ChosenDevicePath() const;
    // Lists the ports present now after COM1 and COM2. The choice stays, even when its port has
    // gone, so that a transfer on it says the port is missing.
    void ListPorts();

    QLabel *Label1;       // "Serial Port:"
    QComboBox *ComboBox1; // the port: COM1, COM2, a listed port or a typed device path
    QPushButton *BitBtn1; // OK: closes the chooser

protected:
    void showEvent(QShowEvent *event) override;
};

extern TForm5 *Form5;
