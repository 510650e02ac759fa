#include "serial/Win32WaitedIo.h"

#include "serial/PortWake.h"

namespace velmor {

namespace {

// A call that the port's time-outs ended is no failure: Windows completes it with STATUS_TIMEOUT,
// a success code, where Wine's GetOverlappedResult reports that code as an error.
bool RanOutOfTime(DWORD error) {
    return error == ERROR_TIMEOUT || error == WAIT_TIMEOUT || error == ERROR_SEM_TIMEOUT;
}

template <class Start> BOOL Waited(HANDLE port, DWORD *done, const PortWake *wake, Start start) {
    *done = 0;
    if (wake && wake->Woken())
        return TRUE;
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io.hEvent)
        return FALSE;
    BOOL ok = start(&io);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        if (!ok) {
            const HANDLE events[2] = {io.hEvent, wake ? reinterpret_cast<HANDLE>(wake->Native()) : nullptr};
            if (WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIoEx(port, &io);
        }
        // Waits for the call to end, cancelled or not: the buffer is the driver's until then.
        ok = GetOverlappedResult(port, &io, done, TRUE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        // What passed before the time-out or the wake is handed over.
        if (!ok && (RanOutOfTime(error) || (error == ERROR_OPERATION_ABORTED && wake && wake->Woken())))
            ok = TRUE;
    }
    const DWORD error = GetLastError();
    CloseHandle(io.hEvent);
    SetLastError(error);
    return ok;
}

} // namespace

BOOL WaitedRead(HANDLE port, void *buffer, DWORD n, DWORD *done, const PortWake *wake) {
    return Waited(port, done, wake, [&](OVERLAPPED *io) { return ReadFile(port, buffer, n, nullptr, io); });
}

BOOL WaitedWrite(HANDLE port, const void *bytes, DWORD n, DWORD *done, const PortWake *wake) {
    return Waited(port, done, wake, [&](OVERLAPPED *io) { return WriteFile(port, bytes, n, nullptr, io); });
}

} // namespace velmor
