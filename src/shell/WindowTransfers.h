#pragma once

#include "shell/Unit2.h"
#include "shell/Unit3.h"
#include "shell/WindowObserver.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class QPushButton;

namespace velmor {
class TProgressBar;
class TStatusBar;
class TStringGrid;
} // namespace velmor

// The main window's widgets that its transfers act on.
struct TransferWidgets {
    QPushButton *download; // Button1
    QPushButton *upload;   // Button2
    QPushButton *cancel;   // BitBtn2
    velmor::TProgressBar *bar;
    velmor::TStatusBar *status;
    velmor::TStringGrid *grid;
};

// The one owner of the window's transfers and of what the window shows of them. It starts each on
// a worker of its own (Tarea, Tarea2), lets a second run beside the first only on another device,
// turns their events into the grid, the bar and the status line, carries Cancel and Escape to
// every running one, gives the window back once, when the last has ended, and halts them all at
// the end of the program. While two run, the bar and the status line follow the one started last
// that has its port, and the other's again once that one has ended: nothing says that all has
// ended while something runs. Made, called and destroyed on the window's thread.
class WindowTransfers {
public:
    // window: where the trace's failure is reported.
    WindowTransfers(QWidget &window, TransferWidgets widgets);
    ~WindowTransfers();
    WindowTransfers(const WindowTransfers &) = delete;
    WindowTransfers &operator=(const WindowTransfers &) = delete;

    // Null when the device is held by a transfer of this window, which a message box then says.
    std::shared_ptr<Tarea> StartDownload(const velmor::TransferPort &port);
    // sheet: the grid's sheet as it is at the click, all that the upload sends.
    std::shared_ptr<Tarea2> StartUpload(const velmor::TransferPort &port, velmor::Sheet sheet);
    // An upload ends after its current cell and that cell's pause, a download at once.
    void Cancel();
    // Whether a transfer of this window runs: from its start until it has given the window back.
    bool Busy() const { return !running_.empty(); }
    // Halts every transfer at once (nothing more is sent) and serves them until they have ended,
    // within a limit; no message box is shown from then on. For the end of the program.
    void Stop();

private:
    enum class Kind { Download, Upload };
    struct Running {
        Kind kind = Kind::Download;
        velmor::TransferPort port;
        std::weak_ptr<velmor::TThread> worker;
        std::shared_ptr<WindowObserver> observer;
        bool shown = false; // takes part in what the window shows: from the click, or once open
        QString status;
        bool barVisible = false;
        std::int64_t position = 0;
        std::int64_t max = 0;
    };
    using Entry = std::list<Running>::iterator;

    template <class Worker, class... Extra>
    std::shared_ptr<Worker> Start(Kind kind, const velmor::TransferPort &port, Extra &&...extra);
    bool HeldHere(const std::string &devicePath) const;
    void TakeTheWindow(Running &transfer);
    void Show(Running &transfer);
    void Apply(Running &transfer, std::vector<WindowEvent> &events);
    void Apply(Running &transfer, const WindowEvent &event);
    void LayCells(Running &transfer, const std::vector<WindowEvent::Cell> &cells);
    // The transfer whose bar and status the window shows: the last started of those shown.
    Running *Top();
    void Render();
    void SetStatus(const QString &text);
    void Finish(Entry ended, const velmor::TransferOutcome &outcome);
    void EndStatus(Kind kind, const velmor::TransferOutcome &outcome);
    void GiveTheWindowBack();
    std::unique_ptr<velmor::CommLayer> TraceLayer();
    void ReportTraceFailure(const std::string &reason);

    QWidget &window_;
    QPointer<QWidget> windowLeft_; // null once the window is gone, for what workers queue
    TransferWidgets w_;
    std::list<Running> running_;
    std::stop_source halt_;
    bool windowTaken_ = false;
    QPointer<QWidget> focusFrom_; // the button that had the focus when Cancel took it
    QString before_;              // the status line the transfers found
    QString said_;                // what they last put there
    bool statusNew_ = false;      // the top transfer has something new for the status line
    bool stopping_ = false;
    bool traceFailureReported_ = false;
};
