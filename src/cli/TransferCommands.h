#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

// velmor download and velmor upload, with the arguments after the command's name; each returns
// the exit status.
int Download(const std::vector<std::string> &args);
int Upload(const std::vector<std::string> &args);

} // namespace velmor::cli
