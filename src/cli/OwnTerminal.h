#pragma once

#include <string>

namespace velmor::cli {

// Whether devicePath is the terminal this program runs in (/dev/tty, or the same device by its
// own name). The port's raw mode would turn Ctrl+C there into data, and nothing could stop a
// transfer, so it is no port for a device.
bool IsOwnTerminal(const std::string &devicePath);

} // namespace velmor::cli
