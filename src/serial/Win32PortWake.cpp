#include "serial/PortWake.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace velmor {

PortWake::PortWake() : native_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
    if (native_ == 0)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
}

PortWake::~PortWake() {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
}

// Manual reset, and never reset: every later wait ends at once.
void PortWake::Wake() noexcept {
    woken_.store(true, std::memory_order_release);
    SetEvent(reinterpret_cast<HANDLE>(native_));
}

bool PortWake::Sleep(std::chrono::milliseconds time) const {
    if (Woken())
        return false;
    const auto ms = static_cast<DWORD>(std::max<long long>(time.count(), 0));
    return WaitForSingleObject(reinterpret_cast<HANDLE>(native_), ms) == WAIT_TIMEOUT;
}

} // namespace velmor
