#include "serial/Win32CommLine.h"

#include <cerrno>

namespace velmor {

namespace {

// Flow-control limits well inside any driver's input queue; some drivers keep limits beyond it
// from an earlier program and then refuse the whole DCB.
constexpr WORD kXonLimit = 2048, kXoffLimit = 512;
constexpr char kXon = 0x11, kXoff = 0x13;

} // namespace

void SetWholeLine(DCB &dcb, const LineSettings &settings) {
    dcb.DCBlength = sizeof dcb;
    // Windows numbers parities and stop bits as the settings do.
    dcb.BaudRate = settings.BaudRate;
    dcb.ByteSize = settings.ByteSize;
    dcb.Parity = settings.Parity;
    dcb.StopBits = settings.StopBits;
    // Raw: every byte passes as it is and no error stops the line.
    dcb.fBinary = TRUE;
    dcb.fParity = settings.Parity != kNoParity;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // No flow control: the device has no handshake and paces itself by time. DSR sensitivity
    // would throw away every byte while DSR is low, as it is on a three-wire cable.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    // RTS keeps the level the port had, unless the driver was left to drive it.
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (settings.DtrOff)
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.XonLim = kXonLimit;
    dcb.XoffLim = kXoffLimit;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
}

DCB LineToPutBack(const DCB &saved) {
    DCB line = saved;
    line.fDtrControl = DTR_CONTROL_DISABLE;
    return line;
}

// A port that another program holds is refused with "access denied" at the open: Windows has no
// permissions on serial ports that would make it mean anything else there.
int OpenError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_DIRECTORY:
        return EISDIR;
    default:
        return EIO;
    }
}

int SetUpError(DWORD error) {
    switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_HANDLE:
        return ENOTTY;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

int InUseError(DWORD error) {
    return error == ERROR_SEM_TIMEOUT || error == ERROR_COUNTER_TIMEOUT ? ETIMEDOUT : EIO;
}

bool MeansGone(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_COMMAND:
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return true;
    default:
        return false;
    }
}

void CountLineErrors(DWORD errors, LineErrorCounts &counts) {
    counts.framing += (errors & CE_FRAME) ? 1 : 0;
    counts.overrun += (errors & (CE_OVERRUN | CE_RXOVER)) ? 1 : 0;
    counts.parity += (errors & CE_RXPARITY) ? 1 : 0;
}

} // namespace velmor
