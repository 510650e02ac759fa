#pragma once

#include "cli/ConsoleView.h"
#include "cli/NamedSave.h"
#include "cli/WaitingLayer.h"

#include <functional>
#include <stop_token>
#include <string>

namespace velmor::cli {

struct RepeatedDownload {
    std::string port;  // as the user named it
    std::string shown; // with the device behind it, for the waits (ShownPortName)
    std::string file;
    Naming naming;
    bool allowEmpty = false; // a sheet without cells may replace a file that holds some
    bool progress = false;   // a bar on standard error
    bool quiet = false;
};

// One download into the view through the layer, as a single download runs it.
using DownloadStep = std::function<TransferOutcome(ConsoleView &view)>;

// Downloads sheet after sheet until a stop request, each saved under its name and the name printed
// on standard output. A sheet that fails is reported with its time and the next one is awaited; a
// port that went away between two sheets is waited for (with the layer's wait). What ends the
// loop besides a stop: a port that cannot be opened, and the time-out. Returns 1 when any sheet
// failed or the port could not be opened, else 0.
int DownloadRepeatedly(const RepeatedDownload &request, const WaitingLayer &layer, const DownloadStep &step,
                       const std::stop_token &stop);

} // namespace velmor::cli
