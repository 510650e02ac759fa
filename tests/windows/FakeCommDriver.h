#pragma once

#include "serial/Win32CommCalls.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A serial driver as the Win32 calls show it, in place of the system's: it keeps the port's DCB
// between opens as Windows does, records what the port layer asks of it, and fails on request as
// drivers do when their adapter is pulled out. One at a time: the calls are plain functions.
class FakeCommDriver {
public:
    using Clock = std::chrono::steady_clock;

    // The port as an earlier program left it.
    DCB line{};
    COMMTIMEOUTS timeouts{};
    // The device's bytes, delivered from the second read on: the first finds a quiet line.
    std::string stream;
    // From this moment on the adapter is gone: reads fail with readError, or return nothing
    // while GetCommModemStatus and ClearCommError fail with lookError.
    Clock::time_point goneAt = Clock::time_point::max();
    DWORD readError = 0;
    DWORD lookError = 0;
    // A driver without modem lines (a virtual port) fails GetCommModemStatus so.
    DWORD modemStatusError = 0;
    // Bytes one read brings at most: a line at 9600 baud hands over a few at a time.
    std::size_t readChunk = SIZE_MAX;
    // Flags for the ClearCommError calls that follow the reads with data, one each.
    std::deque<DWORD> lineErrors;
    // What ClearCommError reports queued for sending, one value a call; empty: nothing.
    std::deque<DWORD> outQueue;
    bool setupCommFails = false;

    // Each call by name, with what it was given where that matters: "SetCommState",
    // "EscapeCommFunction CLRDTR", "SetupComm"...
    std::vector<std::string> calls;
    // Every DCB given to SetCommState, in order.
    std::vector<DCB> statesSet;

    FakeCommDriver() {
        line.DCBlength = sizeof line;
        current = this;
    }
    ~FakeCommDriver() { current = nullptr; }
    FakeCommDriver(const FakeCommDriver &) = delete;
    FakeCommDriver &operator=(const FakeCommDriver &) = delete;

    static velmor::Win32CommCalls Calls() {
        velmor::Win32CommCalls c;
        c.CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE {
            return Note("CreateFileW"), kHandle;
        };
        c.CloseHandle = [](HANDLE) -> BOOL { return Note("CloseHandle"), TRUE; };
        c.GetCommState = [](HANDLE, LPDCB dcb) -> BOOL {
            return Note("GetCommState"), *dcb = current->line, TRUE;
        };
        c.SetCommState = [](HANDLE, LPDCB dcb) -> BOOL {
            Note("SetCommState");
            current->statesSet.push_back(*dcb);
            current->line = *dcb;
            return TRUE;
        };
        c.SetupComm = [](HANDLE, DWORD, DWORD) -> BOOL {
            Note("SetupComm");
            return current->setupCommFails ? Fail(ERROR_INVALID_PARAMETER) : TRUE;
        };
        c.GetCommTimeouts = [](HANDLE, LPCOMMTIMEOUTS t) -> BOOL { return *t = current->timeouts, TRUE; };
        c.SetCommTimeouts = [](HANDLE, LPCOMMTIMEOUTS t) -> BOOL { return current->timeouts = *t, TRUE; };
        c.EscapeCommFunction = [](HANDLE, DWORD what) -> BOOL {
            Note(what == CLRDTR ? "EscapeCommFunction CLRDTR" : "EscapeCommFunction " + std::to_string(what));
            return TRUE;
        };
        c.ReadFile = &Read;
        c.WriteFile = [](HANDLE, LPCVOID, DWORD n, LPDWORD put, LPOVERLAPPED) -> BOOL {
            return *put = n, TRUE;
        };
        c.PurgeComm = [](HANDLE, DWORD) -> BOOL { return TRUE; };
        c.ClearCommError = &ClearErrors;
        c.GetCommModemStatus = [](HANDLE, LPDWORD lines) -> BOOL {
            *lines = 0;
            if (current->Gone() && current->lookError)
                return Fail(current->lookError);
            return current->modemStatusError ? Fail(current->modemStatusError) : TRUE;
        };
        return c;
    }

    std::size_t CountOf(const std::string &call) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

private:
    static inline FakeCommDriver *current = nullptr;
    static inline const HANDLE kHandle = reinterpret_cast<HANDLE>(0x70);

    bool Gone() const { return Clock::now() >= goneAt; }

    static void Note(const std::string &call) {
        std::lock_guard lock(current->mutex_);
        current->calls.push_back(call);
    }
    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }

    // With the port's time-outs a read of nothing takes its while; a shorter one keeps tests fast.
    static BOOL WINAPI Read(HANDLE, LPVOID buffer, DWORD n, LPDWORD got, LPOVERLAPPED) {
        FakeCommDriver &d = *current;
        *got = 0;
        if (d.Gone() && d.readError)
            return Fail(d.readError);
        const std::size_t k =
            d.heard_ && !d.Gone() ? std::min({std::size_t{n}, d.readChunk, d.stream.size() - d.at_}) : 0;
        d.heard_ = true;
        std::memcpy(buffer, d.stream.data() + d.at_, k);
        d.at_ += k;
        *got = static_cast<DWORD>(k);
        d.lastReadBrought_ = k > 0;
        if (k == 0)
            Sleep(20);
        return TRUE;
    }

    static BOOL WINAPI ClearErrors(HANDLE, LPDWORD errors, LPCOMSTAT status) {
        FakeCommDriver &d = *current;
        *errors = 0;
        *status = COMSTAT{};
        if (d.Gone() && d.lookError)
            return Fail(d.lookError);
        if (d.lastReadBrought_ && !d.lineErrors.empty()) {
            *errors = d.lineErrors.front();
            d.lineErrors.pop_front();
        }
        d.lastReadBrought_ = false;
        if (!d.outQueue.empty()) {
            status->cbOutQue = d.outQueue.front();
            d.outQueue.pop_front();
        }
        return TRUE;
    }

    mutable std::mutex mutex_;
    std::size_t at_ = 0;
    bool heard_ = false;
    bool lastReadBrought_ = false;
};
