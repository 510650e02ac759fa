#pragma once

#include "serial/CommLayer.h"
#include "serial/ECommError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// One serial port: its name and line settings, opened with fixed queue sizes and time-outs.
// Every failure is thrown as ECommError. Used by one thread at a time.
class TCommPort {
public:
    // Closed, "COM2", with the defaults of LineSettings.
    TCommPort();
    // For tests that need a call of the system to fail.
    explicit TCommPort(CommLayer &layer);
    // Closes an open port; a failure to close is swallowed.
    ~TCommPort();
    TCommPort(const TCommPort &) = delete;
    TCommPort &operator=(const TCommPort &) = delete;

    // The name is the device path that Open opens as it stands; a person's choice of port becomes
    // one through ResolvePort.
    void SetPortName(const std::string &name);
    bool IsOpen() const { return open_; }

    // Does nothing on an open port.
    void Open();
    // Puts the line's settings back as they were before the open. Does nothing on a closed
    // port; a port whose close failed stays marked open.
    void Close();
    // The same, telling the layer why first (a trace records it).
    void Close(CloseReason why);

    // On an open port each setter takes effect at once and, if the port refuses, keeps the old
    // value; on a closed port it only stores the value for the next Open.
    void SetBaud(std::uint32_t baud);
    void SetDataBits(std::uint8_t bits);
    void SetParity(std::uint8_t parity);     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    void SetStopBits(std::uint8_t stopBits); // 0 one, 2 two

    // Writes the text up to its terminating zero and returns nonzero: the original's interface,
    // which the tests keep to; the stream sends through the overload below.
    int Send(const char *text);
    // Writes the bytes, zero bytes among them. A write that runs out of time (TransferTimeout,
    // DeviceLine.h) with bytes unsent fails with ETIMEDOUT, as does a device that has gone with its
    // own error.
    void Send(std::string_view bytes);
    // Reads up to n bytes and returns k, the count that came before n were there, kByteGapTimeout
    // passed after a byte without the next, or TransferTimeout(n) passed in all (DeviceLine.h).
    // When k < n, buffer[k] is set to zero, so n bytes of room suffice. A device that has gone
    // fails the read instead of returning 0, once the bytes that came before are handed over.
    std::size_t Receive(char *buffer, std::size_t n);
    // The same, but waiting at most `within` (at least 1 ms) for the first byte.
    std::size_t Receive(char *buffer, std::size_t n, std::chrono::milliseconds within);
    // A moment just before the port was last opened.
    std::chrono::steady_clock::time_point OpenedAt() const { return openedAt_; }

    // Throws away what has arrived and was not read: the tail of an earlier stream. A failure is
    // a failed read.
    void PurgeInput();

    // Framing, overrun and parity errors since the open, where the driver counts them; none where
    // it does not (a pseudo-terminal).
    LineErrorCounts LineErrors();

    // Throw NotOpen and RenameWhileOpen.
    void RequireOpen();
    void RequireClosed();

    // Opens the device at the path given on kDeviceLine, the device's line.
    void OpenDevice(const std::string &devicePath);

private:
    void SetDeviceLine();
    template <class Field> void ChangeSetting(Field LineSettings::*field, Field value, CommErrorCode code);

    CommLayer *layer_;
    bool open_ = false;
    std::string portName_ = "COM2";
    LineSettings settings_;
    CommHandle handle_;
    std::chrono::steady_clock::time_point openedAt_;
};

} // namespace velmor
