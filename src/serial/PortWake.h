#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace velmor {

// What ends a port's waits before their time: once Wake has been called, from any thread, the
// port's wait under way (a read, a write, a pause) ends at once, and so does every later one.
// Linux: an eventfd that poll() watches beside the port. Windows: a manual-reset event that the
// port's overlapped reads and writes are waited for beside; a woken one is cancelled.
class PortWake {
public:
    // Throws std::system_error when the system has no descriptor or event left to give.
    PortWake();
    ~PortWake();
    PortWake(const PortWake &) = delete;
    PortWake &operator=(const PortWake &) = delete;

    // Safe from any thread, and from a signal handler on Linux.
    void Wake() noexcept;
    bool Woken() const noexcept { return woken_.load(std::memory_order_acquire); }
    // Waits for the time to pass; false when Wake ended the wait, or had been called before.
    bool Sleep(std::chrono::milliseconds time) const;
    // What the system layer waits on beside the port: the eventfd, or the event's handle.
    std::intptr_t Native() const { return native_; }

private:
    std::atomic<bool> woken_{false};
    std::intptr_t native_;
};

// A wait of the port that Wake ended: the transfer was asked to stop. No failure of the port.
class PortWoken : public std::runtime_error {
public:
    PortWoken() : std::runtime_error("the port's wait was ended on request") {}
};

} // namespace velmor
