#include "shell/Unit1.h"

#include "serial/PortChoice.h"
#include "sheet/FileErrorText.h"
#include "sheet/FileRoutines.h"
#include "sheet/SheetFileIO.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"
#include "shell/WindowTransfers.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Fonts.h"
#include "toolkit/Keyboard.h"
#include "toolkit/WindowPlacement.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>

TForm1 *Form1 = nullptr;
std::weak_ptr<Tarea2> LastUpload;

using velmor::MessageBox;
using velmor::MessageButtons;

namespace {

const QString kCaption = QStringLiteral("Velmor SpreadSheet");

const QString kFileFilter = QStringLiteral("Comma delimited  ( *.CSV)|*.csv|All  ( *.*)|*.*");

// Names are UTF-8 inside the program on every system (QFile::encodeName would give Windows'
// ANSI code page there).
std::string LocalPath(const QString &fileName) {
    return fileName.toUtf8().toStdString();
}

// What the system said, for the informative text under a file message; nothing for a failure
// that is not the file's.
QString FileFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const velmor::SheetFileError &e) {
        return QString::fromStdString(velmor::DescribeFileError(e));
    } catch (...) {
        return {};
    }
}

// The one local file a drag carries; empty for anything else, which the window does not take.
QString DroppedFile(const QMimeData *data) {
    if (!data || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return {};
    return data->urls().constFirst().toLocalFile();
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/velmor-spreadsheet.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(kCaption);
    // Its size is fixed: a maximize button would do nothing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Dialogs and menus are windows of their own; they take the form's font too.
    setAttribute(Qt::WA_WindowPropagation);
    setFont(velmor::DesignFont(QStringLiteral("MS Sans Serif"), 13));
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    move(345, 190);

    auto *client = new QWidget(this);
    client->setFixedSize(530, 394);
    setCentralWidget(client);
    CreateComponents(client);
    CreateMenu();
    CreateDialogs();
    transfers_ = std::make_unique<WindowTransfers>(
        *this, TransferWidgets{Button1, Button2, BitBtn2, ProgressBar1, StatusBar1, StringGrid1});
    Connect();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    // The designed place can lie partly off a small or scaled screen, where a window of fixed
    // size could never be brought back whole.
    velmor::KeepOnScreen(*this);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents(QWidget *client) {
    Bevel1 = new QFrame(client);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 530, 3);

    // Speed buttons take no focus; their glyph and caption sit centred as on the other buttons.
    auto speedButton = [client](const QString &caption, QStyle::StandardPixmap glyph) {
        auto *button = new QPushButton(client->style()->standardIcon(glyph), caption, client);
        button->setIconSize(QSize(16, 16));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        return button;
    };
    // Created in tab order: Button1, Button2, StringGrid1, BitBtn1, BitBtn2.
    Button1 = new QPushButton(QStringLiteral("Download"), client);
    Button1->setToolTip(QStringLiteral("Download from Velmor"));
    Button2 = new QPushButton(QStringLiteral("Upload"), client);
    Button2->setToolTip(QStringLiteral("Upload to Velmor"));
    StringGrid1 = new velmor::TStringGrid(client);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"),
                              client);
    BitBtn1->setIconSize(QSize(18, 18));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"),
                              client);
    BitBtn2->setEnabled(false);
    Button4 = speedButton(QStringLiteral("Open"), QStyle::SP_DialogOpenButton);
    Button5 = speedButton(QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
    for (QPushButton *button : {Button1, Button2, BitBtn1, BitBtn2})
        button->setAutoDefault(false);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, StringGrid1);
    setTabOrder(StringGrid1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    velmor::PressOnEnter({Button1, Button2, BitBtn1, BitBtn2});
    velmor::ReturnFocusWhenEnabled({Button1, Button2});

    ProgressBar1 = new velmor::TProgressBar(client);
    ProgressBar1->setRange(0, 400);
    ProgressBar1->SetStep(1);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setEnabled(false);
    // Hidden from the start: a Linux session without a window manager never activates a window.
    ProgressBar1->hide();

    StatusBar1 = new velmor::TStatusBar(client);

    // What a screen reader says for the two that show no words of their own.
    StringGrid1->setAccessibleName(QStringLiteral("Sheet"));
    ProgressBar1->setAccessibleName(QStringLiteral("Transfer progress"));

    StringGrid1->setGeometry(16, 24, 409, 329);
    Button4->setGeometry(440, 24, 73, 41);
    Button5->setGeometry(440, 80, 73, 41);
    Button2->setGeometry(440, 144, 73, 41);
    Button1->setGeometry(440, 192, 73, 41);
    BitBtn2->setGeometry(440, 248, 73, 41);
    BitBtn1->setGeometry(440, 336, 73, 33);
    ProgressBar1->setGeometry(16, 358, 409, 11);
    StatusBar1->setGeometry(0, 375, 530, 19);
}

