#pragma once

#include <string>

namespace velmor::cli {

// Exit status of every command.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
inline constexpr int kInterrupted = 130;

// Wrong usage: the message, then the usage text, and exit status 2.
struct UsageError {
    std::string message;
};

// Ctrl+C asks a transfer to stop, as Cancel does; a second one ends the program at once.
void CatchInterrupt();
bool Interrupted();

} // namespace velmor::cli
