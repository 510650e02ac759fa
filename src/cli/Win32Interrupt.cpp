#include "cli/Cli.h"
#include "cli/Console.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velmor::cli {

namespace {

std::atomic<bool> interrupted{false};
std::mutex mutex;
std::condition_variable_any came;
std::atomic<bool> transferBegun{false};
// The line said by a stop before the transfer, written into the slot not in use, then pointed at.
std::array<std::string, 2> stopLines;
std::atomic<int> stopLine{-1};

// Before the transfer there is nothing to put back, and the input may be a read that never ends.
// The process ends here without its clean-up, which could wait for a lock that the main thread,
// stopped in mid-read, still holds.
[[noreturn]] void EndBeforeTransfer() {
    if (const int line = stopLine.load(); line >= 0) {
        const std::string &text = stopLines[static_cast<std::size_t>(line)];
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                  nullptr);
    }
    PutConsoleBack();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(InterruptedStatus()));
    ExitProcess(static_cast<UINT>(InterruptedStatus()));
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (!transferBegun)
        EndBeforeTransfer();
    // The second one goes to the default handler, which ends the program without its clean-up.
    if (interrupted.exchange(true)) {
        PutConsoleBack();
        return FALSE;
    }
    { const std::lock_guard lock(mutex); }
    came.notify_all();
    return TRUE;
}

} // namespace

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void SayWhenInterrupted(std::string_view text) {
    const int next = stopLine.load() == 0 ? 1 : 0;
    stopLines[static_cast<std::size_t>(next)] = MessageLine(text);
    stopLine = next;
}

void TransferBegins() {
    transferBegun = true;
}

bool Interrupted() {
    return interrupted;
}

bool WaitForInterrupt(const std::stop_token &end) {
    std::unique_lock lock(mutex);
    return came.wait(lock, end, [] { return interrupted.load(); });
}

bool WaitForInterrupt(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex);
    return came.wait_for(lock, within, [] { return interrupted.load(); });
}

// What cmd.exe reports for a program that Ctrl+C ended (STATUS_CONTROL_C_EXIT) would read as
// a failure code; a shell's 130 is what scripts on both systems already test for.
int InterruptedStatus() {
    return 130;
}

} // namespace velmor::cli
