#include "cli/TransferCommands.h"

#include "cli/Cli.h"
#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "cli/OwnTerminal.h"
#include "cli/RepeatedDownload.h"
#include "cli/SheetFiles.h"
#include "cli/Unattended.h"
#include "cli/WaitingLayer.h"
#include "serial/PortChoice.h"
#include "serial/TracingCommLayer.h"
#include "transfer/Transfer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
    bool allowEmpty = false;
    Unattended unattended;
    std::string file;
};

// Decimal digits with an optional point: what people write for seconds. strtod would also take
// 0x10, 1e9, inf and the locale's own decimal sign.
std::optional<Seconds> ParseTimeout(const std::string &text) {
    // A day is far beyond any device's pause and keeps the deadline arithmetic small.
    constexpr int kMostSeconds = 86400;
    const bool decimal = text.find_first_not_of("0123456789.") == std::string::npos &&
                         text.find_first_of("0123456789") != std::string::npos &&
                         std::count(text.begin(), text.end(), '.') <= 1;
    double seconds = 0;
    if (decimal)
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (!decimal || seconds <= 0 || seconds > kMostSeconds)
        throw UsageError{"--timeout takes a decimal number of seconds above 0 and at most " +
                         std::to_string(kMostSeconds) + ", such as 10 or 2.5, not '" + text + "'"};
    return Seconds(seconds);
}

TransferArgs ParseTransfer(const std::vector<std::string> &args, bool download) {
    const ParsedOptions parsed = download ? ParseOptions(args, {{"port", true},
                                                                {"timeout", true},
                                                                {"trace", true},
                                                                {"quiet", false, 'q'},
                                                                {"allow-empty", false},
                                                                {"wait", false},
                                                                {"repeat", false},
                                                                {"time-name", false},
                                                                {"no-clobber", false},
                                                                {"mkdir", false}})
                                          : ParseOptions(args, {{"port", true},
                                                                {"trace", true},
                                                                {"quiet", false, 'q'},
                                                                {"allow-empty", false},
                                                                {"wait", false},
                                                                {"timeout", true}});
    TransferArgs out;
    for (const auto &[name, value] : parsed.options) {
        if (name == "port")
            out.port = value;
        else if (name == "timeout")
            out.timeout = ParseTimeout(value);
        else if (name == "trace")
            out.trace = NonEmpty("--trace", value);
        else if (name == "quiet")
            out.quiet = true;
        else if (name == "allow-empty")
            out.allowEmpty = true;
        else
            TakeUnattendedOption(name, out.unattended);
    }
    if (parsed.operands.empty())
        throw UsageError{"FILE is missing"};
    if (parsed.operands.size() > 1)
        throw UsageError{"one FILE only"};
    out.file = NonEmpty("FILE", parsed.operands.front());
    CheckUnattended(out.unattended, out.file, out.timeout.has_value(), download);
    try {
        out.devicePath = ResolvePort(out.port, "--port");
    } catch (const BadPortChoice &e) {
        // COM1 and COM2 fail only by their environment variable, where the usage text is no help.
        const std::string name = PortChoiceName(out.port);
        throw UsageError{e.what(), name != "COM1" && name != "COM2"};
    }
    return out;
}

// The terminal this program runs in would take Ctrl+C for data once its port is raw.
bool RefusedAsPort(const TransferArgs &request, const std::string &transfer) {
    if (!IsOwnTerminal(request.devicePath))
        return false;
    Say(transfer + request.port + " failed: " + request.devicePath +
        " is the terminal this program runs in, not a device's port.");
    return true;
}

bool ShowsProgress(const TransferArgs &request) {
    return !request.quiet && ::isatty(STDERR_FILENO);
}

// The system's layer under the wait for the port, or a trace over both when one is asked for. A
// trace that cannot be written is said once on standard error; the transfer goes on.
class PortLayer {
public:
    PortLayer(const std::string &trace, WaitingLayer &waiting) : waiting_(waiting) {
        if (!trace.empty())
            trace_ = std::make_unique<TracingCommLayer>(waiting, trace,
                                                        [](const std::string &reason) { Say(reason); });
    }
    CommLayer &Get() { return trace_ ? *trace_ : static_cast<CommLayer &>(waiting_); }

private:
    WaitingLayer &waiting_;
    std::unique_ptr<TracingCommLayer> trace_;
};

