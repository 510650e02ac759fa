#pragma once

#include <windows.h>

namespace velmor {

class PortWake;

// ReadFile and WriteFile on a port opened with FILE_FLAG_OVERLAPPED, waited for beside the
// port's wake: each ends as the port's time-outs end it or, once the wake has come, at once with
// what had passed by then (the call is cancelled). As ReadFile and WriteFile, FALSE with the
// reason in GetLastError.
BOOL WaitedRead(HANDLE port, void *buffer, DWORD n, DWORD *done, const PortWake *wake);
BOOL WaitedWrite(HANDLE port, const void *bytes, DWORD n, DWORD *done, const PortWake *wake);

} // namespace velmor
