#include "serial/TCommPort.h"

#include <cstdlib>

namespace velmor {

std::string DevicePath(const std::string &portName) {
    auto fromEnvironment = [](const char *variable, const char *fallback) -> std::string {
        const char *path = std::getenv(variable);
        return path && *path ? path : fallback;
    };
    if (portName == "COM1")
        return fromEnvironment("VELMOR_COM1", "/dev/ttyS0");
    if (portName == "COM2")
        return fromEnvironment("VELMOR_COM2", "/dev/ttyS1");
    // A bare name is a stable name under /dev/serial/by-id, found there or not: a port that is
    // not plugged in is then reported by the path the user would look for.
    if (!portName.empty() && portName.find('/') == std::string::npos)
        return "/dev/serial/by-id/" + portName;
    return portName;
}

bool IsDevicePath(const std::string &devicePath) {
    return devicePath.starts_with('/');
}

std::string PortFormsText() {
    return "COM1, COM2, a device path such as /dev/ttyUSB0 or a name under /dev/serial/by-id";
}

} // namespace velmor
