#pragma once

#include "serial/LineSettings.h"

#include <chrono>
#include <cstddef>

namespace velmor {

// The device's line: 9600 baud, 8 data bits, no parity, two stop bits, DTR held off. The port
// takes it for every transfer, the simulated device paces its bytes by it, the benchmark measures
// against it, and scripts/uart-test reads it from here.
inline constexpr LineSettings kDeviceLine{
    .BaudRate = 9600, .ByteSize = 8, .Parity = kNoParity, .StopBits = kTwoStopBits, .DtrOff = true};
// Eleven bits: about 1.15 ms.
inline constexpr std::chrono::nanoseconds kByteTime = LineTime(kDeviceLine, 1);

// The port's time-outs. A read of n bytes ends when n bytes have come, when kByteGapTimeout
// passes after a byte without the next, or when TransferTimeout(n) has passed in all; a write
// of n bytes gets TransferTimeout(n). The simulated device reads with the same limits.
inline constexpr std::chrono::milliseconds kByteGapTimeout{15};
inline constexpr std::chrono::milliseconds kTransferTimeoutConstant{250};
inline constexpr std::chrono::milliseconds kTransferTimeoutPerByte{1};

constexpr std::chrono::milliseconds TransferTimeout(std::size_t bytes) {
    return kTransferTimeoutConstant + kTransferTimeoutPerByte * static_cast<long long>(bytes);
}

// A device that has sent nothing for this long is more than pausing between items (the longest
// pause of a sending side is about a second): the window says that it waits for the device, and a
// trace notes the silence.
inline constexpr std::chrono::seconds kSilenceNotice{3};

} // namespace velmor
