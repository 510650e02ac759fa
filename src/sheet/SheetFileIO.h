#pragma once

#include "platform/FileHandle.h"
#include "sheet/Sheet.h"

#include <string>

namespace velmor {

// Whole sheet files by path, for the window's Open and Save and for the command line. Every
// failure throws SheetFileError. Only regular files on a disk are opened, and no open waits: a
// FIFO or a device is refused at once, and so are the files of /proc, /sys and their kin.

// Opens an existing sheet file for reading.
FileHandle OpenSheetForReading(const std::string &path);
// Lays the open file into the sheet with SheetReader::Load, then closes it.
void LoadSheetFile(Sheet &sheet, FileHandle &file);
void LoadSheetFile(Sheet &sheet, const std::string &path);

// Throws unless SaveSheetFile could keep a sheet at path by one route or the other; writes
// nothing and creates nothing.
void CheckSaveTarget(const std::string &path);

// Makes sure a file the user may write is at path, creating it empty when it is missing; an
// existing file keeps its content, and one the user may not write is refused here, before anything
// is written. Nothing stays open.
void EnsureSaveTarget(const std::string &path);

// Replaces the file at path with the sheet's data cells. A symbolic link stays a link, dangling
// or not: the file it points at is written. The bytes go to a temporary file in the same folder,
// named .NAME.velmor-save-XXXXXX (NAME cut short when the whole would be too long), which is
// flushed to disk and renamed over the target, so the old content stays whole until the new one
// is, and the file keeps its permissions, owner, group and extended attributes. Where that route
// is closed or would lose something (a folder the user may not write, a file whose owner, group
// or attributes the user cannot give the new file, a file with an access list or with other
// names) an existing file is written in place instead, as RewriteInPlace says. A sheet larger
// than the process may write (ulimit -f) is refused before anything is written. On failure
// nothing is created and nothing removed, and the file keeps its old content; but when Windows'
// ReplaceFileW has taken the old file away and the new one cannot be moved into place either, the
// sheet stays under its temporary name, which the error names. A file that another program holds
// is tried again for about two seconds on Windows, and the error names that program when Restart
// Manager finds it.
void SaveSheetFile(const Sheet &sheet, const std::string &path);

} // namespace velmor
