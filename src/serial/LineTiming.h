#pragma once

#include <chrono>
#include <cstddef>

namespace velmor {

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

// The device's line: 9600 baud with a start bit, 8 data bits and two stop bits, so 11 bits per
// byte. The simulated device paces its bytes by this, and the benchmark measures against it.
inline constexpr int kLineBaud = 9600;
inline constexpr int kLineBitsPerByte = 11;
inline constexpr auto kByteTime = std::chrono::nanoseconds(kLineBitsPerByte * 1'000'000'000LL / kLineBaud);

} // namespace velmor
