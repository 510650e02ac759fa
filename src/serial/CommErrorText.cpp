#include "serial/CommErrorText.h"

#include "serial/PortAccess.h"

#include <cerrno>
#include <system_error>

namespace velmor {

std::string DescribeCommError(const ECommError &error, const std::string &devicePath, bool heldByThisProgram,
                              const std::string &shownName) {
    const int system = static_cast<int>(error.SystemError);
    const CommErrorCode code = error.Code;
    const bool opening = code == CommErrorCode::OpenFailed;
    const std::string &portPath = shownName.empty() ? devicePath : shownName;
    if (system == EACCES || system == EPERM)
        return PermissionAdvice(portPath, ReadPortOwnership(devicePath));
    if (opening && (system == ENOENT || system == ENODEV || system == ENXIO))
        return "There is no serial port at " + portPath + ". Check that the device or adapter is plugged in.";
    // A file or a folder named by mistake opens, or nearly, and then has no line to set.
    if ((opening && system == EISDIR) ||
        ((code == CommErrorCode::GetStateFailed || code == CommErrorCode::SetStateFailed) &&
         system == ENOTTY))
        return portPath + " is not a serial port.";
    if (opening && (system == EAGAIN || system == EWOULDBLOCK || system == EBUSY))
        return "The port " + portPath +
               (heldByThisProgram ? " is in use by this program's own transfer, which is still running."
                                  : " is in use by another program.");
    if (code == CommErrorCode::WriteFailed && system == ETIMEDOUT)
        return "The device on " + portPath + " stopped taking data.";
    // A write expects no answer, so a device gone during an upload has not stopped answering.
    if (code == CommErrorCode::WriteFailed && (system == EIO || system == ENODEV || system == ENXIO))
        return "The device on " + portPath + " went away: it was unplugged or closed.";
    if (code == CommErrorCode::ReadFailed && (system == EIO || system == ENODEV || system == ENXIO))
        return "The device on " + portPath + " stopped answering: it was unplugged or hung up.";
    if (code == CommErrorCode::NotOpen)
        return "The port " + portPath + " is not open.";
    if (code == CommErrorCode::RenameWhileOpen)
        return "The port " + portPath + " is open and cannot be changed.";
    if (system != 0)
        return "The port " + portPath + " failed: " + std::generic_category().message(system) + ".";
    return "The port " + portPath + " failed (code " + std::to_string(static_cast<unsigned>(code)) + ").";
}

} // namespace velmor
