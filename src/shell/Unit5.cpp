#include "shell/Unit5.h"

#include "serial/PortDiscovery.h"
#include "serial/TCommPort.h"
#include "toolkit/Fonts.h"
#include "toolkit/Labels.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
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
    // Case counts: a typed "com2" is not COM2. Qt's own completer would make it COM2 on Enter.
    ComboBox1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    ComboBox1->setCurrentIndex(0);
    // A listed port is longer than the box: show its path, the part a person looks for first.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1->lineEdit()->home(false); });
    ComboBox1->setGeometry(96, 24, 73, 24);
    // Screen readers name the box by its label.
    Label1->setBuddy(ComboBox1);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setGeometry(64, 64, 57, 33);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(ComboBox1, BitBtn1);
}

namespace {

// The item's own device path, kept as bytes; COM1 and COM2 have none.
constexpr int kPathRole = Qt::UserRole;

QString ItemText(const velmor::SerialPortInfo &port) {
    QString text = QString::fromStdString(port.devicePath + " - " + port.ShortName());
    // Only what is known against the port; the tip says how sure "usable" is.
    if (port.state == velmor::PortState::InUse)
        text += QStringLiteral(" (in use)");
    else if (port.state == velmor::PortState::PermissionDenied)
        text += QStringLiteral(" (permission denied)");
    return text;
}

QString ItemTip(const velmor::SerialPortInfo &port) {
    QStringList lines{QString::fromStdString(port.Description())};
    if (!port.byIdPath.empty())
        lines << QString::fromStdString(port.byIdPath);
    lines << QString::fromStdString(velmor::PortStateText(port.state));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

std::string TForm5::ChosenDevicePath() const {
    const QString text = ComboBox1->currentText();
    const int index = ComboBox1->findText(text);
    if (index >= 0 && ComboBox1->itemData(index, kPathRole).isValid())
        return ComboBox1->itemData(index, kPathRole).toByteArray().toStdString();
    const std::string typed = text.toStdString();
    if (typed.starts_with('/'))
        return typed;
    return velmor::DevicePath(typed == "COM2" ? "COM2" : "COM1");
}

void TForm5::ListPorts() {
    const QString chosenText = ComboBox1->currentText();
    const int chosenIndex = ComboBox1->findText(chosenText);
    const QVariant chosenPath = chosenIndex >= 0 ? ComboBox1->itemData(chosenIndex, kPathRole) : QVariant();

    while (ComboBox1->count() > 2)
        ComboBox1->removeItem(ComboBox1->count() - 1);
    for (const velmor::SerialPortInfo &port : velmor::DiscoverSerialPorts()) {
        ComboBox1->addItem(ItemText(port), QByteArray::fromStdString(port.devicePath));
        ComboBox1->setItemData(ComboBox1->count() - 1, ItemTip(port), Qt::ToolTipRole);
    }

    if (chosenPath.isValid()) {
        int again = ComboBox1->findData(chosenPath, kPathRole);
        if (again < 0) {
            ComboBox1->addItem(chosenText, chosenPath);
            again = ComboBox1->count() - 1;
        }
        ComboBox1->setCurrentIndex(again);
    } else if (chosenIndex >= 0) {
        ComboBox1->setCurrentIndex(chosenIndex);
    } else {
        ComboBox1->setEditText(chosenText);
    }

    // The box keeps its designed width; the list opens as wide as its longest item.
    QAbstractItemView *list = ComboBox1->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                          2 * list->frameWidth());
}

void TForm5::showEvent(QShowEvent *event) {
    // Afresh at every opening, so that an adapter plugged in since is there.
    ListPorts();
    QDialog::showEvent(event);
}
