#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace velmor::cli {

using WatchClock = std::chrono::steady_clock;

enum class WaitEnd { Changed, Stopped, TimedOut };

// How often a port is looked at where nothing tells of a change: a few times a second.
inline constexpr std::chrono::milliseconds kPortLook{250};

// Waits until the port at path may have appeared. Linux watches the folders on the way to it
// with inotify, and looks once a second besides, for what inotify does not tell (a link whose
// target appears elsewhere); Windows looks a few times a second. Returns at once when something
// is at path already. A stop request or the deadline ends the wait.
WaitEnd WaitForPath(const std::string &path, WatchClock::time_point deadline, const std::stop_token &stop);

// Waits for one look's time, or less when a stop request or the deadline comes first.
WaitEnd WaitForNextLook(WatchClock::duration look, WatchClock::time_point deadline,
                        const std::stop_token &stop);

} // namespace velmor::cli
