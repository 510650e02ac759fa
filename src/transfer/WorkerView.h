#pragma once

#include "TThread.h"
#include "Transfer.h"

namespace velmor {

// Carries a worker's actions onto the window's thread, one call an action, and answers the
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
    std::string PortChoice() override {
        return Get([&] { return window_.PortChoice(); });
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

private:
    TransferView &window_;
    std::function<void(const std::function<void()> &)> sync_;
    std::function<bool()> terminated_;
};

// A worker that runs one transfer against the window: Tarea downloads, Tarea2 uploads.
template <void (*Run)(TransferView &)> class TransferThread : public TThread {
public:
    explicit TransferThread(TransferView &window) : window_(window) {}

protected:
    void Execute() override {
        FreeOnTerminate = true;
        SynchronizedView view(
            window_, [this](const std::function<void()> &action) { Synchronize(action); },
            [this] { return Terminated(); });
        Run(view);
    }

private:
    TransferView &window_;
};

} // namespace velmor
