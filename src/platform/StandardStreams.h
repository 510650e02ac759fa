#pragma once

namespace velmor {

// The first thing both programs do, before anything opens a file or a port. A standard
// descriptor that the program was started without (0, 1 or 2 closed) is given /dev/null, opened
// for reading only: the next file or port opened would otherwise take its number, and messages
// meant for standard error would go to a device. A write there still fails, as it did while the
// descriptor was closed, so that no output vanishes as if written. A reader that goes away (a
// pipe, a FIFO) then makes a write fail instead of ending the program. False when /dev/null
// could not be opened, and the program must not go on.
bool GuardStandardStreams();

// Whether the descriptor (0, 1 or 2) was closed when GuardStandardStreams found it.
bool ClosedAtStart(int descriptor);

} // namespace velmor
