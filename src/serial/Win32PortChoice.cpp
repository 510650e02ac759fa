#include "serial/PortChoice.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmor {

namespace {

constexpr std::string_view kWhatNamesAPort = "any other COMn, or a device path such as \\\\.\\COM10";

// COMn, in any case, is the port Windows knows by that name; through \\.\ because only COM1 to
// COM9 are found by their bare names. \\.\NAME and \\?\PATH are device paths as they stand.
std::optional<std::string> DeviceNamedBy(const std::string &text) {
    if (text.starts_with("\\\\.\\") || text.starts_with("\\\\?\\"))
        return text;
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool numbered =
        upper.size() > 3 && upper.size() < 10 && upper.starts_with("COM") &&
        std::all_of(upper.begin() + 3, upper.end(), [](unsigned char c) { return std::isdigit(c); });
    if (numbered)
        return "\\\\.\\" + upper;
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

} // namespace velmor
