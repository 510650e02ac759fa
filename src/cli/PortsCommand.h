#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

// velmor ports: one line per serial port on standard output, the path, the stable name or "-",
// the description and the state, in columns two blanks apart. No ports is said on standard
// error, and is no failure. Returns the exit status.
int Ports(const std::vector<std::string> &args);

} // namespace velmor::cli
