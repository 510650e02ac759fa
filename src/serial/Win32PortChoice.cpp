#include "serial/PortChoice.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace velmor {

namespace {

constexpr std::string_view kWhatNamesAPort = "any other COMn, or a device path such as \\\\.\\COM10";

std::string Capitals(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// COMn in any case, the name Windows knows the port by; empty for any other text.
std::string ComName(const std::string &text) {
    const std::string upper = Capitals(text);
    const bool numbered =
        upper.size() > 3 && upper.size() < 10 && upper.starts_with("COM") &&
        std::all_of(upper.begin() + 3, upper.end(), [](unsigned char c) { return std::isdigit(c); });
    return numbered ? upper : std::string();
}

// A COM name is the port Windows knows by that name; through \\.\ because only COM1 to COM9 are
// found by their bare names. \\.\NAME and \\?\PATH are device paths as they stand.
std::optional<std::string> DeviceNamedBy(const std::string &text) {
    if (text.starts_with("\\\\.\\") || text.starts_with("\\\\?\\"))
        return text;
    if (const std::string com = ComName(text); !com.empty())
        return "\\\\.\\" + com;
    return std::nullopt;
}

} // namespace

std::string PortChoiceName(const std::string &choice) {
    const std::string device = choice.starts_with("\\\\.\\") ? choice.substr(4) : choice;
    const std::string com = ComName(device);
    return com.empty() ? choice : com;
}

// COM1 and COM2 mean themselves: Windows names its ports, so no variable stands in for them.
std::string ResolvePort(const std::string &choice, std::string_view choiceName) {
    if (std::optional<std::string> device = DeviceNamedBy(choice))
        return *device;
    throw BadPortChoice(std::string(choiceName) + " takes COM1, COM2, " + std::string(kWhatNamesAPort) +
                        ", not '" + choice + "'");
}

} // namespace velmor
