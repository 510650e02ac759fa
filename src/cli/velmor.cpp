// velmor: the sheet transfers without a window, for scripts and headless machines, and the
// simulated device for trying the program without hardware.
#include "cli/Cli.h"
#include "cli/Console.h"
#include "cli/PortsCommand.h"
#include "cli/SimCommand.h"
#include "cli/TransferCommands.h"
#include "cli/Usage.h"
#include "platform/StandardStreams.h"
#include "platform/SystemFile.h"

#include <algorithm>
#include <cstdio>
#include <exception>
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

int Run(std::vector<std::string> args) {
    if (args.empty()) {
        std::fputs(kUsageText, stderr);
        return kWrongUsage;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    if (name == "--help" || name == "-h") {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    // --help stands anywhere before "--", even after wrong usage.
    const auto optionsEnd = std::find(args.begin(), args.end(), "--");
    const bool help = std::find_if(args.begin(), optionsEnd, [](const std::string &a) {
                          return a == "--help" || a == "-h";
                      }) != optionsEnd;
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
        Say(e.message);
        if (e.showUsage)
            std::fprintf(stderr, "\n%s", kUsageText);
        return kWrongUsage;
    } catch (const std::exception &e) {
        Say(e.what());
        return kFailed;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (!velmor::GuardStandardStreams())
        return kFailed;
    const ConsoleText console;
    velmor::IgnoreFileSizeSignal();
    CatchInterrupt();
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
    // Help or a list that never reached its reader is no success.
    return StandardOutputWritten() ? status : std::max(status, kFailed);
}
