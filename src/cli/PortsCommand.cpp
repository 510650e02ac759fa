#include "cli/PortsCommand.h"

#include "cli/Cli.h"
#include "serial/PortDiscovery.h"

#include <algorithm>
#include <array>
#include <iostream>

namespace velmor::cli {

namespace {
// Windows has no second, stable name for a port beside its COMn.
#ifdef _WIN32
constexpr bool kStableNames = false;
#else
constexpr bool kStableNames = true;
#endif
} // namespace

int Ports(const std::vector<std::string> &args) {
    if (!args.empty())
        throw UsageError{"ports takes no arguments"};
    const std::vector<SerialPortInfo> ports = DiscoverSerialPorts();
    if (ports.empty()) {
        Say("no serial ports found on this machine");
        return 0;
    }
    std::vector<std::array<std::string, 4>> rows;
    std::array<std::size_t, 3> widths{};
    for (const SerialPortInfo &port : ports) {
        rows.push_back({port.devicePath, port.byIdPath.empty() ? "-" : port.byIdPath, port.Description(),
                        PortStateText(port.state)});
        for (std::size_t col = 0; col < widths.size(); ++col)
            widths[col] = std::max(widths[col], rows.back()[col].size());
    }
    for (const auto &row : rows) {
        for (std::size_t col = 0; col < widths.size(); ++col)
            if (col != 1 || kStableNames)
                std::cout << row[col] << std::string(widths[col] - row[col].size() + 2, ' ');
        std::cout << row[3] << '\n';
    }
    return 0;
}

} // namespace velmor::cli
