#pragma once

#include "serial/LineSettings.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmor {

// Milliseconds. A read of n bytes ends when n bytes have come, when ReadIntervalTimeout passes
// after a byte without the next, or when ReadTotalTimeoutConstant + n * ReadTotalTimeoutMultiplier
// has passed; a write of n bytes gets WriteTotalTimeoutConstant + n * WriteTotalTimeoutMultiplier.
// A zero interval, or a zero total, is no limit.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// Requested driver queue sizes in bytes. Linux sizes its own tty buffers and has no call to ask
// for others, so the layer only keeps them with the handle.
struct QueueSizes {
    std::size_t In = 0;
    std::size_t Out = 0;
};

// The line as the layer found it at the open; each platform's layer defines it.
struct SavedLine;

// One open port of the layer.
struct CommHandle {
    // A file descriptor; on Windows the handle's value, which always fits in 32 bits.
    int fd = -1;
    QueueSizes queues;
    CommTimeouts timeouts;
    // The line as it was before the open, put back at the close; none for a path that is no
    // serial line.
    std::shared_ptr<const SavedLine> before;
};

// Why a port was closed, for a layer that records it.
enum class CloseReason { Done, Cancelled, TimedOut, Failed };

// Bytes that reached the driver garbled or were lost there, counted since the open.
struct LineErrorCounts {
    std::uint64_t framing = 0;
    std::uint64_t overrun = 0; // the UART's or the driver's queue
    std::uint64_t parity = 0;
    bool Any() const { return framing + overrun + parity > 0; }
    friend bool operator==(const LineErrorCounts &, const LineErrorCounts &) = default;
};

struct CommTransfer {
    std::size_t count = 0;
    int error = 0;
};

// The calls a port object makes on the system. Each returns 0 or the errno value of what failed,
// so that no clean-up in between can overwrite it; TCommPort turns a nonzero value into an
// ECommError. Tests put a layer of their own under a port to make single calls fail.
class CommLayer {
public:
    virtual ~CommLayer() = default;

    // Opens the device for exclusive use with DTR off, fills handle.fd and keeps the line's
    // settings.
    virtual int Open(const std::string &path, CommHandle &handle) = 0;
    virtual int GetState(const CommHandle &handle, LineSettings &settings) = 0;
    // Puts the line into raw mode with the given settings; a setting the port cannot take is
    // refused with EINVAL and leaves the line as it was.
    virtual int SetState(const CommHandle &handle, const LineSettings &settings) = 0;
    // Called before SetState. Windows takes the sizes as advice, and a driver may refuse them.
    virtual int SetQueueSizes(CommHandle &handle, QueueSizes sizes) = 0;
    virtual int SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) = 0;
    // Both follow the handle's time-outs. A read that finds the device gone fails with EIO once
    // the bytes that came before are delivered; a write that runs out of time returns the count
    // it wrote.
    virtual CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) = 0;
    virtual CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) = 0;
    // Throws away what the line has received and nobody has read yet.
    virtual int PurgeInput(const CommHandle &handle) = 0;
    // Lets what is queued for sending leave, puts back the line's settings from before the open
    // (DTR stays off where the system keeps it: Windows), then closes. Leaves handle.fd at -1
    // even on failure: Linux frees the descriptor either way, and closing it again could close
    // one that another thread has opened since.
    virtual int Close(CommHandle &handle) = 0;
    // What the driver has counted since the open; ENOTTY from a line that keeps no count (a
    // pseudo-terminal, or a layer of a test).
    virtual int GetLineErrors(const CommHandle & /*handle*/, LineErrorCounts & /*counts*/) { return ENOTTY; }
    // Told just before a Close that has a known reason; only a layer that records it cares.
    virtual void Closing(const CommHandle & /*handle*/, CloseReason /*why*/) {}
};

// The layer on the system's own calls: POSIX termios, poll(), flock() and ioctl() on Linux, the
// Win32 communications functions on Windows. It keeps no state of its own.
CommLayer &SystemCommLayer();
// The same on Linux, by the name that the tests of the POSIX calls use.
CommLayer &PosixCommLayer();

} // namespace velmor
