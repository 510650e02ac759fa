#include "cli/TransferCommands.h"

#include "cli/Cli.h"
#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "cli/SheetFiles.h"
#include "serial/TCommPort.h"
#include "serial/TracingCommLayer.h"
#include "transfer/Transfer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unistd.h>

namespace velmor::cli {

namespace {

using Seconds = std::chrono::duration<double>;

struct TransferArgs {
    std::string port = "COM1";
    std::string devicePath;
    std::optional<Seconds> timeout;
    std::string trace;
    bool quiet = false;
    std::string file;
};

std::optional<Seconds> ParseTimeout(const std::string &text) {
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // A day is far beyond any device's pause and keeps the deadline arithmetic small.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        throw UsageError{"--timeout takes a number of seconds above 0, not '" + text + "'"};
    return Seconds(seconds);
}

TransferArgs ParseTransfer(const std::vector<std::string> &args, bool download) {
    const ParsedOptions parsed =
        download
            ? ParseOptions(args, {{"port", true}, {"timeout", true}, {"trace", true}, {"quiet", false, 'q'}})
            : ParseOptions(args, {{"port", true}, {"trace", true}, {"quiet", false, 'q'}});
    TransferArgs out;
    for (const auto &[name, value] : parsed.options) {
        if (name == "port")
            out.port = value;
        else if (name == "timeout")
            out.timeout = ParseTimeout(value);
        else if (name == "trace")
            out.trace = value;
        else if (name == "quiet")
            out.quiet = true;
    }
    if (parsed.operands.empty())
        throw UsageError{"FILE is missing"};
    if (parsed.operands.size() > 1)
        throw UsageError{"one FILE only"};
    out.file = parsed.operands.front();
    out.devicePath = DevicePath(out.port);
    if (!out.devicePath.starts_with('/'))
        throw UsageError{
            std::string("--port takes COM1, COM2, a device path such as /dev/ttyUSB0 or a name ") +
            "under /dev/serial/by-id, not '" + out.port + "'"};
    return out;
}

bool ShowsProgress(const TransferArgs &a) {
    return !a.quiet && ::isatty(STDERR_FILENO);
}

// The system's layer, or a trace over it when one is asked for. A trace that cannot be written
// is said once on standard error; the transfer goes on.
class PortLayer {
public:
    explicit PortLayer(const std::string &trace) {
        if (!trace.empty())
            trace_ =
                std::make_unique<TracingCommLayer>(PosixCommLayer(), trace, [](const std::string &reason) {
                    std::cerr << "velmor: " << reason << "\n";
                });
    }
    CommLayer &Get() { return trace_ ? *trace_ : PosixCommLayer(); }

private:
    std::unique_ptr<TracingCommLayer> trace_;
};

// Ctrl+C as the transfer's stop request. A signal handler may only set a flag, so a watcher turns
// the flag into the request; the transfer asks for it only every cell or read anyway (50 to
// 250 ms), so a look every 20 ms adds little.
class InterruptWatch {
public:
    InterruptWatch()
        : watcher_([this](std::stop_token end) {
              std::mutex mutex;
              std::condition_variable_any never;
              std::unique_lock lock(mutex);
              while (!Interrupted()) {
                  never.wait_for(lock, end, std::chrono::milliseconds(20), [] { return false; });
                  if (end.stop_requested())
                      return;
              }
              stop_.request_stop();
          }) {}
    std::stop_token Token() const { return stop_.get_token(); }

private:
    std::stop_source stop_;
    std::jthread watcher_; // last: it ends, and is joined, before the source goes
};

std::string NotWritten(const std::string &file) {
    return file == kStandardStream ? "nothing was written to standard output" : file + " was not written";
}

std::string Reason(const TransferOutcome &outcome) {
    return outcome.reason.empty() ? "the transfer broke off" : outcome.reason;
}

} // namespace

int Download(const std::vector<std::string> &args) {
    const TransferArgs a = ParseTransfer(args, true);
    if (!CanSave(a.file))
        return kFailed;
    ConsoleView view(StartSheet(), ShowsProgress(a), !a.quiet);
    PortLayer layer(a.trace);
    TransferOptions options;
    options.silenceLimit = a.timeout;
    InterruptWatch interrupt;
    const TransferOutcome outcome =
        RunDownload(view, view, a.devicePath, interrupt.Token(), layer.Get(), options);
    if (outcome.kind == TransferOutcome::Failed) {
        std::cerr << "velmor: download from " << a.port << " failed: " << Reason(outcome) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::TimedOut) {
        std::cerr << "velmor: download from " << a.port << " failed: " << outcome.reason << "; "
                  << NotWritten(a.file) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        std::cerr << "velmor: download interrupted; " << NotWritten(a.file) << "\n";
        return kInterrupted;
    }
    if (!SaveReceived(view.sheet, a.file))
        return kFailed;
    if (view.Progress())
        std::cerr << "velmor: " << view.sheet.ColCount() - 1 << " x " << view.sheet.RowCount() - 1
                  << " cells saved to " << (a.file == kStandardStream ? "standard output" : a.file) << "\n";
    return kDone;
}

int Upload(const std::vector<std::string> &args) {
    const TransferArgs a = ParseTransfer(args, false);
    std::optional<Sheet> sheet = OpenSheet(a.file);
    if (!sheet)
        return kFailed;
    ConsoleView view(std::move(*sheet), ShowsProgress(a), !a.quiet);
    PortLayer layer(a.trace);
    InterruptWatch interrupt;
    const TransferOutcome outcome = RunUpload(view, view, a.devicePath, interrupt.Token(), layer.Get());
    if (outcome.kind == TransferOutcome::Failed) {
        std::cerr << "velmor: upload to " << a.port << " failed: " << Reason(outcome) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        std::cerr << "velmor: upload interrupted after " << view.Position() << " of " << view.Max()
                  << " cells\n";
        return kInterrupted;
    }
    if (view.Progress())
        std::cerr << "velmor: " << view.Position() << " cells sent to " << a.port << "\n";
    return kDone;
}

} // namespace velmor::cli
