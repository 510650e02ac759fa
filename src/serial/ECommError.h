#pragma once

#include <cstdint>
#include <stdexcept>

namespace velmor {

// What failed in a serial port; values 0, 2, 12 and 13 are never raised.
enum class CommErrorCode : std::uint8_t {
    BaudRejected = 1,
    StopBitsRejected = 3,
    ParityRejected = 4,
    DataBitsRejected = 5,
    RenameWhileOpen = 6,
    NotOpen = 7,
    OpenFailed = 8,
    WriteFailed = 9,
    ReadFailed = 10,
    CloseFailed = 11,
    GetStateFailed = 14,
    SetStateFailed = 15,
    QueueSizeFailed = 16,
    TimeoutsFailed = 17,
};

// Every failure of a port, thrown by value by TCommPort: the errno integers that the system
// layer (CommLayer) returns end here. Code's 8-bit value is the number a user is shown. SystemError is the
// errno value of the failed call, ETIMEDOUT for a write that ran out of time with bytes unsent, or 0 where no
// system call failed (a port used in the wrong state). The transfers turn it into the user's words with
// DescribeCommError; what() is a short text for logs and for a catch of std::exception.
struct ECommError : std::runtime_error {
    ECommError(CommErrorCode code, int systemError);

    CommErrorCode Code;
    std::uint32_t SystemError;
};

} // namespace velmor
