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

    // The device that the box's text stands for (ResolvePort). Throws BadPortChoice, which says
    // what the box takes, for a text that names no port, and when VELMOR_COM1 or VELMOR_COM2
    // names none.
    std::string ChosenDevicePath() const;
    // The chosen port as the person is shown it: COM2 for a typed com2, ttyUSB0 for a listed port.
    std::string ChosenPortName() const;
    // Lists the ports present now after COM1 and COM2. The choice stays, even when its port has
    // gone, so that a transfer on it says the port is missing.
    void ListPorts();

    QLabel *Label1;       // "Serial Port:"
    QComboBox *ComboBox1; // the port: COM1, COM2, a listed port or a typed device path
    QPushButton *BitBtn1; // OK: closes the chooser

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A listed port's whole item text stands for its short name, which the box shows; the
    // box's tooltip holds the whole.
    QString Shown(const QString &text) const;
    void ShowPicked();
    void ShowTip(const QString &text);
};

extern TForm5 *Form5;
