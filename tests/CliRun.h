#pragma once

// velmor run as users run it, for the tests of the command line.
#include "ChildProcess.h"
#include "DeviceFixtures.h"
#include "PtyPair.h"
#include "platform/FileHandle.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

inline const std::string kVelmor = VELMOR_PROGRAM;

inline velmor::Sheet Numbered(int cols, int rows) {
    std::vector<std::string> cells;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    return SheetOf(cols, rows, cells);
}

inline ChildOptions WithEnv(std::vector<std::pair<std::string, std::string>> env) {
    ChildOptions options;
    options.env = std::move(env);
    return options;
}

// A terminal for the program's standard error. The test holds the terminal open too, so that
// it reads neither a hang-up before the program has opened it nor after the program has gone.
struct Terminal {
    PtyPair pty;
    velmor::FileHandle held{::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
};

inline ChildOptions ErrorsTo(const PtyPair &terminal) {
    ChildOptions options;
    options.stderrPath = terminal.SlavePath();
    return options;
}

inline Ran Velmor(std::vector<std::string> args, const ChildOptions &options = {}) {
    args.insert(args.begin(), kVelmor);
    return RunToEnd(args, options);
}

// Reads what the program writes to the terminal until the text shows or the time is up.
inline bool ReadUntil(const PtyPair &terminal, std::string &shown, const std::string &text,
                      std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (shown.find(text) == std::string::npos) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{terminal.Master(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(terminal.Master(), buffer, sizeof buffer);
        if (n <= 0)
            return false;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}
