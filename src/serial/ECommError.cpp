#include "serial/ECommError.h"

#include <string>
#include <system_error>

namespace velmor {

namespace {

const char *WhatFailed(CommErrorCode code) {
    switch (code) {
    case CommErrorCode::BaudRejected:
        return "speed refused";
    case CommErrorCode::StopBitsRejected:
        return "stop bits refused";
    case CommErrorCode::ParityRejected:
        return "parity refused";
    case CommErrorCode::DataBitsRejected:
        return "data bits refused";
    case CommErrorCode::RenameWhileOpen:
        return "cannot be renamed while open";
    case CommErrorCode::NotOpen:
        return "not open";
    case CommErrorCode::OpenFailed:
        return "cannot open";
    case CommErrorCode::WriteFailed:
        return "cannot write";
    case CommErrorCode::ReadFailed:
        return "cannot read";
    case CommErrorCode::CloseFailed:
        return "cannot close";
    case CommErrorCode::GetStateFailed:
        return "cannot read the line settings";
    case CommErrorCode::SetStateFailed:
        return "cannot set the line settings";
    case CommErrorCode::QueueSizeFailed:
        return "cannot set the queue sizes";
    case CommErrorCode::TimeoutsFailed:
        return "cannot set the time-outs";
    }
    return "failed";
}

std::string What(CommErrorCode code, int systemError) {
    std::string text = std::string("serial port: ") + WhatFailed(code);
    if (systemError != 0)
        text += ": " + std::generic_category().message(systemError);
    return text;
}

} // namespace

ECommError::ECommError(CommErrorCode code, int systemError)
    : std::runtime_error(What(code, systemError)), Code(code),
      SystemError(static_cast<std::uint32_t>(systemError)) {}

} // namespace velmor
