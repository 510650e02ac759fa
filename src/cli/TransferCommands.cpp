#include "cli/TransferCommands.h"

#include "cli/Cli.h"
#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "cli/SheetFiles.h"
#include "serial/PortChoice.h"
#include "serial/TracingCommLayer.h"
#include "transfer/Transfer.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace velmor::cli {

namespace {

struct TransferArgs {
    std::string port = "COM1";
    std::string devicePath;
    std::optional<ConsoleView::Seconds> timeout;
    std::string trace;
    bool quiet = false;
    std::string file;
};

std::optional<ConsoleView::Seconds> ParseTimeout(const std::string &text) {
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // A day is far beyond any device's pause and keeps the deadline arithmetic small.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        throw UsageError{"--timeout takes a number of seconds above 0, not '" + text + "'"};
    return ConsoleView::Seconds(seconds);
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
    try {
        out.devicePath = ResolvePort(out.port, UnknownPortText::Refused, "--port");
    } catch (const BadPortChoice &e) {
        // COM1 and COM2 fail only by their environment variable, where the usage text is no help.
        throw UsageError{e.what(), out.port != "COM1" && out.port != "COM2"};
    }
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
    ConsoleView view(StartSheet(), ShowsProgress(a), a.timeout);
    PortLayer layer(a.trace);
    const TransferOutcome outcome = RunDownload(view, a.devicePath, layer.Get());
    if (outcome.kind == TransferOutcome::Failed) {
        std::cerr << "velmor: download from " << a.port << " failed: " << Reason(outcome) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled && view.TimedOut() && !Interrupted()) {
        std::cerr << "velmor: download from " << a.port << " failed: the device sent nothing for "
                  << a.timeout->count() << " s; " << NotWritten(a.file) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        std::cerr << "velmor: download interrupted; " << NotWritten(a.file) << "\n";
        return InterruptedStatus();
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
    ConsoleView view(std::move(*sheet), ShowsProgress(a));
    PortLayer layer(a.trace);
    const TransferOutcome outcome = RunUpload(view, a.devicePath, layer.Get());
    if (outcome.kind == TransferOutcome::Failed) {
        std::cerr << "velmor: upload to " << a.port << " failed: " << Reason(outcome) << "\n";
        return kFailed;
    }
    if (outcome.kind == TransferOutcome::Cancelled) {
        std::cerr << "velmor: upload interrupted after " << view.Position() << " of " << view.Max()
                  << " cells\n";
        return InterruptedStatus();
    }
    if (view.Progress())
        std::cerr << "velmor: " << view.Position() << " cells sent to " << a.port << "\n";
    return kDone;
}

} // namespace velmor::cli
