#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor {

// A choice of port that leads to no device. what() says so in the user's words and names where
// the text came from: "--port takes ..." or "VELMOR_COM1 takes ...".
struct BadPortChoice : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The device path that a person's choice of port stands for, the one place where a choice becomes
// a device; below it only device paths travel.
//   COM1, COM2      in any case: $VELMOR_COM1 / $VELMOR_COM2 read by the rules below, else
//                   /dev/ttyS0 / /dev/ttyS1
//   "/..."          that path as it stands
//   ttyUSB0         a port's kernel name: /dev/ttyUSB0, plugged in or not, so that a missing
//                   adapter is reported by the path the user looks for
//   usb-FTDI_...    the name of a listed port's link in /dev/serial/by-id: that link
// On Windows: COMn in any case is \\.\COMn, and \\.\ and \\?\ paths stand as they are.
// Anything else, a relative path among it, names no port and is refused, so that nothing goes to
// a device the person did not name. choiceName ("--port") is how the refusal names the choice.
std::string ResolvePort(const std::string &choice, std::string_view choiceName = "the port");

// How a choice is named to the person: a COM name in capitals (com2 is COM2; on Windows \\.\COM3
// is COM3), anything else as given.
std::string PortChoiceName(const std::string &choice);

// How every message names the port: as the person chose it, with the device behind it when the
// two differ. Linux: "COM1 (/dev/ttyUSB0)", "ttyUSB0 (/dev/ttyUSB0)", "/dev/ttyUSB0". Windows
// names its ports itself: "COM3" for \\.\COM3, whatever case it was typed in.
std::string ShownPortName(const std::string &choice, const std::string &devicePath);

} // namespace velmor
