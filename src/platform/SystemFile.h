#pragma once

#include <cstddef>

namespace velmor {

// The system's own calls under the file routines, one file per system.

// One read or write of up to count bytes, retried when a signal cuts it short: the bytes moved, or
// -1 with errno set.
long SystemRead(int handle, void *buffer, std::size_t count);
long SystemWrite(int handle, const void *buffer, std::size_t count);
int SystemClose(int handle);

} // namespace velmor
