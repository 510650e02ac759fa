#pragma once

#include "FileRoutines.h"
#include "Sheet.h"

#include <string>

namespace velmor {

// Whole sheet files by path, for the window's Open and Save and for the command line. Every
// failure throws SheetFileError.

// Opens an existing sheet file for reading.
FileHandle OpenSheetForReading(const std::string &path);
// Lays the open file into the sheet with LoadSheet, then closes it.
void LoadSheetFile(Sheet &sheet, FileHandle &file);
void LoadSheetFile(Sheet &sheet, const std::string &path);

// Opens path for writing without cutting it, creating it empty when it is missing: a file the
// user may not write is refused here, before anything is written.
void OpenSaveTarget(const std::string &path);

// Replaces the file at path with the sheet's data cells. The bytes go to a temporary file in
// the same folder, which is flushed to disk and renamed over the target, so the old content
// stays whole until the new one is; on failure the temporary file is removed and the target is
// left as it was. The target keeps its permissions, and a symbolic link stays a link: the file
// it points at is replaced. Only regular files can be saved over.
void SaveSheetFile(const Sheet &sheet, const std::string &path);

} // namespace velmor
