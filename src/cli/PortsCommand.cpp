#include "PortsCommand.h"

#include "PortDiscovery.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace velmor {

namespace {

constexpr int kUsage = 2;

const char *const kPortsHelp = R"(usage: velmor ports

Lists the serial ports of this machine, one a line: the device path, its stable name under
/dev/serial/by-id (or -), what the device says it is, and whether you may use it now
(usable, in use, or permission denied). Either path can be given to --port.
With no ports found it prints nothing and says so on standard error.
)";

} // namespace

int PortsCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    if (!args.empty()) {
        const bool help = args[0] == "--help" || args[0] == "-h";
        (help ? out : err) << (help ? "" : "velmor: ports takes no arguments\n\n") << kPortsHelp;
        return help ? 0 : kUsage;
    }
    const std::vector<SerialPortInfo> ports = DiscoverSerialPorts();
    if (ports.empty()) {
        err << "velmor: no serial ports found on this machine\n";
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
            out << row[col] << std::string(widths[col] - row[col].size() + 2, ' ');
        out << row[3] << '\n';
    }
    return 0;
}

} // namespace velmor
