#include "platform/Utf16.h"
#include "serial/CommLayer.h"
#include "serial/Win32CommCalls.h"
#include "serial/Win32CommLine.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace velmor {

struct SavedLine {
    DCB line;
    COMMTIMEOUTS timeouts;
    // Windows reports line errors as flags that each look clears, so the layer keeps the count.
    mutable LineErrorCounts lineErrors;
};

namespace {

using std::chrono::milliseconds;

HANDLE Native(const CommHandle &handle) {
    return LongToHandle(handle.fd);
}

DWORD Limited(std::size_t n) {
    return static_cast<DWORD>(std::min<std::size_t>(n, std::numeric_limits<DWORD>::max()));
}

// The time the line takes for that many bytes at the speed of the DCB.
milliseconds LineTimeOf(const DCB &dcb, DWORD bytes) {
    LineSettings line;
    line.BaudRate = std::max<DWORD>(dcb.BaudRate, kLineSpeeds.front());
    line.ByteSize = dcb.ByteSize;
    line.Parity = dcb.Parity;
    line.StopBits = dcb.StopBits;
    return milliseconds(1) + std::chrono::duration_cast<milliseconds>(LineTime(line, bytes));
}

class Win32Layer final : public CommLayer {
public:
    explicit Win32Layer(const Win32CommCalls &calls) : calls_(calls) {}

    int Open(const std::string &path, CommHandle &handle) override {
        // Share mode 0: Windows lets one program at a time have a serial port.
        const HANDLE port = calls_.CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (port == INVALID_HANDLE_VALUE)
            return OpenError(GetLastError());
        // The driver raises DTR at the open; drop it before anything else, as on Linux. A handle
        // that is no serial line refuses, and GetState says so.
        calls_.EscapeCommFunction(port, CLRDTR);
        handle.fd = HandleToLong(port);
        SavedLine before{};
        before.line.DCBlength = sizeof before.line;
        if (calls_.GetCommState(port, &before.line) && calls_.GetCommTimeouts(port, &before.timeouts))
            handle.before = std::make_shared<const SavedLine>(before);
        return 0;
    }

    int GetState(const CommHandle &handle, LineSettings &settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!calls_.GetCommState(Native(handle), &dcb))
            return SetUpError(GetLastError());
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
        if (!calls_.GetCommState(Native(handle), &dcb))
            return SetUpError(GetLastError());
        SetWholeLine(dcb, settings);
        if (!calls_.SetCommState(Native(handle), &dcb))
            return SetUpError(GetLastError());
        // A port without modem lines of its own (a virtual one) refuses, as a pseudo-terminal does
        // on Linux; that is no failure.
        if (settings.DtrOff && !calls_.EscapeCommFunction(Native(handle), CLRDTR)) {
            const int error = SetUpError(GetLastError());
            if (error != ENOTTY)
                return error;
        }
        return 0;
    }

    // The sizes are a recommendation to the driver, and some virtual drivers refuse any: the line
    // works with the driver's own queues all the same.
    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override {
        calls_.SetupComm(Native(handle), Limited(sizes.In), Limited(sizes.Out));
        handle.queues = sizes;
        return 0;
    }

    int SetTimeouts(CommHandle &handle, const CommTimeouts &t) override {
        // The header's time-outs mean what Windows' own mean, field by field.
        COMMTIMEOUTS timeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                              t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
        if (!calls_.SetCommTimeouts(Native(handle), &timeouts))
            return SetUpError(GetLastError());
        handle.timeouts = t;
        return 0;
    }

    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override {
        DWORD got = 0;
        const bool read = calls_.ReadFile(Native(handle), buffer, Limited(n), &got, nullptr);
        const DWORD readError = read ? 0 : GetLastError();
        const bool gone = !LookAtLine(handle, got == 0);
        // What came before a failure is handed over; the next read fails at once.
        if (got > 0)
            return {got, 0};
        if (!read)
            return {0, InUseError(readError)};
        return {0, gone ? EIO : 0};
    }

    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override {
        DWORD put = 0;
        if (!calls_.WriteFile(Native(handle), bytes, Limited(n), &put, nullptr)) {
            const int error = InUseError(GetLastError());
            LookAtLine(handle, false);
            return {put, error};
        }
        return {put, 0};
    }

    int PurgeInput(const CommHandle &handle) override {
        return calls_.PurgeComm(Native(handle), PURGE_RXCLEAR | PURGE_RXABORT) ? 0
                                                                               : SetUpError(GetLastError());
    }

    int GetLineErrors(const CommHandle &handle, LineErrorCounts &counts) override {
        if (!handle.before)
            return ENOTTY;
        counts = handle.before->lineErrors;
        return 0;
    }

    int Close(CommHandle &handle) override {
        const HANDLE port = LongToHandle(std::exchange(handle.fd, -1));
        if (port == INVALID_HANDLE_VALUE)
            return 0;
        if (const auto before = std::exchange(handle.before, nullptr)) {
            DCB now{};
            now.DCBlength = sizeof now;
            if (calls_.GetCommState(port, &now))
                WaitForOutputToLeave(port, now);
            DCB line = LineToPutBack(before->line);
            COMMTIMEOUTS timeouts = before->timeouts;
            calls_.SetCommState(port, &line);
            calls_.SetCommTimeouts(port, &timeouts);
        }
        return calls_.CloseHandle(port) ? 0 : SetUpError(GetLastError());
    }

private:
    // Takes the line errors the driver has flagged since the last look and, on a silent line, asks
    // whether the port is still there: some drivers whose adapter was pulled out go on returning
    // empty reads without an error. False when the port is gone.
    bool LookAtLine(const CommHandle &handle, bool silent) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!calls_.ClearCommError(Native(handle), &errors, &status))
            return !MeansGone(GetLastError());
        if (handle.before)
            CountLineErrors(errors, handle.before->lineErrors);
        DWORD lines = 0;
        return !silent || calls_.GetCommModemStatus(Native(handle), &lines) || !MeansGone(GetLastError());
    }

    // Bytes still queued would go out under the settings put back and be cut by the close: give
    // them the time the line needs for them, and no more, since a held line never drains.
    void WaitForOutputToLeave(HANDLE port, const DCB &line) {
        DWORD queued = Queued(port);
        if (queued == 0)
            return;
        const auto deadline =
            std::chrono::steady_clock::now() + 2 * LineTimeOf(line, queued) + milliseconds(100);
        while (queued > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                LineTimeOf(line, queued), deadline - std::chrono::steady_clock::now()));
            queued = Queued(port);
        }
    }

    DWORD Queued(HANDLE port) {
        DWORD errors = 0;
        COMSTAT status{};
        return calls_.ClearCommError(port, &errors, &status) ? status.cbOutQue : 0;
    }

    Win32CommCalls calls_;
};

} // namespace

std::unique_ptr<CommLayer> MakeWin32CommLayer(const Win32CommCalls &calls) {
    return std::make_unique<Win32Layer>(calls);
}

CommLayer &SystemCommLayer() {
    static Win32Layer layer{Win32CommCalls{}};
    return layer;
}

} // namespace velmor
