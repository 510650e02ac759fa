#pragma once

#include "toolkit/TThread.h"
#include "transfer/Transfer.h"

#include <memory>

namespace velmor {

// Carries a worker's actions onto the window's thread, one call per action, and answers the
// cancel request from the worker's own flag.
class SynchronizedView : public TransferView {
public:
    SynchronizedView(TransferView &window, std::function<void(const std::function<void()> &)> synchronize,
                     std::function<bool()> terminated)
        : window_(window), sync_(std::move(synchronize)), terminated_(std::move(terminated)) {}

    template <class F> auto Get(F f) -> decltype(f()) {
        decltype(f()) result{};
        sync_([&] { result = f(); });
        return result;
    }

    void SetTransferButtons(bool on) override {
        sync_([&] { window_.SetTransferButtons(on); });
    }
    void SetCancelEnabled(bool on) override {
        sync_([&] { window_.SetCancelEnabled(on); });
    }
    void SetStatus(const std::string &text) override {
        sync_([&] { window_.SetStatus(text); });
    }
    void ShowProgress(bool visible) override {
        sync_([&] { window_.ShowProgress(visible); });
    }
    void SetProgressPosition(std::int64_t p) override {
        sync_([&] { window_.SetProgressPosition(p); });
    }
    void SetProgressMax(std::int64_t m) override {
        sync_([&] { window_.SetProgressMax(m); });
    }
    void StepProgress() override {
        sync_([&] { window_.StepProgress(); });
    }
    int ColCount() override {
        return Get([&] { return window_.ColCount(); });
    }
    int RowCount() override {
        return Get([&] { return window_.RowCount(); });
    }
    void SetColCount(int n) override {
        sync_([&] { window_.SetColCount(n); });
    }
    void SetRowCount(int n) override {
        sync_([&] { window_.SetRowCount(n); });
    }
    std::string Cells(int c, int r) override {
        return Get([&] { return window_.Cells(c, r); });
    }
    void SetCells(int c, int r, std::string_view text) override {
        sync_([&] { window_.SetCells(c, r, text); });
    }
    void ShowError(const std::string &detail) override {
        sync_([&] { window_.ShowError(detail); });
    }
    bool Terminated() override { return terminated_(); }
    OtherTransfer OthersRunning(const std::string &devicePath) override {
        return Get([&] { return window_.OthersRunning(devicePath); });
    }

private:
    TransferView &window_;
    std::function<void(const std::function<void()> &)> sync_;
    std::function<bool()> terminated_;
};

// What a worker is handed: the device to open, the layer to reach it through (the system's, or
// a trace over it), and what to call on the window's thread with the outcome at the end.
struct TransferJob {
    std::string devicePath;
    std::unique_ptr<CommLayer> layer;
    std::function<void(const TransferOutcome &)> finished;
};

// A worker that runs one transfer against the window: Tarea downloads, Tarea2 uploads.
template <TransferOutcome (*Run)(TransferView &, const std::string &, CommLayer &)>
class TransferThread : public TThread {
public:
    TransferThread(TransferView &window, TransferJob job) : window_(window), job_(std::move(job)) {}

protected:
    void Execute() override {
        FreeOnTerminate = true;
        SynchronizedView view(
            window_, [this](const std::function<void()> &action) { Synchronize(action); },
            [this] { return Terminated(); });
        CommLayer &layer = job_.layer ? *job_.layer : SystemCommLayer();
        const TransferOutcome outcome = Run(view, job_.devicePath, layer);
        if (job_.finished)
            Synchronize([&] { job_.finished(outcome); });
    }

private:
    TransferView &window_;
    TransferJob job_;
};

} // namespace velmor
