#include "shell/Unit4.h"

#include "toolkit/Fonts.h"
#include "toolkit/Labels.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

TForm4 *Form4 = nullptr;

namespace {

// The system the program was built for.
#ifdef Q_OS_WIN
const QString kBuiltFor = QStringLiteral("by Velmor, for Windows");
#else
const QString kBuiltFor = QStringLiteral("by Velmor, for Linux");
#endif

} // namespace

TForm4::TForm4(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About Velmor SpreadSheet"));
    setFont(velmor::DesignFont(QStringLiteral("MS Sans Serif"), 13));
    move(283, 286);
    setFixedSize(318, 175);

    Label1 = velmor::PlaceLabel(this, QStringLiteral("Velmor SpreadSheet "), QRect(40, 16, 251, 34),
                                velmor::DesignFont(QStringLiteral("Times New Roman"), 30, QFont::Serif),
                                Qt::blue, Qt::AlignHCenter);
    Label2 = velmor::PlaceLabel(this, QStringLiteral("Version 2.0"), QRect(104, 56, 99, 25),
                                velmor::DesignFont(QStringLiteral("MS Sans Serif"), 20), QColor(),
                                Qt::AlignHCenter);
    Label3 = velmor::PlaceLabel(this, kBuiltFor, QRect(48, 88, 238, 28),
                                velmor::DesignFont(QStringLiteral("Comic Sans MS"), 20), Qt::red,
                                Qt::AlignHCenter);
    Label4 = velmor::PlaceLabel(this, QStringLiteral("help@velmor.example"), QRect(16, 136, 154, 16), font(),
                                QColor(), Qt::AlignLeft);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setGeometry(248, 128, 57, 33);
    BitBtn1->setDefault(true);
    BitBtn1->setFocus();
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}
