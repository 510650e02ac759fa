#include "platform/StandardStreams.h"

namespace velmor {

// The C runtime keeps descriptors 0 to 2 marked open even when the program was started without
// the handles behind them, so no file it opens can take their numbers, and ports are handles,
// never descriptors. A pipe whose reader has gone fails a write; there is no signal to ignore.
bool GuardStandardStreams() {
    return true;
}

bool ClosedAtStart(int) {
    return false;
}

} // namespace velmor
