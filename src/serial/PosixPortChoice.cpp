#include "serial/PortChoice.h"

#include "serial/PortDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace velmor {

namespace {

constexpr std::string_view kWhatNamesAPort =
    "a device path such as /dev/ttyUSB0 or the name of a serial port of this machine such as ttyUSB0";

// The rules that a choice and an environment variable share.
std::optional<std::string> DeviceNamedBy(const std::string &text) {
    if (text.starts_with('/'))
        return text;
    if (text.empty() || text.find('/') != std::string::npos)
        return std::nullopt;
    if (IsSerialPortName(text))
        return "/dev/" + text;
    // Only a port that is there has its stable name; reading the list costs a walk of sysfs.
    for (const SerialPortInfo &port : DiscoverSerialPorts()) {
        const std::string byIdPath = port.byIdPath;
        if (!byIdPath.empty() && byIdPath.substr(byIdPath.rfind('/') + 1) == text)
            return byIdPath;
    }
    return std::nullopt;
}

std::string ComPort(const char *variable, const char *standard) {
    const char *value = std::getenv(variable);
    if (!value || !*value)
        return standard;
    if (std::optional<std::string> device = DeviceNamedBy(value))
        return *device;
    throw BadPortChoice(std::string(variable) + " takes " + std::string(kWhatNamesAPort) + ", not '" + value +
                        "'");
}

std::string Capitals(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

std::string PortChoiceName(const std::string &choice) {
    const std::string com = Capitals(choice);
    return com == "COM1" || com == "COM2" ? com : choice;
}

std::string ResolvePort(const std::string &choice, std::string_view choiceName) {
    const std::string name = PortChoiceName(choice);
    if (name == "COM1")
        return ComPort("VELMOR_COM1", "/dev/ttyS0");
    if (name == "COM2")
        return ComPort("VELMOR_COM2", "/dev/ttyS1");
    if (std::optional<std::string> device = DeviceNamedBy(choice))
        return *device;
    throw BadPortChoice(std::string(choiceName) + " takes COM1, COM2, " + std::string(kWhatNamesAPort) +
                        ", not '" + choice + "'");
}

std::string ShownPortName(const std::string &choice, const std::string &devicePath) {
    if (choice.empty() || choice == devicePath)
        return devicePath;
    return PortChoiceName(choice) + " (" + devicePath + ")";
}

} // namespace velmor
