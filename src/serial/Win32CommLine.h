#pragma once

#include "serial/CommLayer.h"
#include "serial/LineSettings.h"

#include <windows.h>

namespace velmor {

// The whole DCB for the settings: raw, no flow control of either kind, limits that every driver
// takes. A field left as another program set it is a field that can stop the line.
void SetWholeLine(DCB &dcb, const LineSettings &settings);

// The line as it was before the open, to be put back at the close, but with DTR held off: the
// device is to see DTR off throughout, and the driver would keep an enabled DTR for the next open.
DCB LineToPutBack(const DCB &saved);

// Windows' errors as the errno values whose words a Linux user reads for the same fault.
int OpenError(DWORD error);
// For the calls that set the line up: a handle that is no serial line refuses them.
int SetUpError(DWORD error);
// For a read, a write or a look at the port once it is in use: a driver whose device has gone
// answers with any of several errors, and all of them mean that.
int InUseError(DWORD error);
// Whether a look at a silent port (GetCommModemStatus, ClearCommError) failed because the device
// or its adapter is gone, rather than because the driver has no modem lines to show.
bool MeansGone(DWORD error);

// Adds what ClearCommError reported.
void CountLineErrors(DWORD errors, LineErrorCounts &counts);

} // namespace velmor
