#include "cli/OwnTerminal.h"

namespace velmor::cli {

// A Windows console is no COM port: a device path can never name it.
bool IsOwnTerminal(const std::string &) {
    return false;
}

} // namespace velmor::cli
