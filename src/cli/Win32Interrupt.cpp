#include "cli/Cli.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velmor::cli {

namespace {

std::atomic<bool> interrupted{false};
std::mutex mutex;
std::condition_variable_any came;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one goes to the default handler, which ends the program.
    if (interrupted.exchange(true))
        return FALSE;
    { const std::lock_guard lock(mutex); }
    came.notify_all();
    return TRUE;
}

} // namespace

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() {
    return interrupted;
}

bool WaitForInterrupt(const std::stop_token &end) {
    std::unique_lock lock(mutex);
    return came.wait(lock, end, [] { return interrupted.load(); });
}

// What cmd.exe reports for a program that Ctrl+C ended (STATUS_CONTROL_C_EXIT) would read as
// a failure code; a shell's 130 is what scripts on both systems already test for.
int InterruptedStatus() {
    return 130;
}

} // namespace velmor::cli
