#pragma once

#include <optional>
#include <string>

namespace velmor {

// Who may use a port: its owner and group by name (by number where they have none), and its
// permission bits.
struct PortOwnership {
    std::string owner;
    std::string group;
    unsigned mode = 0; // the nine rwx bits
};

// The port's ownership as the system holds it; none when it cannot be read.
std::optional<PortOwnership> ReadPortOwnership(const std::string &portPath);

// For a port that may not be used: whose it is, and what would let the user use it. Joining the
// dialout group is named only where it would help.
std::string PermissionAdvice(const std::string &portPath, const std::optional<PortOwnership> &ownership);

} // namespace velmor
