#include "platform/StandardStreams.h"

#include <cstdio>

namespace velmor {

// The C runtime keeps descriptors 0 to 2 marked open even when the program was started without
// the handles behind them, so no file it opens can take their numbers, and ports are handles,
// never descriptors. A pipe whose reader has gone fails a write; there is no signal to ignore.
// Microsoft's runtime buffers standard error whole when it is a file or a pipe, so a wait's line
// would show only at the end: it is written as it is said, as C has it.
bool GuardStandardStreams() {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

bool ClosedAtStart(int) {
    return false;
}

} // namespace velmor
