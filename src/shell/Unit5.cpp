#include "shell/Unit5.h"

#include "serial/PortChoice.h"
#include "serial/PortDiscovery.h"
#include "toolkit/Fonts.h"
#include "toolkit/Labels.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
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
    // A listed port, once picked, shows by its short name. Not while text is typed: an item
    // that the completer offers on the way to a path is no choice yet.
    connect(ComboBox1, &QComboBox::activated, this, &TForm5::ShowPicked);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm5::ShowPicked);
    connect(ComboBox1, &QComboBox::editTextChanged, this, &TForm5::ShowTip);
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

// A listed port's kernel name, ttyUSB0: short enough for the box, and what tells two adapters
// of one kind apart. COM1 and COM2 have none.
constexpr int kShortNameRole = Qt::UserRole;

QString ShortName(const velmor::SerialPortInfo &port) {
    return QString::fromStdString(port.devicePath.substr(port.devicePath.rfind('/') + 1));
}

QString ItemText(const velmor::SerialPortInfo &port) {
    QString text = QString::fromStdString(port.devicePath + " - " + port.DisplayName());
    // Only what is known against the port; the tip says how sure "usable" is.
    const std::string mark = velmor::PortStateMark(port.state);
    if (!mark.empty())
        text += QString::fromStdString(" (" + mark + ")");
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
    return velmor::ResolvePort(Shown(ComboBox1->currentText()).toStdString(),
                               velmor::UnknownPortText::MeansCom1);
}

void TForm5::ListPorts() {
    const QString chosen = ComboBox1->currentText();
    {
        // Items come and go under the choice; it is put back whole below.
        const QSignalBlocker quiet(ComboBox1);
        while (ComboBox1->count() > 2)
            ComboBox1->removeItem(ComboBox1->count() - 1);
        for (int fixed : {0, 1})
            ComboBox1->setItemData(fixed, QVariant(), Qt::ToolTipRole);
        for (const velmor::SerialPortInfo &port : velmor::DiscoverSerialPorts()) {
            // Windows lists its COM1 and COM2 among its ports: they are the first two items.
            const int fixed = ComboBox1->findText(QString::fromStdString(port.devicePath));
            if (fixed == 0 || fixed == 1) {
                ComboBox1->setItemData(fixed, ItemTip(port), Qt::ToolTipRole);
                continue;
            }
            ComboBox1->addItem(ItemText(port), ShortName(port));
            ComboBox1->setItemData(ComboBox1->count() - 1, ItemTip(port), Qt::ToolTipRole);
        }
    }
    // The list opens on the chosen port, if it is listed; the text stays as it was, so that a
    // port that has gone is still chosen and a transfer on it says that it is missing.
    int index = ComboBox1->findText(chosen);
    if (index < 0)
        index = ComboBox1->findData(chosen, kShortNameRole);
    if (index >= 0)
        ComboBox1->setCurrentIndex(index);
    ComboBox1->setEditText(Shown(chosen));
    ShowTip(ComboBox1->currentText());

    // The box keeps its designed width; the list opens as wide as its longest item.
    QAbstractItemView *list = ComboBox1->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                          2 * list->frameWidth());
}

QString TForm5::Shown(const QString &text) const {
    const int item = ComboBox1->findText(text);
    const QVariant shortName = item >= 0 ? ComboBox1->itemData(item, kShortNameRole) : QVariant();
    return shortName.isValid() ? shortName.toString() : text;
}

void TForm5::ShowPicked() {
    ComboBox1->setEditText(Shown(ComboBox1->currentText()));
    // Enter on a typed item lets the completer set the whole item text again after this.
    QMetaObject::invokeMethod(
        this, [this] { ComboBox1->setEditText(Shown(ComboBox1->currentText())); }, Qt::QueuedConnection);
}

void TForm5::ShowTip(const QString &text) {
    const int listed = ComboBox1->findData(text, kShortNameRole);
    ComboBox1->setToolTip(listed < 0 ? text
                                     : ComboBox1->itemText(listed) + QLatin1Char('\n') +
                                           ComboBox1->itemData(listed, Qt::ToolTipRole).toString());
}

void TForm5::showEvent(QShowEvent *event) {
    // Afresh at every opening, so that an adapter plugged in since is there.
    ListPorts();
    QDialog::showEvent(event);
}
