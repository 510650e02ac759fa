#include "shell/WindowTransfers.h"

#include "serial/CommErrorText.h"
#include "serial/TracingCommLayer.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/TStringGrid.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <QPushButton>
#include <QWidget>

using velmor::MessageBox;
using velmor::MessageButtons;
using velmor::TransferOutcome;

namespace {

// How long the end of the program waits for the transfers to stop. A halt ends every wait of a
// transfer at once, so a close usually ends within a tenth of a second; the limit leaves a slow or
// busy machine the time to put the line back. A worker still running after it is left behind as
// the program ends.
constexpr std::chrono::milliseconds kStopLimit{3000};

// What ends a wait for the device, as the waiting texts say.
constexpr std::string_view kStopKeys = "Cancel or Escape";

void ShowPortError(const std::string &detail) {
    MessageBox(QStringLiteral("Check the serial port"), QStringLiteral("Serial Port ERROR"),
               MessageButtons::Ok, QString::fromStdString(detail));
}

} // namespace

WindowTransfers::WindowTransfers(QWidget &window, TransferWidgets widgets)
    : window_(window), windowLeft_(&window), w_(widgets) {}

WindowTransfers::~WindowTransfers() = default;

std::shared_ptr<Tarea> WindowTransfers::StartDownload(const velmor::TransferPort &port) {
    return Start<Tarea>(Kind::Download, port);
}

std::shared_ptr<Tarea2> WindowTransfers::StartUpload(const velmor::TransferPort &port, velmor::Sheet sheet) {
    return Start<Tarea2>(Kind::Upload, port, std::move(sheet));
}

// A device that a transfer of this window holds is not opened a second time: the open would
// fail as busy anyway, and on the way it would raise DTR under the running transfer. Alone, a
// transfer takes the window at once; beside another, whose the window is, only once its port is
// open, so that one that cannot have its port leaves the window as the other has it.
template <class Worker, class... Extra>
std::shared_ptr<Worker> WindowTransfers::Start(Kind kind, const velmor::TransferPort &port,
                                               Extra &&...extra) {
    if (HeldHere(port.devicePath)) {
        ShowPortError(velmor::DescribeCommError(velmor::ECommError(velmor::CommErrorCode::OpenFailed, EBUSY),
                                                port.devicePath, true, port.Shown()));
        return nullptr;
    }
    const Entry self = running_.emplace(running_.end());
    self->kind = kind;
    self->port = port;
    self->max = w_.bar->maximum();
    self->observer = std::make_shared<WindowObserver>(
        window_, kind == Kind::Download,
        [this, self](std::vector<WindowEvent> &events) { Apply(*self, events); });
    if (running_.size() == 1)
        TakeTheWindow(*self);
    TransferJob job;
    job.port = port;
    job.observer = self->observer;
    job.layer = TraceLayer();
    job.halt = halt_.get_token();
    job.finished = [this, self](const TransferOutcome &outcome) { Finish(self, outcome); };
    try {
        auto worker = velmor::TThread::Create<Worker>(std::move(job), std::forward<Extra>(extra)...);
        self->worker = worker;
        return worker;
    } catch (...) {
        running_.erase(self);
        if (running_.empty() && windowTaken_)
            GiveTheWindowBack();
        throw;
    }
}

bool WindowTransfers::HeldHere(const std::string &devicePath) const {
    return std::any_of(running_.begin(), running_.end(), [&](const Running &other) {
        std::error_code failed;
        return other.port.devicePath == devicePath ||
               std::filesystem::equivalent(other.port.devicePath, devicePath, failed);
    });
}

