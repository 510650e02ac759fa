#include "cli/Unattended.h"

#include "cli/Cli.h"
#include "cli/SheetFiles.h"

namespace velmor::cli {

void TakeUnattendedOption(const std::string &name, Unattended &into) {
    if (name == "wait")
        into.wait = true;
    else if (name == "repeat")
        into.repeat = true;
    else if (name == "time-name")
        into.naming.timeName = true;
    else if (name == "no-clobber")
        into.naming.noClobber = true;
    else if (name == "mkdir")
        into.naming.makeFolders = true;
}

void CheckUnattended(const Unattended &options, const std::string &file, bool timeout, bool download) {
    if (!download && timeout && !options.wait)
        throw UsageError{"--timeout on an upload limits the wait for the port: it needs --wait"};
    const Naming &naming = options.naming;
    if (file == kStandardStream) {
        const char *option = options.repeat       ? "--repeat"
                             : naming.timeName    ? "--time-name"
                             : naming.noClobber   ? "--no-clobber"
                             : naming.makeFolders ? "--mkdir"
                                                  : nullptr;
        if (option)
            throw UsageError{std::string(option) + " needs a FILE to save to, not - (standard output)"};
    }
    if (naming.timeName)
        CheckTimeName(file);
}

} // namespace velmor::cli
