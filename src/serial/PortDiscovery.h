#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// What can be told of a port without opening it. InUse rests on a lock or on a process of this
// user holding it; the open files of other users' processes cannot be seen, so without root a
// port that none of these holds is only usable unless another user's program holds it.
enum class PortState { Usable, PermissionDenied, InUse, UsableUnlessHeldByOthers };

// One serial port found on the machine.
struct SerialPortInfo {
    std::string devicePath;   // as programs open it: /dev/ttyUSB0
    std::string byIdPath;     // its stable name, /dev/serial/by-id/..., or empty
    std::string manufacturer; // the USB device's own strings, empty for other ports
    std::string product;
    std::string serialNumber;
    std::string driver;   // the kernel driver behind the port
    std::string uartType; // ttyS only: 16550A, ...
    PortState state = PortState::Usable;

    // USB: "FTDI FT232R USB UART, serial A50285BI"; others: the driver and the UART.
    std::string Description() const;
    // What a person recognises in a list: the product, else the description.
    std::string DisplayName() const;
};

// "in use" or "permission denied", what a list marks a port with that cannot be used now; empty
// for a port that can, or may.
std::string PortStateMark(PortState state);
// The mark, with what the user must do about a denied permission; else "usable" or "usable
// unless another user's program holds it".
std::string PortStateText(PortState state);

// The serial ports present now: USB adapters and boards, UARTs that exist, Bluetooth RFCOMM.
// Reads sysfs and /dev directly, under $VELMOR_SYSROOT when that is set. Never opens a port:
// an open raises DTR and RTS, which resets many boards and disturbs a program using the port.
std::vector<SerialPortInfo> DiscoverSerialPorts();
std::vector<SerialPortInfo> DiscoverSerialPorts(const std::filesystem::path &root);

// Whether name is one the kernel gives serial ports: ttyUSB0, ttyACM1, ttyS0, rfcomm0...
bool IsSerialPortName(std::string_view name);

// Whether a program holds a lock on the device at node (a link is followed), asked of the kernel's
// list of locks without opening it.
bool LockIsHeldOn(const std::filesystem::path &node);

} // namespace velmor