// Download and Upload off, Cancel on. The focus on a button that goes off would move on to the
// next one and the grid (a screen reader says each); it goes to Cancel instead, and comes back at
// the end.
void WindowTransfers::TakeTheWindow(Running &transfer) {
    windowTaken_ = true;
    before_ = w_.status->SimpleText();
    QWidget *focus = w_.download->window()->focusWidget();
    w_.cancel->setEnabled(true);
    if (focus == w_.download || focus == w_.upload) {
        focusFrom_ = focus;
        w_.cancel->setFocus(Qt::OtherFocusReason);
    }
    w_.download->setEnabled(false);
    w_.upload->setEnabled(false);
    Show(transfer);
    Render();
}

// The transfer takes part in what the window shows; an upload says so at once, with its bar.
void WindowTransfers::Show(Running &transfer) {
    transfer.shown = true;
    if (transfer.kind == Kind::Upload) {
        transfer.status = velmor::kUploadingStatus;
        transfer.barVisible = true;
        transfer.position = 0;
    }
    statusNew_ = true;
}

void WindowTransfers::Apply(Running &transfer, std::vector<WindowEvent> &events) {
    for (const WindowEvent &event : events)
        Apply(transfer, event);
    if (&transfer == Top())
        Render();
}

void WindowTransfers::Apply(Running &transfer, const WindowEvent &event) {
    const auto say = [&](const std::string &text) {
        transfer.status = QString::fromStdString(text);
        if (&transfer == Top())
            statusNew_ = true;
    };
    switch (event.kind) {
    case WindowEvent::Opened:
        if (!transfer.shown)
            Show(transfer);
        if (transfer.kind == Kind::Download)
            say(velmor::kDownloadingStatus);
        break;
    case WindowEvent::WaitingForQuietLine:
        say(velmor::StillSendingStatus(transfer.port.Shown(), kStopKeys));
        break;
    case WindowEvent::WaitingForDevice:
        say(velmor::SilentDeviceStatus(transfer.port.Shown(), kStopKeys));
        break;
    case WindowEvent::Receiving:
        say(velmor::kDownloadingStatus);
        // Shown at 0 once the line is quiet, before the counts.
        if (!std::exchange(transfer.barVisible, true))
            transfer.position = 0;
        break;
    case WindowEvent::ColumnCount:
        velmor::TakeColumnCount(velmor::TStringGrid::Batch(*w_.grid).Sheet(), static_cast<int>(event.number));
        break;
    case WindowEvent::RowCount:
        velmor::TakeRowCount(velmor::TStringGrid::Batch(*w_.grid).Sheet(), static_cast<int>(event.number));
        break;
    case WindowEvent::CellsToGo:
        transfer.max = event.number;
        break;
    case WindowEvent::Cells:
        LayCells(transfer, event.cells);
        break;
    }
}

void WindowTransfers::LayCells(Running &transfer, const std::vector<WindowEvent::Cell> &cells) {
    if (transfer.kind == Kind::Download) {
        velmor::TStringGrid::Batch batch(*w_.grid);
        for (const WindowEvent::Cell &cell : cells)
            batch.Sheet().SetCells(cell.col, cell.row, cell.text);
    }
    transfer.position += static_cast<std::int64_t>(cells.size()) * w_.bar->Step();
}

WindowTransfers::Running *WindowTransfers::Top() {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if (it->shown)
            return &*it;
    return nullptr;
}

// The bar and the status line as the transfer on top has them.
void WindowTransfers::Render() {
    const Running *top = Top();
    if (!top)
        return;
    if (std::exchange(statusNew_, false) && !top->status.isEmpty())
        SetStatus(top->status);
    // The bar counts in int: a larger count of cells is shown in steps of several cells.
    const std::int64_t max = std::max<std::int64_t>(top->max, 0);
    const std::int64_t scale = max / INT_MAX + 1;
    // A maximum of 0 would turn the bar into a busy indicator.
    w_.bar->setMaximum(static_cast<int>(std::max<std::int64_t>(max / scale, 1)));
    w_.bar->setValue(static_cast<int>(std::clamp<std::int64_t>(top->position / scale, 0, w_.bar->maximum())));
    w_.bar->setVisible(top->barVisible);
}

