#include "shell/Unit1.h"

#include "serial/PortChoice.h"
#include "serial/TracingCommLayer.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFileIO.h"
#include "shell/Unit4.h"
#include "shell/Unit5.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Fonts.h"
#include "toolkit/Placement.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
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

// How long the end of the program waits for the transfers to stop. A worker stops after its
// current step, and the longest is the upload's pause after the row count (about 1 s): so a
// close usually ends within 1.5 s, which the window tests check. The limit is twice that, so
// that a slow or busy machine does not cut a worker off in the middle of a step; a worker still
// running after it is left behind as the program ends.
constexpr std::chrono::milliseconds kStopLimit{3000};
const QString kFileFilter = QStringLiteral("Comma delimited  ( *.CSV)|*.csv|All  ( *.*)|*.*");

std::string LocalPath(const QString &fileName) {
    return QFile::encodeName(fileName).toStdString();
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

// The transfers' view of this window's own widgets: the buttons, Cancel, the bar, the status line
// and the grid. Called on the window's thread only; the workers reach it through Synchronize.
class TForm1::WidgetsView : public velmor::TransferView {
public:
    explicit WidgetsView(TForm1 &form) : form_(form) {}
    bool closing = false;

    void SetTransferButtons(bool on) override {
        form_.Button1->setEnabled(on);
        form_.Button2->setEnabled(on);
    }
    void SetCancelEnabled(bool on) override { form_.BitBtn2->setEnabled(on); }
    void SetStatus(const std::string &text) override {
        form_.StatusBar1->SetSimpleText(QString::fromStdString(text));
    }
    void ShowProgress(bool visible) override { form_.ProgressBar1->setVisible(visible); }
    void SetProgressPosition(std::int64_t position) override {
        position_ = position;
        ShowPosition();
    }
    void SetProgressMax(std::int64_t max) override {
        max_ = std::max<std::int64_t>(max, 0);
        // The bar counts in int: a larger count of cells is shown in steps of several cells.
        scale_ = max_ / INT_MAX + 1;
        // A maximum of 0 would turn the bar into a busy indicator.
        form_.ProgressBar1->setMaximum(static_cast<int>(std::max<std::int64_t>(max_ / scale_, 1)));
        ShowPosition();
    }
    void StepProgress() override {
        position_ += form_.ProgressBar1->Step();
        ShowPosition();
    }
    int ColCount() override { return form_.StringGrid1->ColCount(); }
    int RowCount() override { return form_.StringGrid1->RowCount(); }
    void SetColCount(int n) override { form_.StringGrid1->SetColCount(n); }
    void SetRowCount(int n) override { form_.StringGrid1->SetRowCount(n); }
    std::string Cells(int c, int r) override { return std::string(form_.StringGrid1->Cells(c, r)); }
    void SetCells(int c, int r, std::string_view text) override { form_.StringGrid1->SetCells(c, r, text); }
    void ShowError(const std::string &detail) override {
        if (!closing)
            MessageBox(QStringLiteral("Check the serial port"), QStringLiteral("Serial Port ERROR"),
                       MessageButtons::Ok, QString::fromStdString(detail));
    }
    bool Terminated() override { return false; }

private:
    void ShowPosition() {
        const std::int64_t shown =
            std::clamp<std::int64_t>(position_ / scale_, 0, form_.ProgressBar1->maximum());
        form_.ProgressBar1->setValue(static_cast<int>(shown));
    }

    TForm1 &form_;
    std::int64_t position_ = 0;
    std::int64_t max_ = 0;
    std::int64_t scale_ = 1;
};

// One transfer's view of the window. While other transfers of this window run, the end of
// this one leaves them the buttons, Cancel and the bar: the window is given back only when the
// last transfer ends.
class TForm1::TransferWindow : public velmor::TransferView {
public:
    TransferWindow(TForm1 &form, const RunningTransfer &self)
        : form_(form), widgets_(*form.widgets_), self_(self) {}

    void SetTransferButtons(bool on) override {
        if (!on || Alone())
            widgets_.SetTransferButtons(on);
    }
    void SetCancelEnabled(bool on) override {
        if (on || Alone())
            widgets_.SetCancelEnabled(on);
    }
    void SetStatus(const std::string &text) override { widgets_.SetStatus(text); }
    void ShowProgress(bool visible) override {
        if (visible || Alone())
            widgets_.ShowProgress(visible);
    }
    void SetProgressPosition(std::int64_t position) override { widgets_.SetProgressPosition(position); }
    void SetProgressMax(std::int64_t max) override { widgets_.SetProgressMax(max); }
    void StepProgress() override { widgets_.StepProgress(); }
    int ColCount() override { return widgets_.ColCount(); }
    int RowCount() override { return widgets_.RowCount(); }
    void SetColCount(int n) override { widgets_.SetColCount(n); }
    void SetRowCount(int n) override { widgets_.SetRowCount(n); }
    std::string Cells(int c, int r) override { return widgets_.Cells(c, r); }
    void SetCells(int c, int r, std::string_view text) override { widgets_.SetCells(c, r, text); }
    void ShowError(const std::string &detail) override { widgets_.ShowError(detail); }
    bool Terminated() override { return false; }
    velmor::OtherTransfer OthersRunning(const std::string &devicePath) override {
        return form_.OthersRunning(self_, devicePath);
    }

private:
    bool Alone() const { return form_.OthersRunning(self_, {}) == velmor::OtherTransfer::None; }

    TForm1 &form_;
    WidgetsView &widgets_;
    const RunningTransfer &self_;
};

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), widgets_(std::make_unique<WidgetsView>(*this)) {
    setWindowTitle(kCaption);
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

    ProgressBar1 = new velmor::TProgressBar(client);
    ProgressBar1->setRange(0, 400);
    ProgressBar1->SetStep(1);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setEnabled(false);
    // Hidden from the start: a Linux session without a window manager never activates a window.
    ProgressBar1->hide();

    StatusBar1 = new velmor::TStatusBar(client);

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
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty())
        return;
    event->acceptProposedAction();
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
            setWindowTitle(kCaption + QStringLiteral(" - ") + fileName);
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
                velmor::OpenSaveTarget(path);
                open = true;
            }
        } else {
            StatusBar1->SetSimpleText(QStringLiteral("Creating File ..."));
            try {
                velmor::OpenSaveTarget(path);
                open = true;
            } catch (...) {
                MessageBox(QStringLiteral("Can't create the file !"), QStringLiteral("File Error"),
                           MessageButtons::OkCancel, FileFailure(std::current_exception()));
            }
        }
        if (open) {
            StatusBar1->SetSimpleText(QStringLiteral("Saving File ..."));
            velmor::SaveSheetFile(StringGrid1->Sheet(), path);
            setWindowTitle(kCaption + QStringLiteral(" - ") + fileName);
        }
    } catch (...) {
        MessageBox(QStringLiteral("Can't write the file !"), QStringLiteral("File Error"),
                   MessageButtons::OkCancel, FileFailure(std::current_exception()));
    }
    // Save ends on "Ready" with no full stop, where the start and Open show "Ready.": the original
    // differs here, and its texts are kept as they are.
    StatusBar1->SetSimpleText(QStringLiteral("Ready"));
}

