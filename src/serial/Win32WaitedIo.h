#pragma once

#include <windows.h>

namespace velmor {

class PortWake;

// ReadFile and WriteFile (the system's, or a test's stand-in) on a port opened with
// FILE_FLAG_OVERLAPPED, waited for beside the port's wake: each ends as the port's time-outs end it
// or, once the wake has come, at once with what had passed by then (the call is cancelled). As
// ReadFile and WriteFile, FALSE with the reason in GetLastError.
BOOL WaitedRead(decltype(&::ReadFile) readFile, HANDLE port, void *buffer, DWORD n, DWORD *done,
                const PortWake *wake);
BOOL WaitedWrite(decltype(&::WriteFile) writeFile, HANDLE port, const void *bytes, DWORD n, DWORD *done,
                 const PortWake *wake);

} // namespace velmor
