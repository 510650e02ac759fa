// velmor: the sheet transfers without a window, for scripts and headless machines, and the
// simulated device for trying the program without hardware.
#include "cli/Cli.h"
#include "cli/Console.h"
#include "cli/PortsCommand.h"
#include "cli/SimCommand.h"
#include "cli/TransferCommands.h"
#include "cli/Usage.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace velmor::cli;

namespace {

struct Command {
    const char *name;
    int (*run)(const std::vector<std::string> &args);
    void (*help)();
};

// One line per command.
const Command kCommands[] = {
    {"download", Download, PrintDownloadHelp},
    {"upload", Upload, PrintUploadHelp},
    {"ports", Ports, PrintPortsHelp},
    {"sim", Sim, PrintSimHelp},
};

} // namespace

int main(int argc, char **argv) {
    const ConsoleText console;
#ifdef SIGXFSZ
    // Past the file size limit (ulimit -f) a write then fails, and the trace or the save says so,
    // instead of the signal ending the program in mid-transfer.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsageText;
        return kWrongUsage;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    if (name == "--help" || name == "-h") {
        std::cout << kUsageText;
        return kDone;
    }
    // --help stands anywhere before "--", even after wrong usage.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const bool help = std::find_if(args.begin(), optionsEnd, [](const std::string &a) {
                          return a == "--help" || a == "-h";
                      }) != optionsEnd;
    CatchInterrupt();
    try {
        const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                          [&](const Command &c) { return name == c.name; });
        if (command == std::end(kCommands))
            throw UsageError{"unknown command '" + name + "'"};
        if (help) {
            command->help();
            return kDone;
        }
        return command->run(args);
    } catch (const UsageError &e) {
        std::cerr << "velmor: " << e.message << "\n";
        if (e.showUsage)
            std::cerr << "\n" << kUsageText;
        return kWrongUsage;
    } catch (const std::exception &e) {
        std::cerr << "velmor: " << e.what() << "\n";
        return kFailed;
    }
}