WaitingLayer::Settings WaitSettings(const TransferArgs &request, const TransferPort &port,
                                    std::stop_token stop) {
    WaitingLayer::Settings settings{
        request.unattended.wait, request.timeout, std::move(stop), {}, port.Shown()};
    if (!request.quiet)
        settings.say = [](const std::string &wait) { Say(wait); };
    return settings;
}

// Ctrl+C, SIGTERM and SIGHUP as the transfer's halt: it ends at once, with nothing more sent. A
// signal handler may only post a wake, so a watcher turns it into the request.
class InterruptWatch {
public:
    InterruptWatch()
        : watcher_([this](std::stop_token end) {
              if (WaitForInterrupt(end))
                  stop_.request_stop();
          }) {
        TransferBegins();
    }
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
    const TransferArgs request = ParseTransfer(args, true);
    const Naming &naming = request.unattended.naming;
    SayWhenInterrupted("download interrupted; " + NotWritten(request.file));
    if (!CanSaveNamed(request.file, naming) || RefusedAsPort(request, "download from "))
        return kFailed;
    const TransferPort port{request.devicePath, ShownPortName(request.port, request.devicePath)};
    InterruptWatch interrupt;
    WaitingLayer waiting(SystemCommLayer(), WaitSettings(request, port, interrupt.Token()));
    PortLayer layer(request.trace, waiting);
    TransferOptions options;
    options.silenceLimit = request.timeout;
    const DownloadStep step = [&](ConsoleView &view) {
        const TransferOutcome outcome =
            RunDownload(port, view, {{}, interrupt.Token()}, layer.Get(), options);
        view.EndProgress();
        return outcome;
    };
    if (request.unattended.repeat)
        return DownloadRepeatedly({request.port, port.Shown(), request.file, naming, request.allowEmpty,
                                   ShowsProgress(request), request.quiet},
                                  waiting, step, interrupt.Token());
    ConsoleView view(StartSheet(), port.Shown(), ShowsProgress(request), !request.quiet);
    const TransferOutcome outcome = waiting.Outcome(step(view));
    if (outcome.kind == TransferOutcome::Failed) {
        Say("download from " + request.port + " failed: " + Reason(outcome));
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::TimedOut) {
        Say("download from " + request.port + " failed: " + outcome.reason + "; " + NotWritten(request.file));
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        Say("download interrupted; " + NotWritten(request.file));
        return InterruptedStatus();
    }
    if (!SaveDownloaded(view.sheet, request.file, naming, request.allowEmpty))
        return kFailed;
    if (view.Progress())
        Say(std::to_string(view.sheet.ColCount() - 1) + " x " + std::to_string(view.sheet.RowCount() - 1) +
            " cells saved to " + (request.file == kStandardStream ? "standard output" : request.file));
    return kDone;
}

int Upload(const std::vector<std::string> &args) {
    const TransferArgs request = ParseTransfer(args, false);
    SayWhenInterrupted("upload interrupted; nothing was sent");
    std::optional<Sheet> sheet = OpenSheetToSend(request.file, request.allowEmpty);
    if (!sheet)
        return kFailed;
    if (RefusedAsPort(request, "upload to "))
        return kFailed;
    const TransferPort port{request.devicePath, ShownPortName(request.port, request.devicePath)};
    ConsoleView view(Sheet(), port.Shown(), ShowsProgress(request), !request.quiet);
    InterruptWatch interrupt;
    WaitingLayer waiting(SystemCommLayer(), WaitSettings(request, port, interrupt.Token()));
    PortLayer layer(request.trace, waiting);
    const TransferOutcome outcome =
        waiting.Outcome(RunUpload(port, *sheet, view, {{}, interrupt.Token()}, layer.Get()));
    view.EndProgress();
    if (outcome.kind == TransferOutcome::Failed || outcome.kind == TransferOutcome::TimedOut) {
        Say("upload to " + request.port + " failed: " + Reason(outcome) +
            (outcome.kind == TransferOutcome::TimedOut ? "; nothing was sent" : ""));
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled && waiting.OpenFailed()) {
        Say("upload interrupted; nothing was sent");
        return InterruptedStatus();
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        const std::int64_t cells = static_cast<std::int64_t>(sheet->ColCount() - 1) * (sheet->RowCount() - 1);
        Say("upload interrupted after " + std::to_string(view.Position()) + " of " + std::to_string(cells) +
            " cells");
        return InterruptedStatus();
    }
    if (view.Progress())
        Say(std::to_string(view.Position()) + " cells sent to " + request.port);
    return kDone;
}

} // namespace velmor::cli
