#pragma once

#include "sheet/SheetFile.h"

#include <string>

namespace velmor {

// One sentence for users on why a sheet file could not be read or written: the disk is full,
// permission denied, a field too long, or else the system's own words.
std::string DescribeFileError(const SheetFileError &error);

} // namespace velmor
