#include "serial/PortDiscovery.h"

#include "platform/Utf16.h"
#include "serial/Win32ComName.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <map>

namespace velmor {

namespace {

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property) {
    wchar_t text[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
        return {};
    return Narrow(text);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA &device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? Narrow(name) : std::string();
}

// "USB Serial Port (COM3)" names the port twice in a list of ports.
std::string WithoutPortName(std::string friendly, const std::string &port) {
    const std::string suffix = " (" + port + ")";
    if (friendly.ends_with(suffix))
        friendly.resize(friendly.size() - suffix.size());
    return friendly;
}

// The ports class of the device manager: what Windows shows a user, with names and makers.
void FromDeviceManager(std::map<int, SerialPortInfo> &ports) {
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const std::string name = PortNameOf(set, device);
        const int number = ComNumber(name);
        if (number <= 0)
            continue;
        SerialPortInfo port;
        port.devicePath = name;
        port.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        port.product = WithoutPortName(DeviceProperty(set, device, SPDRP_FRIENDLYNAME), name);
        if (port.product.empty())
            port.product = DeviceProperty(set, device, SPDRP_DEVICEDESC);
        port.driver = DeviceProperty(set, device, SPDRP_SERVICE);
        ports[number] = port;
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Every serial port a driver has registered, with the driver's device name: the ports that the
// device manager does not list (Wine's among them) come from here.
void FromSerialComm(std::map<int, SerialPortInfo> &ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t device[256] = {};
        wchar_t name[64] = {};
        DWORD deviceSize = 255, nameSize = sizeof name - sizeof(wchar_t), type = 0;
        const LONG result = RegEnumValueW(key, i, device, &deviceSize, nullptr, &type,
                                          reinterpret_cast<BYTE *>(name), &nameSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::string port = Narrow(name);
        const int number = ComNumber(port);
        if (number <= 0 || ports.contains(number))
            continue;
        SerialPortInfo info;
        info.devicePath = port;
        // \Device\Serial0, \Device\VCP0: the driver's own device, named after it.
        std::string driver = Narrow(device);
        driver = driver.substr(driver.rfind('\\') + 1);
        while (!driver.empty() && driver.back() >= '0' && driver.back() <= '9')
            driver.pop_back();
        info.driver = driver.empty() ? "serial" : driver;
        ports[number] = info;
    }
    RegCloseKey(key);
}

} // namespace

std::string SerialPortInfo::Description() const {
    std::string text = product.empty() ? driver : product;
    if (!manufacturer.empty() && manufacturer != product)
        text += (text.empty() ? "" : ", ") + manufacturer;
    return text;
}

// Never opens a port, as on Linux: an open raises DTR. So no port shows as in use.
std::vector<SerialPortInfo> DiscoverSerialPorts() {
    std::map<int, SerialPortInfo> found;
    FromDeviceManager(found);
    FromSerialComm(found);
    std::vector<SerialPortInfo> ports;
    for (auto &[number, port] : found)
        ports.push_back(std::move(port));
    return ports;
}

std::vector<SerialPortInfo> DiscoverSerialPorts(const std::filesystem::path &) {
    return DiscoverSerialPorts();
}

bool IsSerialPortName(std::string_view name) {
    return ComNumber(name) > 0;
}

// Windows keeps a port to one program at a time itself: the open is what refuses.
bool LockIsHeldOn(const std::filesystem::path &) {
    return false;
}

} // namespace velmor
