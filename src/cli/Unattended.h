#pragma once

#include "cli/NamedSave.h"

#include <string>

namespace velmor::cli {

// The options for downloads and uploads that nobody watches.
struct Unattended {
    bool wait = false;   // --wait: for a port that is not there or that another program holds
    bool repeat = false; // --repeat: sheet after sheet (download)
    Naming naming;       // --time-name, --no-clobber, --mkdir (download)
};

// Takes the option of that name (without dashes) when it is one of these.
void TakeUnattendedOption(const std::string &name, Unattended &into);

// Throws UsageError for what cannot go together: a name option or --repeat with - as FILE, a time
// name without a field or with one that is not taken, --timeout on an upload without --wait.
void CheckUnattended(const Unattended &options, const std::string &file, bool timeout, bool download);

} // namespace velmor::cli
