#include "cli/Cli.h"

#include <windows.h>

#include <atomic>

namespace velmor::cli {

namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one goes to the default handler, which ends the program.
    return !interrupted.exchange(true);
}

} // namespace

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() {
    return interrupted;
}

} // namespace velmor::cli
