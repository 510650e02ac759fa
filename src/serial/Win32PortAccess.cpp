#include "serial/PortAccess.h"

namespace velmor {

// Windows keeps no owner and mode on a serial port: a port refused to this user is one that
// another program holds, which the message for a busy port already says.
std::optional<PortOwnership> ReadPortOwnership(const std::string &) {
    return std::nullopt;
}

} // namespace velmor
