#include "cli/RepeatedDownload.h"

#include "cli/Cli.h"
#include "cli/SheetFiles.h"

#include <iostream>

namespace velmor::cli {

namespace {

// A sheet that failed is followed by the next open no sooner than this, so that a device or a
// port that fails at once cannot turn the loop into a busy one.
constexpr std::chrono::seconds kRetryPause{1};

struct Tally {
    int saved = 0;
    int failed = 0;
};

void ReportFailed(const RepeatedDownload &request, const TimeOfDownload &time, const std::string &reason,
                  Tally &tally) {
    Say("download from " + request.port + " failed at " + TimeText(time) + ": " +
        (reason.empty() ? "the transfer broke off" : reason) + "; nothing was written");
    ++tally.failed;
}

void Save(const RepeatedDownload &request, const Sheet &sheet, const TimeOfDownload &time, Tally &tally) {
    const NamedSave saved = SaveNamed(sheet, request.file, request.naming, time, request.allowEmpty);
    if (!saved.failure.empty()) {
        Say("the sheet from " + request.port + " of " + TimeText(time) + " was lost: " + saved.failure);
        ++tally.failed;
        return;
    }
    std::cout << saved.name << std::endl;
    ++tally.saved;
}

enum class Next { Download, DownloadAfterPause, End };

// What follows a sheet that did not come whole.
Next AfterTrouble(const RepeatedDownload &request, const WaitingLayer &layer, const TransferOutcome &outcome,
                  const TimeOfDownload &time, Tally &tally) {
    switch (outcome.kind) {
    case TransferOutcome::Cancelled:
        if (layer.Heard())
            Say("download interrupted at " + TimeText(time) + "; the sheet in progress was not written");
        return Next::End;
    case TransferOutcome::TimedOut:
        if (layer.Heard())
            ReportFailed(request, time, outcome.reason, tally);
        Say("stopped waiting: " + outcome.reason);
        return Next::End;
    default:
        break;
    }
    // An adapter pulled out between two sheets took no sheet with it: its port is awaited again.
    if (!layer.OpenFailed() && layer.DeviceGone() && !layer.Heard())
        return Next::DownloadAfterPause;
    if (layer.OpenFailed() || !layer.Heard()) {
        Say("download from " + request.port +
            " failed: " + (outcome.reason.empty() ? "the transfer broke off" : outcome.reason));
        ++tally.failed;
        return Next::End;
    }
    ReportFailed(request, time, outcome.reason, tally);
    return Next::DownloadAfterPause;
}

} // namespace

int DownloadRepeatedly(const RepeatedDownload &request, const WaitingLayer &layer, const DownloadStep &step,
                       const std::stop_token &stop) {
    Tally tally;
    Next next = Next::Download;
    while (next != Next::End && !stop.stop_requested()) {
        if (next == Next::DownloadAfterPause &&
            WaitForNextLook(kRetryPause, WatchClock::time_point::max(), stop) == WaitEnd::Stopped)
            break;
        ConsoleView view(StartSheet(), request.shown, request.progress, !request.quiet);
        const TransferOutcome outcome = layer.Outcome(step(view));
        const TimeOfDownload time = TimeNow();
        next = Next::Download;
        if (outcome.kind == TransferOutcome::Done)
            Save(request, view.sheet, time, tally);
        else
            next = AfterTrouble(request, layer, outcome, time, tally);
    }
    if (!request.quiet)
        Say(std::to_string(tally.saved) + (tally.saved == 1 ? " sheet" : " sheets") + " saved, " +
            std::to_string(tally.failed) + " failed");
    return tally.failed > 0 ? kFailed : kDone;
}

} // namespace velmor::cli
