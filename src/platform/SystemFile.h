#pragma once

#include <cstddef>
#include <string>

namespace velmor {

// The system's own calls under the file routines, one file per system.

// One read or write of up to count bytes, retried when a signal cuts it short: the bytes moved, or
// -1 with errno set.
long SystemRead(int handle, void *buffer, std::size_t count);
long SystemWrite(int handle, const void *buffer, std::size_t count);
int SystemClose(int handle);

// A write past the file size limit (ulimit -f) then fails with EFBIG, which the save, the trace
// and standard output each report, instead of SIGXFSZ ending the program part-way through a
// transfer. It sets the whole program's disposition, so each program calls it first in main,
// before any other thread runs. Windows has no such limit or signal.
void IgnoreFileSizeSignal();

// Opens a file for appending, created when missing, for a byte trace: a descriptor, or -1 with
// errno set. Linux opens it without waiting (a FIFO with nobody reading would hold the open);
// Windows opens it binary, so that its lines end in LF as on Linux.
int OpenTraceFile(const std::string &path);

} // namespace velmor
