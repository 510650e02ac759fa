#pragma once

#include "serial/CommLayer.h"

#include <windows.h>

#include <memory>

namespace velmor {

// The Win32 calls under the port layer, one pointer each. Wine keeps no settings between programs,
// has no modem lines on a pseudo-terminal and never loses an adapter, so the tests put a recording
// stand-in here to see what the layer asks of a real driver.
struct Win32CommCalls {
    decltype(&::CreateFileW) CreateFileW = ::CreateFileW;
    decltype(&::CloseHandle) CloseHandle = ::CloseHandle;
    decltype(&::GetCommState) GetCommState = ::GetCommState;
    decltype(&::SetCommState) SetCommState = ::SetCommState;
    decltype(&::SetupComm) SetupComm = ::SetupComm;
    decltype(&::GetCommTimeouts) GetCommTimeouts = ::GetCommTimeouts;
    decltype(&::SetCommTimeouts) SetCommTimeouts = ::SetCommTimeouts;
    decltype(&::EscapeCommFunction) EscapeCommFunction = ::EscapeCommFunction;
    decltype(&::ReadFile) ReadFile = ::ReadFile;
    decltype(&::WriteFile) WriteFile = ::WriteFile;
    decltype(&::PurgeComm) PurgeComm = ::PurgeComm;
    decltype(&::ClearCommError) ClearCommError = ::ClearCommError;
    decltype(&::GetCommModemStatus) GetCommModemStatus = ::GetCommModemStatus;
};

// The port layer on these calls; SystemCommLayer() is the one on the system's own.
std::unique_ptr<CommLayer> MakeWin32CommLayer(const Win32CommCalls &calls);

} // namespace velmor
