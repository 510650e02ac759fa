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

    // The device that the box's text stands for (ResolvePort); a text that names no port is
    // COM1. Throws BadPortChoice when VELMOR_COM1 or VELMOR_COM2 names none.
    std::string ChosenDevicePath() const;
    // The choice as the person made it: the box's text, or a listed port's short name.
    std::string ChosenName() const;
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
