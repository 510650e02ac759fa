#include "platform/Utf16.h"
#include "serial/CommLayer.h"
#include "serial/TracingCommLayer.h"
#include "serial/Win32WaitedIo.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace velmor {

struct SavedLine {
    DCB line;
    COMMTIMEOUTS timeouts;
};

namespace {

HANDLE Native(const CommHandle &handle) {
    return LongToHandle(handle.fd);
}

// The errno value whose message a Linux user gets for the same fault. A port that another
// program holds is refused with "access denied" at the open: Windows has no permissions on
// serial ports that would make it mean anything else there.
int OpenError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_DIRECTORY:
        return EISDIR;
    default:
        return EIO;
    }
}

// Once the port is open, what fails means the device or its adapter has gone (a USB adapter
// pulled out answers with any of these), unless the handle is no serial line at all.
int LineError(DWORD error) {
    switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_HANDLE:
        return ENOTTY;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_SEM_TIMEOUT:
        return ETIMEDOUT;
    default:
        return EIO;
    }
}

int Failed() {
    return LineError(GetLastError());
}

DWORD Limited(std::size_t n) {
    return static_cast<DWORD>(std::min<std::size_t>(n, std::numeric_limits<DWORD>::max()));
}

class Win32Layer final : public CommLayer {
public:
    int Open(const std::string &path, CommHandle &handle) override {
        // Share mode 0: Windows lets one program at a time have a serial port. Overlapped, so that
        // a read or a write can be waited for beside the port's wake and cancelled by it.
        const HANDLE port = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (port == INVALID_HANDLE_VALUE)
            return OpenError(GetLastError());
        // The driver raises DTR at the open; drop it before anything else, as on Linux. A handle
        // that is no serial line refuses, and GetState says so.
        EscapeCommFunction(port, CLRDTR);
        handle.fd = HandleToLong(port);
        SavedLine before{};
        before.line.DCBlength = sizeof before.line;
        if (GetCommState(port, &before.line) && GetCommTimeouts(port, &before.timeouts))
            handle.before = std::make_shared<const SavedLine>(before);
        return 0;
    }

    int GetState(const CommHandle &handle, LineSettings &settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(Native(handle), &dcb))
            return Failed();
        // Windows numbers parities and stop bits as the settings do.
        settings.BaudRate = dcb.BaudRate;
        settings.ByteSize = dcb.ByteSize;
        settings.Parity = dcb.Parity;
        settings.StopBits = dcb.StopBits;
        settings.DtrOff = dcb.fDtrControl == DTR_CONTROL_DISABLE;
        return 0;
    }

    int SetState(const CommHandle &handle, const LineSettings &settings) override {
        if (!CanBeAsked(settings))
            return EINVAL;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(Native(handle), &dcb))
            return Failed();
        dcb.BaudRate = settings.BaudRate;
        dcb.ByteSize = settings.ByteSize;
        dcb.Parity = settings.Parity;
        dcb.StopBits = settings.StopBits;
        // Raw: every byte passes as it is, none is a flow-control character and no error stops
        // the line. Hardware flow control stays as the port had it.
        dcb.fBinary = TRUE;
        dcb.fParity = settings.Parity != kNoParity;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (settings.DtrOff)
            dcb.fDtrControl = DTR_CONTROL_DISABLE;
        if (!SetCommState(Native(handle), &dcb))
            return GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : Failed();
        // A port without modem lines of its own (a virtual one) refuses, as a pseudo-terminal does
        // on Linux; that is no failure.
        if (settings.DtrOff && !EscapeCommFunction(Native(handle), CLRDTR) && Failed() != ENOTTY)
            return Failed();
        return 0;
    }

    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override {
        if (!SetupComm(Native(handle), Limited(sizes.In), Limited(sizes.Out)))
            return Failed();
        handle.queues = sizes;
        return 0;
    }

    int SetTimeouts(CommHandle &handle, const CommTimeouts &t) override {
        // The header's time-outs mean what Windows' own mean, field by field.
        COMMTIMEOUTS timeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                              t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
        if (!SetCommTimeouts(Native(handle), &timeouts))
            return Failed();
        handle.timeouts = t;
        return 0;
    }

    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override {
        DWORD got = 0;
        if (!WaitedRead(Native(handle), buffer, Limited(n), &got, handle.wake)) {
            const int error = Failed();
            DWORD errors = 0;
            ClearCommError(Native(handle), &errors, nullptr);
            // What came before the failure is handed over; the next read fails at once.
            return {got, got == 0 ? error : 0};
        }
        return {got, 0};
    }

    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override {
        DWORD put = 0;
        if (!WaitedWrite(Native(handle), bytes, Limited(n), &put, handle.wake)) {
            const int error = Failed();
            DWORD errors = 0;
            ClearCommError(Native(handle), &errors, nullptr);
            return {put, error};
        }
        return {put, 0};
    }

    int PurgeInput(const CommHandle &handle) override {
        return PurgeComm(Native(handle), PURGE_RXCLEAR | PURGE_RXABORT) ? 0 : Failed();
    }

    int Close(CommHandle &handle) override {
        const HANDLE port = LongToHandle(std::exchange(handle.fd, -1));
        if (port == INVALID_HANDLE_VALUE)
            return 0;
        if (const auto before = std::exchange(handle.before, nullptr)) {
            DCB line = before->line;
            COMMTIMEOUTS timeouts = before->timeouts;
            SetCommState(port, &line);
            SetCommTimeouts(port, &timeouts);
        }
        return CloseHandle(port) ? 0 : Failed();
    }
};

} // namespace

CommLayer &SystemCommLayer() {
    static Win32Layer layer;
    return layer;
}

} // namespace velmor
