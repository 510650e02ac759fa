#pragma once

#include "transfer/Unit2.h"
#include "transfer/Unit3.h"

#include <QPointer>
#include <QWidget>

#include <list>
#include <memory>
#include <string>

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

// The one owner of the window's transfers. It starts each on a worker of its own, lets a second
// run beside the first only on another device, carries Cancel and Escape to every running one,
// gives the window back when the last has ended, and stops them all at the end of the program.
// Made, called and destroyed on the window's thread.
class WindowTransfers {
public:
    // window: where the trace's failure is reported.
    WindowTransfers(QWidget &window, TransferWidgets widgets);
    ~WindowTransfers();
    WindowTransfers(const WindowTransfers &) = delete;
    WindowTransfers &operator=(const WindowTransfers &) = delete;

    // Null when the device is held by a transfer of this window, which a message box then says.
    std::shared_ptr<Tarea> StartDownload(const std::string &devicePath);
    std::shared_ptr<Tarea2> StartUpload(const std::string &devicePath);
    // An upload ends after its current cell, a download at once.
    void Cancel();
    // Whether a transfer of this window runs: from its start until it has given the window back.
    bool Running() const { return !running_.empty(); }
    // Asks every transfer to stop and serves them until they have, within a limit; no message box
    // is shown from then on. For the end of the program.
    void Stop();

private:
    class Widgets;
    class OneTransfer;
    struct RunningTransfer {
        std::string devicePath;
        std::weak_ptr<velmor::TThread> worker;
    };

    template <class Worker> std::shared_ptr<Worker> Start(const std::string &devicePath);
    bool HeldHere(const std::string &devicePath) const;
    std::unique_ptr<velmor::CommLayer> TraceLayer();
    void ReportTraceFailure(const std::string &reason);

    QWidget &window_;
    QPointer<QWidget> windowLeft_; // null once the window is gone, for what workers queue
    std::unique_ptr<Widgets> widgets_;
    std::list<RunningTransfer> running_;
    bool stopping_ = false;
    bool traceFailureReported_ = false;
};
