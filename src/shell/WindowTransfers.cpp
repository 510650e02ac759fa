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
#include <optional>
#include <utility>

#include <QPushButton>
#include <QWidget>

using velmor::MessageBox;
using velmor::MessageButtons;

namespace {

// How long the end of the program waits for the transfers to stop. A worker stops after its
// current step, and the longest is the upload's pause after the row count (about 1 s): so a
// close usually ends within 1.5 s, which the window tests check. The limit is twice that, so
// that a slow or busy machine does not cut a worker off in the middle of a step; a worker still
// running after it is left behind as the program ends.
constexpr std::chrono::milliseconds kStopLimit{3000};

void ShowPortError(const std::string &detail) {
    MessageBox(QStringLiteral("Check the serial port"), QStringLiteral("Serial Port ERROR"),
               MessageButtons::Ok, QString::fromStdString(detail));
}

} // namespace

// The transfers' view of the window's own widgets and of its grid. Called on the window's thread
// only; the workers reach it through Synchronize.
class WindowTransfers::Widgets : public velmor::TransferView, public velmor::SheetAccess {
public:
    explicit Widgets(TransferWidgets w) : w_(w) {}

    void SetTransferButtons(bool on) override {
        w_.download->setEnabled(on);
        w_.upload->setEnabled(on);
    }
    void SetCancelEnabled(bool on) override { w_.cancel->setEnabled(on); }
    void SetStatus(const std::string &text) override {
        activity_.reset();
        w_.status->SetSimpleText(QString::fromStdString(text));
    }
    // The status line that an activity replaced comes back when it ends, unless something else
    // has been said there since.
    void ShowActivity(const std::string &text) override {
        const QString now = w_.status->SimpleText();
        if (text.empty()) {
            if (activity_ && now == *activity_)
                w_.status->SetSimpleText(before_);
            activity_.reset();
            return;
        }
        if (!activity_ || now != *activity_)
            before_ = now;
        activity_ = QString::fromStdString(text);
        w_.status->SetSimpleText(*activity_);
    }
    void ShowProgress(bool visible) override {
        if (visible) {
            position_ = 0;
            ShowPosition();
        }
        w_.bar->setVisible(visible);
    }
    void SetProgressMax(std::int64_t max) override {
        max = std::max<std::int64_t>(max, 0);
        // The bar counts in int: a larger count of cells is shown in steps of several cells.
        scale_ = max / INT_MAX + 1;
        // A maximum of 0 would turn the bar into a busy indicator.
        w_.bar->setMaximum(static_cast<int>(std::max<std::int64_t>(max / scale_, 1)));
        ShowPosition();
    }
    void StepProgress() override {
        position_ += w_.bar->Step();
        ShowPosition();
    }
    void ShowError(const std::string &detail) override { ShowPortError(detail); }

    int ColCount() override { return w_.grid->ColCount(); }
    int RowCount() override { return w_.grid->RowCount(); }
    void SetColCount(int n) override { w_.grid->SetColCount(n); }
    void SetRowCount(int n) override { w_.grid->SetRowCount(n); }
    void SetCells(int c, int r, std::string_view text) override { w_.grid->SetCells(c, r, text); }
    velmor::Sheet Snapshot() override { return w_.grid->Sheet(); }

private:
    void ShowPosition() {
        const std::int64_t shown = std::clamp<std::int64_t>(position_ / scale_, 0, w_.bar->maximum());
        w_.bar->setValue(static_cast<int>(shown));
    }

    TransferWidgets w_;
    std::int64_t position_ = 0;
    std::int64_t scale_ = 1;
    std::optional<QString> activity_;
    QString before_;
};

// One transfer's view of the window. While other transfers run, the end of this one leaves
// them the buttons, Cancel and the bar: the window is given back when the last one ends. Once
// the program is ending, no message box is shown.
class WindowTransfers::OneTransfer : public velmor::TransferView {
public:
    explicit OneTransfer(WindowTransfers &owner) : owner_(owner), widgets_(*owner.widgets_) {}

    void SetTransferButtons(bool on) override {
        if (!on || Alone())
            widgets_.SetTransferButtons(on);
    }
    void SetCancelEnabled(bool on) override {
        if (on || Alone())
            widgets_.SetCancelEnabled(on);
    }
    void SetStatus(const std::string &text) override { widgets_.SetStatus(text); }
    void ShowActivity(const std::string &text) override { widgets_.ShowActivity(text); }
    void ShowProgress(bool visible) override {
        if (visible || Alone())
            widgets_.ShowProgress(visible);
    }
    void SetProgressMax(std::int64_t max) override { widgets_.SetProgressMax(max); }
    void StepProgress() override { widgets_.StepProgress(); }
    void ShowError(const std::string &detail) override {
        if (!owner_.stopping_)
            widgets_.ShowError(detail);
    }

private:
    // This transfer is one of those running until its worker's last call.
    bool Alone() const { return owner_.running_.size() <= 1; }

    WindowTransfers &owner_;
    Widgets &widgets_;
};

WindowTransfers::WindowTransfers(QWidget &window, TransferWidgets widgets)
    : window_(window), windowLeft_(&window), widgets_(std::make_unique<Widgets>(widgets)) {}

WindowTransfers::~WindowTransfers() = default;

std::shared_ptr<Tarea> WindowTransfers::StartDownload(const std::string &devicePath) {
    return Start<Tarea>(devicePath);
}

std::shared_ptr<Tarea2> WindowTransfers::StartUpload(const std::string &devicePath) {
    return Start<Tarea2>(devicePath);
}

// A device that a transfer of this window holds is not opened a second time: the open would
// fail as busy anyway, and on the way it would raise DTR under the running transfer.
template <class Worker> std::shared_ptr<Worker> WindowTransfers::Start(const std::string &devicePath) {
    if (HeldHere(devicePath)) {
        ShowPortError(velmor::DescribeCommError(velmor::ECommError(velmor::CommErrorCode::OpenFailed, EBUSY),
                                                devicePath, true));
        return nullptr;
    }
    velmor::TransferJob job;
    job.options.besideAnother = !running_.empty();
    const auto self = running_.insert(running_.end(), RunningTransfer{devicePath, {}});
    job.view = std::make_shared<OneTransfer>(*this);
    job.sheet = widgets_.get();
    job.devicePath = devicePath;
    job.layer = TraceLayer();
    job.finished = [this, self](const velmor::TransferOutcome &) {
        running_.erase(self);
        if (running_.empty())
            velmor::GiveTheWindowBack(*widgets_);
    };
    try {
        auto worker = velmor::TThread::Create<Worker>(std::move(job));
        self->worker = worker;
        return worker;
    } catch (...) {
        running_.erase(self);
        throw;
    }
}

bool WindowTransfers::HeldHere(const std::string &devicePath) const {
    return std::any_of(running_.begin(), running_.end(), [&](const RunningTransfer &other) {
        std::error_code failed;
        return other.devicePath == devicePath ||
               std::filesystem::equivalent(other.devicePath, devicePath, failed);
    });
}

void WindowTransfers::Cancel() {
    for (const RunningTransfer &transfer : running_)
        if (auto worker = transfer.worker.lock())
            worker->Terminate();
}

void WindowTransfers::Stop() {
    stopping_ = true;
    Cancel();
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
