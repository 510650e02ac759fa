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

// COM1 and COM2 mean themselves: Windows names its ports, so no variable stands in for them.
std::string ResolvePort(const std::string &choice, UnknownPortText unknown, std::string_view choiceName) {
    if (std::optional<std::string> device = DeviceNamedBy(choice))
        return *device;
    if (unknown == UnknownPortText::MeansCom1)
        return "\\\\.\\COM1";
    throw BadPortChoice(std::string(choiceName) + " takes COM1, COM2, " + std::string(kWhatNamesAPort) +
                        ", not '" + choice + "'");
}

} // namespace velmor
