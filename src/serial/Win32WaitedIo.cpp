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
    // A call that ends at once has said how much it moved.
    BOOL ok = start(&io, done);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        const HANDLE events[2] = {io.hEvent, wake ? reinterpret_cast<HANDLE>(wake->Native()) : nullptr};
        if (WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, INFINITE) != WAIT_OBJECT_0)
            CancelIoEx(port, &io);
        // Waits for the call to end, cancelled or not: the buffer is the driver's until then.
        ok = GetOverlappedResult(port, &io, done, TRUE);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // What passed before the time-out or the wake is handed over.
    if (!ok && (RanOutOfTime(error) || (error == ERROR_OPERATION_ABORTED && wake && wake->Woken())))
        ok = TRUE;
    CloseHandle(io.hEvent);
    SetLastError(error);
    return ok;
}

} // namespace

BOOL WaitedRead(decltype(&::ReadFile) readFile, HANDLE port, void *buffer, DWORD n, DWORD *done,
                const PortWake *wake) {
    return Waited(port, done, wake,
                  [&](OVERLAPPED *io, DWORD *moved) { return readFile(port, buffer, n, moved, io); });
}

BOOL WaitedWrite(decltype(&::WriteFile) writeFile, HANDLE port, const void *bytes, DWORD n, DWORD *done,
                 const PortWake *wake) {
    return Waited(port, done, wake,
                  [&](OVERLAPPED *io, DWORD *moved) { return writeFile(port, bytes, n, moved, io); });
}

} // namespace velmor
