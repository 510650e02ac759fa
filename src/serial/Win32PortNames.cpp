#include "serial/TCommPort.h"

#include <algorithm>
#include <cctype>

namespace velmor {

std::string DevicePath(const std::string &portName) {
    // COMn, in any case, is the port Windows knows by that name. Through \\.\ because only COM1
    // to COM9 are found by their bare names.
    std::string upper = portName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool numbered =
        upper.size() > 3 && upper.starts_with("COM") &&
        std::all_of(upper.begin() + 3, upper.end(), [](unsigned char c) { return std::isdigit(c); });
    return numbered ? "\\\\.\\" + upper : portName;
}

// \\.\NAME and \\?\PATH name devices; a drive letter, a share or a bare name is no port.
bool IsDevicePath(const std::string &devicePath) {
    return devicePath.starts_with("\\\\.\\") || devicePath.starts_with("\\\\?\\");
}

std::string PortFormsText() {
    return "COM1, COM2, any other COMn, or a device path such as \\\\.\\COM10";
}

} // namespace velmor
