#pragma once

#include "toolkit/TThread.h"
#include "transfer/Transfer.h"

#include <functional>
#include <memory>

namespace velmor {

// Carries a worker's actions on the window and its sheet onto the window's thread, one call per
// action, and waits for each.
class SynchronizedView : public TransferView, public SheetAccess {
public:
    using Synchronize = std::function<void(const std::function<void()> &)>;
    SynchronizedView(TransferView &window, SheetAccess &sheet, Synchronize synchronize)
        : window_(window), sheet_(sheet), sync_(std::move(synchronize)) {}

    void SetTransferButtons(bool on) override {
        sync_([&] { window_.SetTransferButtons(on); });
    }
    void SetCancelEnabled(bool on) override {
        sync_([&] { window_.SetCancelEnabled(on); });
    }
    void SetStatus(const std::string &text) override {
        sync_([&] { window_.SetStatus(text); });
    }
    void ShowActivity(const std::string &text) override {
        sync_([&] { window_.ShowActivity(text); });
    }
    void ShowProgress(bool visible) override {
        sync_([&] { window_.ShowProgress(visible); });
    }
    void SetProgressMax(std::int64_t m) override {
        sync_([&] { window_.SetProgressMax(m); });
    }
    void StepProgress() override {
        sync_([&] { window_.StepProgress(); });
    }
    void ShowError(const std::string &detail) override {
        sync_([&] { window_.ShowError(detail); });
    }

    int ColCount() override {
        return Get([&] { return sheet_.ColCount(); });
    }
    int RowCount() override {
        return Get([&] { return sheet_.RowCount(); });
    }
    void SetColCount(int n) override {
        sync_([&] { sheet_.SetColCount(n); });
    }
    void SetRowCount(int n) override {
        sync_([&] { sheet_.SetRowCount(n); });
    }
    void SetCells(int c, int r, std::string_view text) override {
        sync_([&] { sheet_.SetCells(c, r, text); });
    }
    Sheet Snapshot() override {
        return Get([&] { return sheet_.Snapshot(); });
    }

private:
    template <class F> auto Get(F f) -> decltype(f()) {
        decltype(f()) result{};
        sync_([&] { result = f(); });
        return result;
    }

    TransferView &window_;
    SheetAccess &sheet_;
    Synchronize sync_;
};

using TransferRun = TransferOutcome (*)(TransferView &, SheetAccess &, const std::string &, std::stop_token,
                                        CommLayer &, const TransferOptions &);

// What a worker is handed: the window's view of this transfer and its sheet, the device to
// open, the layer to reach it through (the system's, or a trace over it), and what to call on
// the window's thread with the outcome at the end.
struct TransferJob {
    std::shared_ptr<TransferView> view;
    SheetAccess *sheet = nullptr;
    std::string devicePath;
    std::unique_ptr<CommLayer> layer;
    TransferOptions options;
    std::function<void(const TransferOutcome &)> finished;
};

// A worker that runs one transfer against the window: Tarea downloads, Tarea2 uploads. Terminate
// is the stop request that the transfer is handed.
template <TransferRun Run> class TransferThread : public TThread {
public:
    explicit TransferThread(TransferJob job) : job_(std::move(job)) {}

protected:
    void Execute() override {
        FreeOnTerminate = true;
        SynchronizedView view(*job_.view, *job_.sheet,
                              [this](const std::function<void()> &action) { Synchronize(action); });
        CommLayer &layer = job_.layer ? *job_.layer : PosixCommLayer();
        const TransferOutcome outcome = Run(view, view, job_.devicePath, StopToken(), layer, job_.options);
        if (job_.finished)
            Synchronize([&] { job_.finished(outcome); });
    }

private:
    TransferJob job_;
};

} // namespace velmor
