#pragma once

#include "serial/ECommError.h"

#include <optional>

// The ECommError that the call throws, if any.
template <class Call> std::optional<velmor::ECommError> CaughtCommError(Call &&call) {
    try {
        call();
    } catch (const velmor::ECommError &error) {
        return error;
    }
    return std::nullopt;
}

inline std::uint8_t CodeOf(velmor::CommErrorCode code) {
    return static_cast<std::uint8_t>(code);
}
