#pragma once

#include "transfer/Transfer.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One event of a transfer as the window takes it; a run of cells travels as one event.
struct WindowEvent {
    enum Kind {
        Opened,
        WaitingForQuietLine,
        WaitingForDevice,
        Receiving,
        ColumnCount,
        RowCount,
        CellsToGo,
        Cells
    };
    struct Cell {
        int col;
        int row;
        std::string text;
    };
    Kind kind;
    std::int64_t number = 0;
    std::vector<Cell> cells;
};

// Hands a transfer's events to the window's thread without waiting for it. Events gather here,
// and one queued call at a time takes all that have gathered: a device that sends without a pause
// cannot flood the window's event loop, and the grid takes its cells in batches.
class WindowObserver : public velmor::TransferObserver, public std::enable_shared_from_this<WindowObserver> {
public:
    using Apply = std::function<void(std::vector<WindowEvent> &)>;
    // window: nothing is applied once it is gone. keepTexts: a download's cells are laid into the
    // grid; an upload's only count.
    WindowObserver(QWidget &window, bool keepTexts, Apply apply);

    // On the window's thread: applies what has gathered. After Detach, nothing more is.
    void Deliver();
    void Detach();

    // On the transfer's thread.
    void Opened() override { Add(WindowEvent::Opened); }
    void WaitingForQuietLine() override { Add(WindowEvent::WaitingForQuietLine); }
    void WaitingForDevice() override { Add(WindowEvent::WaitingForDevice); }
    void Receiving() override { Add(WindowEvent::Receiving); }
    void ColumnCount(int announced) override { Add(WindowEvent::ColumnCount, announced); }
    void RowCount(int announced) override { Add(WindowEvent::RowCount, announced); }
    void CellsToGo(std::int64_t cells) override { Add(WindowEvent::CellsToGo, cells); }
    void Cell(int col, int row, std::string_view text) override;

private:
    void Add(WindowEvent::Kind kind, std::int64_t number = 0);
    // Under the lock: true when no call is queued yet to take what gathers.
    bool NeedsCall();
    void QueueCall();

    QPointer<QWidget> window_;
    const bool keepTexts_;
    Apply apply_; // the window's thread's
    std::mutex mutex_;
    std::vector<WindowEvent> pending_;
    bool queued_ = false;
};
