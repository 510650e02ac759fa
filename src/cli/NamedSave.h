#pragma once

#include "cli/SheetNames.h"
#include "sheet/Sheet.h"

#include <string>

namespace velmor::cli {

// How a download's FILE becomes the name of the file it is saved to.
struct Naming {
    bool timeName = false;    // FILE is a time name (SheetNames.h), expanded when the sheet arrives
    bool noClobber = false;   // an existing file is never replaced: NAME-2.csv, NAME-3.csv ... instead
    bool makeFolders = false; // folders in the name that are missing are created
    // The name used is not FILE as given: it is printed on standard output, for the scripts that run
    // the download.
    bool NameVaries() const { return timeName || noClobber; }
};

// What the save would refuse, found before the device is asked for anything, so that nobody waits
// for a sheet that cannot be kept; empty when the save may be tried. A time name is looked at as it
// would be now.
std::string NamedSaveFault(const std::string &file, const Naming &naming);

struct NamedSave {
    std::string name;    // the file the sheet went to
    std::string failure; // why it went nowhere: "cannot save NAME: the reason."
};

// Saves the sheet as the window's Save would, under the name that FILE gives at that time. A sheet
// without cells replaces no file that holds anything, unless allowEmpty (MayReplace, SheetFiles.h).
NamedSave SaveNamed(const Sheet &sheet, const std::string &file, const Naming &naming,
                    const TimeOfDownload &time, bool allowEmpty);

// For the download command: CanSave and SaveReceived (SheetFiles.h) when FILE is used as given,
// else the two above, saying on standard error why the file cannot be kept and printing the name
// used on standard output.
bool CanSaveNamed(const std::string &file, const Naming &naming);
bool SaveDownloaded(const Sheet &sheet, const std::string &file, const Naming &naming, bool allowEmpty);

} // namespace velmor::cli
