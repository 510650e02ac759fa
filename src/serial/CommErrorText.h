#pragma once

#include "serial/ECommError.h"

#include <string>

namespace velmor {

// One or two sentences for users on why the port at portPath failed, to show below the fixed
// message: missing, busy, not permitted, gone, or else the system's own words. A busy port held
// by a transfer of this very program says so when heldByThisProgram is set. The port is named
// as shownName (ShownPortName) where one is given, else by its path.
std::string DescribeCommError(const ECommError &error, const std::string &portPath,
                              bool heldByThisProgram = false, const std::string &shownName = {});

} // namespace velmor