void TForm1::CreateMenu() {
    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    Open1 = File1->addAction(QStringLiteral("Open"));
    Save1 = File1->addAction(QStringLiteral("Save"));
    Download1 = File1->addAction(QStringLiteral("Download"));
    Upload1 = File1->addAction(QStringLiteral("Upload"));
    Exit1 = File1->addAction(QStringLiteral("Exit"));
    N1 = MainMenu1->addMenu(QStringLiteral("Options"));
    SerialPort1 = N1->addAction(QStringLiteral("Serial Port..."));
    Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
    About1 = Help1->addAction(QStringLiteral("About ..."));
}

void TForm1::CreateDialogs() {
    OpenDialog1 = std::make_unique<velmor::TFileDialog>(this, velmor::TFileDialog::Kind::Open);
    SaveDialog1 = std::make_unique<velmor::TFileDialog>(this, velmor::TFileDialog::Kind::Save);
    OpenDialog1->SetFilter(kFileFilter);
    SaveDialog1->SetFilter(kFileFilter);
    SaveDialog1->SetDefaultExt(QStringLiteral("csv"));
}

void TForm1::Connect() {
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Open1, &QAction::triggered, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Save1, &QAction::triggered, this, [this] { Button5Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Download1, &QAction::triggered, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Upload1, &QAction::triggered, this, [this] { Button2Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { BitBtn1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(SerialPort1, &QAction::triggered, this, [this] { SerialPort1Click(); });

    // Escape cancels only while Cancel can be pressed: a disabled button ignores click().
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, BitBtn2, [this] { BitBtn2->click(); });
}

bool TForm1::event(QEvent *event) {
    // Kept on its screen again once shown with the platform's frame, and once a window manager
    // has framed it with its title bar, which is first known at the first activation.
    if (event->type() == QEvent::Show && !std::exchange(placed_, true))
        velmor::KeepOnScreen(*this);
    if (event->type() == QEvent::WindowActivate) {
        if (!std::exchange(framed_, true))
            velmor::KeepOnScreen(*this);
        FormActivate();
    }
    return QMainWindow::event(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        velmor::AcceptAsCopy(*event);
}

void TForm1::dragMoveEvent(QDragMoveEvent *event) {
    if (!DroppedFile(event->mimeData()).isEmpty())
        velmor::AcceptAsCopy(*event);
}

void TForm1::dropEvent(QDropEvent *event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty() || !velmor::AcceptAsCopy(*event))
        return;
    // Opened once the drop has ended: Open's message boxes must not hold up the program the
    // file came from.
    QTimer::singleShot(0, this, [this, fileName] { OpenSheetFile(fileName); });
}

void TForm1::closeEvent(QCloseEvent *event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormCreate() {
    {
        velmor::TStringGrid::Batch batch(*StringGrid1);
        velmor::LabelHeaders(batch.Sheet());
    }
    StatusBar1->SetSimpleText(QStringLiteral("Ready."));
}

void TForm1::FormActivate() {
    ProgressBar1->hide();
}

// Nothing to do here: closing the main window ends the event loop, and the entry then stops the
// transfers that still run (StopTransfers).
void TForm1::FormClose() {}

void TForm1::Button4Click() {
    if (OpenDialog1->Execute())
        OpenSheetFile(OpenDialog1->FileName());
}

void TForm1::OpenSheetFile(const QString &name) {
    // The caption names the file by its full path, whatever name it was given by.
    const QString fileName = QFileInfo(name).absoluteFilePath();
    const std::string path = LocalPath(fileName);
    try {
        velmor::FileHandle file;
        if (velmor::FileExists(path))
            file = velmor::OpenSheetForReading(path);
        else
            MessageBox(QStringLiteral("File doesn't exist !"), QStringLiteral("File Error"),
                       MessageButtons::Ok);
        if (file.IsOpen()) {
            StatusBar1->SetSimpleText(QStringLiteral("Loading File ..."));
            {
                velmor::TStringGrid::Batch batch(*StringGrid1);
                velmor::LoadSheetFile(batch.Sheet(), file);
            }
            setWindowTitle(kCaption + QStringLiteral(" - ") + QDir::toNativeSeparators(fileName));
        }
    } catch (...) {
        MessageBox(QStringLiteral("Can't read the file !"), QStringLiteral("File Error"),
                   MessageButtons::OkCancel, FileFailure(std::current_exception()));
    }
    StatusBar1->SetSimpleText(QStringLiteral("Ready."));
}

void TForm1::Button5Click() {
    if (!SaveDialog1->Execute())
        return;
    const QString fileName = SaveDialog1->FileName();
    const std::string path = LocalPath(fileName);
    try {
        bool open = false;
        if (velmor::FileExists(path)) {
            StatusBar1->SetSimpleText(QStringLiteral("File exists !"));
            if (MessageBox(QStringLiteral("Overwrite ?"), QStringLiteral("File already exists"),
                           MessageButtons::OkCancel)) {
                velmor::EnsureSaveTarget(path);
                open = true;
            }
        } else {
            StatusBar1->SetSimpleText(QStringLiteral("Creating File ..."));
            try {
                velmor::EnsureSaveTarget(path);
                open = true;
            } catch (...) {
                MessageBox(QStringLiteral("Can't create the file !"), QStringLiteral("File Error"),
                           MessageButtons::OkCancel, FileFailure(std::current_exception()));
            }
        }
        if (open) {
            StatusBar1->SetSimpleText(QStringLiteral("Saving File ..."));
            velmor::SaveSheetFile(StringGrid1->Sheet(), path);
            setWindowTitle(kCaption + QStringLiteral(" - ") + QDir::toNativeSeparators(fileName));
        }
    } catch (...) {
        MessageBox(QStringLiteral("Can't write the file !"), QStringLiteral("File Error"),
                   MessageButtons::OkCancel, FileFailure(std::current_exception()));
    }
    // Save ends on "Ready" with no full stop, where the start and Open show "Ready.": the original
    // differs here, and its texts are kept as they are.
    StatusBar1->SetSimpleText(QStringLiteral("Ready"));
}

// Each transfer runs on the device chosen now; a choice that names no device is said at once.
std::optional<std::string> TForm1::ChosenDevice() {
    try {
        return Form5->ChosenDevicePath();
    } catch (const velmor::BadPortChoice &e) {
        MessageBox(QStringLiteral("Check the serial port"), QStringLiteral("Serial Port ERROR"),
                   MessageButtons::Ok, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void TForm1::Button1Click() {
    if (const auto device = ChosenDevice())
        transfers_->StartDownload(*device);
}

void TForm1::Button2Click() {
    if (const auto device = ChosenDevice())
        LastUpload = transfers_->StartUpload(*device);
}

// Cancel, and Escape through it, reach every transfer of this window that still runs, so that
// none is left without a way to end it.
void TForm1::BitBtn2Click() {
    transfers_->Cancel();
}

void TForm1::StopTransfers() {
    transfers_->Stop();
}

void TForm1::BitBtn1Click() {
    QApplication::quit();
}

void TForm1::About1Click() {
    velmor::ShowModal(*Form4);
}

void TForm1::SerialPort1Click() {
    velmor::ShowModal(*Form5);
}
