#include "cli/PortWatch.h"

namespace velmor::cli {

// Windows has no folder to watch for a COM port's name, so the port is tried again at each look:
// the open of a port that is not there, or that another program holds, fails before it reaches
// any device.
WaitEnd WaitForPath(const std::string &, WatchClock::time_point deadline, const std::stop_token &stop) {
    return WaitForNextLook(kPortLook, deadline, stop);
}

} // namespace velmor::cli
