#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velmor {

// Parity codes of the line settings.
inline constexpr std::uint8_t kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3,
                              kSpaceParity = 4;
// Stop-bit codes; 1 stands for one and a half, which termios cannot express.
inline constexpr std::uint8_t kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2;

// The settings a port object chooses for its line. Whatever it sets, the line is raw with no flow
// control of either kind; everything else (HUPCL, RTS...) stays as the port has it.
struct LineSettings {
    std::uint32_t BaudRate = 9600;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = kNoParity;
    std::uint8_t StopBits = kOneStopBit;
    bool DtrOff = false;
};

// The speeds a port can be set to: those Linux has names for, and Windows takes the same.
inline constexpr std::array<std::uint32_t, 30> kLineSpeeds{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

// Whether the settings can be asked of a port on every system, so that both refuse the same; a
// port may still refuse what it cannot do.
constexpr bool CanBeAsked(const LineSettings &s) {
    return std::find(kLineSpeeds.begin(), kLineSpeeds.end(), s.BaudRate) != kLineSpeeds.end() &&
           s.ByteSize >= 5 && s.ByteSize <= 8 && s.Parity <= kSpaceParity &&
           (s.StopBits == kOneStopBit || s.StopBits == kTwoStopBits);
}

// The bits a byte takes on the line: a start bit, the data bits, a parity bit if any and the
// stop bits.
constexpr int BitsPerByte(const LineSettings &s) {
    return 1 + s.ByteSize + (s.Parity != kNoParity ? 1 : 0) + (s.StopBits == kOneStopBit ? 1 : 2);
}

// How long the line takes to carry that many bytes.
constexpr std::chrono::nanoseconds LineTime(const LineSettings &s, std::size_t bytes) {
    return std::chrono::nanoseconds(BitsPerByte(s) * 1'000'000'000LL * static_cast<long long>(bytes) /
                                    std::max<std::uint32_t>(s.BaudRate, 1));
}

} // namespace velmor