void WindowTransfers::SetStatus(const QString &text) {
    said_ = text;
    w_.status->SetSimpleText(text);
}

// The events still gathered come first. The last transfer to end says how it ended and gives the
// window back; one that ends beside another leaves the window to that one. A failure is said in a
// box in either case.
void WindowTransfers::Finish(Entry ended, const TransferOutcome &outcome) {
    ended->observer->Deliver();
    ended->observer->Detach();
    const Kind kind = ended->kind;
    running_.erase(ended);
    const bool last = running_.empty();
    if (last) {
        EndStatus(kind, outcome);
    } else if (Top()) {
        statusNew_ = true;
        Render();
    }
    const bool failed = outcome.kind == TransferOutcome::Failed || outcome.kind == TransferOutcome::TimedOut;
    if (failed && !stopping_)
        ShowPortError(outcome.reason);
    // Another transfer that ended while the box was up may have given the window back already.
    if (last && running_.empty() && windowTaken_)
        GiveTheWindowBack();
}

void WindowTransfers::EndStatus(Kind kind, const TransferOutcome &outcome) {
    const bool download = kind == Kind::Download;
    switch (outcome.kind) {
    case TransferOutcome::Done:
        SetStatus(download ? velmor::kDownloadedStatus : velmor::kUploadedStatus);
        break;
    case TransferOutcome::Cancelled:
        SetStatus(download ? velmor::kDownloadCancelledStatus : velmor::kUploadCancelledStatus);
        break;
    default:
        // A failed download leaves the status line as it found it, unless something else has
        // been said there since; a failed upload leaves "Uploading ...".
        if (download && w_.status->SimpleText() == said_)
            SetStatus(before_);
        break;
    }
}

// Download and Upload on, the bar hidden, Cancel off; the focus back on the button it came from
// when it is still on Cancel, where the person has left it.
void WindowTransfers::GiveTheWindowBack() {
    windowTaken_ = false;
    const bool onCancel = w_.cancel->window()->focusWidget() == w_.cancel;
    w_.download->setEnabled(true);
    w_.upload->setEnabled(true);
    if (onCancel && focusFrom_)
        focusFrom_->setFocus(Qt::OtherFocusReason);
    focusFrom_ = nullptr;
    w_.bar->hide();
    w_.cancel->setEnabled(false);
}

void WindowTransfers::Cancel() {
    for (const Running &transfer : running_)
        if (auto worker = transfer.worker.lock())
            worker->Terminate();
}

void WindowTransfers::Stop() {
    stopping_ = true;
    halt_.request_stop();
    velmor::TThread::WaitForAll(kStopLimit);
}

// The system's layer, or a byte trace over it when VELMOR_TRACE names a file.
std::unique_ptr<velmor::CommLayer> WindowTransfers::TraceLayer() {
    const char *trace = std::getenv("VELMOR_TRACE");
    if (!trace || !*trace)
        return nullptr;
    return std::make_unique<velmor::TracingCommLayer>(
        velmor::SystemCommLayer(), trace, [this](const std::string &reason) { ReportTraceFailure(reason); });
}

// The trace is asked for by whoever debugs a device, who must learn that it is missing; the status
// line would be overwritten by the transfer at once. So a box, once per run, that does not hold
// up the transfer (the worker does not wait for it), and the same line on standard error, once too.
void WindowTransfers::ReportTraceFailure(const std::string &reason) {
    velmor::TThread::Queue([window = windowLeft_, this, reason] {
        if (!window || std::exchange(traceFailureReported_, true))
            return;
        std::fprintf(stderr, "velmor-spreadsheet: %s\n", reason.c_str());
        if (stopping_)
            return;
        MessageBox(QStringLiteral("The byte trace cannot be written."), QStringLiteral("Velmor SpreadSheet"),
                   MessageButtons::Ok, QString::fromStdString(reason));
    });
}
