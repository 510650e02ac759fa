#pragma once

#include <stop_token>
#include <string>

namespace velmor::cli {

// Exit status of every command.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kWrongUsage = 2;

// Wrong usage: the message, then the usage text when it helps, and exit status 2.
struct UsageError {
    std::string message;
    bool showUsage = true;
};

// Ctrl+C, SIGTERM and SIGHUP (a closed terminal, a stopped service) ask a transfer to stop, as
// Cancel does, so that it puts the line back and lets go of the port; a second one of the same
// ends the program at once.
void CatchInterrupt();
bool Interrupted();
// Waits without polling until the first of them has come (true) or `end` is requested (false).
// CatchInterrupt comes first.
bool WaitForInterrupt(const std::stop_token &end);
// 128 + the number of the signal that stopped the transfer, as a shell reports a program that
// the signal ended.
int InterruptedStatus();

} // namespace velmor::cli
