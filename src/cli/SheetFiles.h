#pragma once

#include "sheet/Sheet.h"

#include <optional>
#include <string>

namespace velmor::cli {

// "-" as FILE: standard input for a sheet to read, standard output for one to write.
inline constexpr const char *kStandardStream = "-";

// A fresh sheet labelled as the window's start sheet.
Sheet StartSheet();

// The start sheet with the file laid in as the window's Open does, or nothing when the file
// cannot be read, after saying why on standard error.
std::optional<Sheet> OpenSheet(const std::string &path);

// A FILE that the save would refuse is refused before the device is asked for anything, so that
// nobody waits for a download that cannot be kept. False after saying why.
bool CanSave(const std::string &path);

// Saves as the window's Save does, or writes the sheet to standard output; false after saying
// why. A save that fails leaves the file, and what the path pointed at, as they were.
bool SaveReceived(const Sheet &sheet, const std::string &path);

} // namespace velmor::cli
