#include "cli/SimCommand.h"

#include "cli/Cli.h"

namespace velmor::cli {

// The simulated device speaks on a pseudo-terminal, which Windows does not have.
int Sim(const std::vector<std::string> &) {
    Say("sim runs on Linux only; run it there and connect the two machines by a serial cable");
    return kFailed;
}

} // namespace velmor::cli
