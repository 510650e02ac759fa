#pragma once

#include <cerrno>

namespace velmor {

// Calls a POSIX function again for as long as a signal cuts it short (-1 with EINTR), and returns
// what it returned last: the one loop for that, for every file call that can be interrupted.
template <class Call> auto RetryOnSignal(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace velmor
