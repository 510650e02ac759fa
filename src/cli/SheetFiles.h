#pragma once

#include "sheet/Sheet.h"

#include <optional>
#include <string>

namespace velmor::cli {

// "-" as FILE: standard input for a sheet to read, standard output for one to write.
inline constexpr const char *kStandardStream = "-";

// A fresh sheet labelled as the window's start sheet.
Sheet StartSheet();

// Whether the sheet holds a data cell: neither count is 0.
bool HoldsCells(const Sheet &sheet);

// The start sheet with the file laid in as the window's Open does, or nothing when the file
// cannot be read, after saying why on standard error.
std::optional<Sheet> OpenSheet(const std::string &path);

// The sheet to upload from FILE, a pipe given by its path, or standard input, or nothing after
// saying why on standard error. An empty input, which would leave the device without its sheet,
// is refused unless allowEmpty; a sheet larger than the device takes is refused always, and an
// input is read no further than past that, so that an endless one ends.
std::optional<Sheet> OpenSheetToSend(const std::string &path, bool allowEmpty);

// A FILE that the save would refuse, or a standard output that cannot take the sheet, is refused
// before the device is asked for anything, so that nobody waits for a download that cannot be
// kept. False after saying why.
bool CanSave(const std::string &path);

// Why the sheet received may not take the place of the file at path: a sheet without cells (a
// device just reset, or the wrong one) replaces no file that holds anything, unless allowEmpty.
// Empty when it may.
std::string EmptySheetRefusal(const Sheet &received, const std::string &path, bool allowEmpty);
// The same for FILE, false after saying why; standard output takes every sheet as it came.
bool MayReplace(const Sheet &received, const std::string &path, bool allowEmpty);

// Saves as the window's Save does, or writes the sheet to standard output; false after saying
// why. A save that fails leaves the file, and what the path pointed at, as they were.
bool SaveReceived(const Sheet &sheet, const std::string &path);

} // namespace velmor::cli
