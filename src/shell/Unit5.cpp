#include "Unit5.h"

#include "Fonts.h"
#include "Labels.h"
#include "TCommPort.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

TForm5 *Form5 = nullptr;

TForm5::TForm5(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Form5"));
    setFont(velmor::DesignFont(QStringLiteral("MS Sans Serif"), 13));
    move(244, 231);
    // The designed outer size, 202 x 135, less a usual window frame and title bar.
    resize(194, 101);

    Label1 = velmor::PlaceLabel(this, QStringLiteral("Serial Port:"), QRect(24, 28, 65, 16), font());

    ComboBox1 = new QComboBox(this);
    ComboBox1->setEditable(true);
    // A typed name is the choice itself; it is not added to the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(96, 24, 73, 24);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setGeometry(64, 64, 57, 33);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(ComboBox1, BitBtn1);
}

std::string TForm5::ChosenDevicePath() const {
    const std::string text = ComboBox1->currentText().toStdString();
    if (text.starts_with('/'))
        return text;
    return velmor::DevicePath(text == "COM2" ? "COM2" : "COM1");
}
