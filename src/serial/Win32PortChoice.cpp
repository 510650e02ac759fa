#include "serial/PortChoice.h"

#include "serial/Win32ComName.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmor {

namespace {

constexpr std::string_view kWhatNamesAPort = "any other COMn, or a device path such as \\\\.\\COM10";

// COMn is the port Windows knows by that name; through \\.\ because only COM1 to
// COM9 are found by their bare names. \\.\NAME and \\?\PATH are device paths as they stand.
std::optional<std::string> DeviceNamedBy(const std::string &text) {
    if (text.starts_with("\\\\.\\") || text.starts_with("\\\\?\\"))
        return text;
    if (const int number = ComNumber(text); number > 0)
        return "\\\\.\\COM" + std::to_string(number);
    return std::nullopt;
}

} // namespace

// A COM name, typed or as \\.\COMn, is shown as Windows names the port: COMn.
std::string PortChoiceName(const std::string &choice) {
    const std::string bare = choice.starts_with("\\\\.\\") ? choice.substr(4) : choice;
    const std::optional<std::string> device = DeviceNamedBy(bare);
    return device && !bare.starts_with("\\\\") ? device->substr(4) : choice;
}

// COM1 and COM2 mean themselves: Windows names its ports, so no variable stands in for them.
std::string ResolvePort(const std::string &choice, std::string_view choiceName) {
    if (std::optional<std::string> device = DeviceNamedBy(choice))
        return *device;
    throw BadPortChoice(std::string(choiceName) + " takes COM1, COM2, " + std::string(kWhatNamesAPort) +
                        ", not '" + choice + "'");
}

// The \\.\ only lets Windows find COM10 and up; people know the port as COMn.
std::string ShownPortName(const std::string & /*choice*/, const std::string &devicePath) {
    constexpr std::string_view kDevices = "\\\\.\\";
    if (devicePath.starts_with(kDevices))
        return devicePath.substr(kDevices.size());
    return devicePath;
}

} // namespace velmor
