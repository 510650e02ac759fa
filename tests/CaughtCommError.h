#pragma once

#include "serial/ECommError.h"

#include <optional>
#include <ostream>

// The ECommError that the call throws, if any.
template <class Call> std::optional<velmor::ECommError> CaughtCommError(Call &&call) {
    try {
        call();
    } catch (const velmor::ECommError &error) {
        return error;
    }
    return std::nullopt;
}

namespace velmor {
// A failed comparison shows the code's number rather than its raw byte.
inline void PrintTo(CommErrorCode code, std::ostream *out) {
    *out << static_cast<unsigned>(code);
}
} // namespace velmor
