#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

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

// A message as one line for standard error: "velmor: " and the text, with every byte that a
// terminal would act on (in a file or port name, say) escaped, the line end added.
std::string MessageLine(std::string_view text, std::string_view who = "velmor");
// Writes the message line to standard error.
void Say(std::string_view text, std::string_view who = "velmor");

// Why standard output took no more, from the error of its write, in the words of a message.
std::string StandardOutputFailure(int error);
// Writes out what standard output holds; false after saying that it could not be written.
bool StandardOutputWritten();

// Ctrl+C, SIGTERM and SIGHUP (a closed terminal, a stopped service). Before a transfer has
// begun there is nothing to put back: the first of them ends the program at once, with the
// status InterruptedStatus gives, after the line set with SayWhenInterrupted.
void CatchInterrupt();
// The message of a stop that ends the program before its transfer began.
void SayWhenInterrupted(std::string_view text);
// From here a stop asks the transfer to stop, as Cancel does, so that it puts the line back and
// lets go of the port; a second one of the same ends the program at once.
void TransferBegins();
bool Interrupted();
// Waits without polling until the first of them has come (true) or `end` is requested (false).
// CatchInterrupt comes first.
bool WaitForInterrupt(const std::stop_token &end);
// The same, until the time has passed (false).
bool WaitForInterrupt(std::chrono::milliseconds within);
// 128 + the number of the signal that stopped the transfer, as a shell reports a program that
// the signal ended.
int InterruptedStatus();

} // namespace velmor::cli
