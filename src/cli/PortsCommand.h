#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmor {

// `velmor ports [--help]`: one line per serial port on out, the path, the stable name or "-",
// the description and the state, in columns two blanks apart. No ports is said on err, and is
// no failure. Returns the exit status.
int PortsCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace velmor
