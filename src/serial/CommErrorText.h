#pragma once

#include "ECommError.h"

#include <string>

namespace velmor {

// One or two sentences for users on why the port at portPath failed, to show below the fixed
// message: missing, busy, not permitted, gone, or else the system's own words.
std::string DescribeCommError(const ECommError &error, const std::string &portPath);

} // namespace velmor