// The worker runs on the device chosen now, through a byte trace when VELMOR_TRACE names a file.
template <class Worker> std::shared_ptr<Worker> TForm1::StartTransfer() {
    std::string devicePath;
    try {
        devicePath = Form5->ChosenDevicePath();
    } catch (const velmor::BadPortChoice &e) {
        MessageBox(QStringLiteral("Check the serial port"), QStringLiteral("Serial Port ERROR"),
                   MessageButtons::Ok, QString::fromUtf8(e.what()));
        return nullptr;
    }
    RunningTransfer &self = running_.emplace_back(RunningTransfer{devicePath, {}});
    auto view = std::make_shared<TransferWindow>(*this, self);
    velmor::TransferJob job;
    job.devicePath = self.devicePath;
    if (const char *trace = std::getenv("VELMOR_TRACE"); trace && *trace)
        job.layer = std::make_unique<velmor::TracingCommLayer>(
            velmor::PosixCommLayer(), trace,
            [this](const std::string &reason) { ReportTraceFailure(reason); });
    // The view lives until the worker's last call, which this is. The window is given back when
    // the last transfer ends, whichever that is: each left it to the others while they ran.
    job.finished = [this, view, at = &self](const velmor::TransferOutcome &) {
        running_.remove_if([at](const RunningTransfer &t) { return &t == at; });
        if (running_.empty())
            velmor::GiveTheWindowBack(*widgets_);
    };
    auto worker = velmor::TThread::Create<Worker>(*view, std::move(job));
    self.worker = worker;
    return worker;
}

velmor::OtherTransfer TForm1::OthersRunning(const RunningTransfer &self,
                                            const std::string &devicePath) const {
    velmor::OtherTransfer found = velmor::OtherTransfer::None;
    for (const RunningTransfer &other : running_) {
        if (&other == &self)
            continue;
        std::error_code failed;
        if (!devicePath.empty() && (other.devicePath == devicePath ||
                                    std::filesystem::equivalent(other.devicePath, devicePath, failed)))
            return velmor::OtherTransfer::OnThisDevice;
        found = velmor::OtherTransfer::OnAnotherDevice;
    }
    return found;
}

// The trace is asked for by whoever debugs a device, who must learn that it is missing; the status
// line would be overwritten by the transfer at once. So a box, once per run, that does not hold
// up the transfer (the worker does not wait for it), and the same line on standard error.
void TForm1::ReportTraceFailure(const std::string &reason) {
    std::fprintf(stderr, "velmor-spreadsheet: %s\n", reason.c_str());
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            if (std::exchange(traceFailureReported_, true) || widgets_->closing)
                return;
            MessageBox(QStringLiteral("The byte trace cannot be written."), kCaption, MessageButtons::Ok,
                       QString::fromStdString(reason));
        },
        Qt::QueuedConnection);
}

void TForm1::Button1Click() {
    StartTransfer<Tarea>();
}

void TForm1::Button2Click() {
    LastUpload = StartTransfer<Tarea2>();
}

// Cancel ends a running upload after its current cell, and a download at once; every transfer
// of this window that is still running, so that none is left without a way to end it.
void TForm1::BitBtn2Click() {
    for (const RunningTransfer &transfer : running_)
        if (auto worker = transfer.worker.lock())
            worker->Terminate();
}

void TForm1::StopTransfers() {
    widgets_->closing = true;
    velmor::TThread::TerminateAll();
    velmor::TThread::WaitForAll(kStopLimit);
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
