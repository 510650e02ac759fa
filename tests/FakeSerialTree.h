#pragma once

#include <filesystem>
#include <fstream>
#include <string>

// A sysfs and /dev under a folder, laid out as Linux lays them out, for port discovery read
// through VELMOR_SYSROOT. Device nodes are plain files; what matters is that they exist.
class FakeSerialTree {
public:
    explicit FakeSerialTree(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "sys/class/tty");
        std::filesystem::create_directories(root_ / "dev");
        // Every PC has a console and virtual terminals, which are no serial ports.
        AddTty("sys/devices/virtual/tty/tty0", "");
        AddTty("sys/devices/virtual/tty/console", "");
    }

    // A USB to serial adapter: the tty hangs below the usb-serial port, which hangs below the
    // USB interface, below the USB device that holds the strings.
    void AddUsbSerial(const std::string &name, const std::string &driver, const std::string &manufacturer,
                      const std::string &product, const std::string &serial, const std::string &byId) {
        const std::string usb = UsbDevice("1-2", manufacturer, product, serial);
        const std::string interface = usb + "/1-2:1.0";
        Driver(interface, "usb", driver);
        const std::string port = interface + "/" + name;
        Driver(port, "usb-serial", driver);
        AddTty(port + "/tty/" + name, port);
        AddNode(name, byId);
    }

    // A CDC-ACM board: the tty hangs straight below the USB interface.
    void AddAcm(const std::string &name, const std::string &manufacturer, const std::string &product,
                const std::string &serial) {
        const std::string usb = UsbDevice("1-3", manufacturer, product, serial);
        const std::string interface = usb + "/1-3:1.0";
        Driver(interface, "usb", "cdc_acm");
        AddTty(interface + "/tty/" + name, interface);
        AddNode(name, "");
    }

    // An on-board port as newer kernels show it: the tty below serial-base port and controller
    // devices, below the PNP device that the serial driver found. Type 0 is no UART, 4 a 16550A.
    void AddUart(const std::string &name, int type, int line) {
        const std::string pnp = "sys/devices/pnp0/00:0" + std::to_string(line);
        Driver(pnp, "pnp", "serial");
        const std::string ctrl = pnp + "/00:0" + std::to_string(line) + ":0";
        Driver(ctrl, "serial-base", "ctrl");
        const std::string port = ctrl + "/00:0" + std::to_string(line) + ":0.0";
        Driver(port, "serial-base", "port");
        const std::string tty = port + "/tty/" + name;
        AddTty(tty, port);
        Write(tty + "/type", std::to_string(type) + "\n");
        AddNode(name, "");
    }

    // A Bluetooth RFCOMM port, virtual: no device behind it.
    void AddRfcomm(const std::string &name) {
        AddTty("sys/devices/virtual/tty/" + name, "");
        AddNode(name, "");
    }

    std::filesystem::path Node(const std::string &name) const { return root_ / "dev" / name; }
    // The USB device that holds the strings: 1-2 for the adapter, 1-3 for the board.
    std::filesystem::path UsbDir(const std::string &id) const { return root_ / kUsbBus / id; }
    const std::filesystem::path &Root() const { return root_; }

private:
    static constexpr const char *kUsbBus = "sys/devices/pci0000:00/0000:00:14.0/usb1";

    std::string UsbDevice(const std::string &id, const std::string &manufacturer, const std::string &product,
                          const std::string &serial) {
        const std::string usb = std::string(kUsbBus) + "/" + id;
        Driver(usb, "usb", "usb");
        Write(usb + "/idVendor", "0403\n");
        Write(usb + "/manufacturer", manufacturer + "\n");
        Write(usb + "/product", product + "\n");
        Write(usb + "/serial", serial + "\n");
        return usb;
    }

    void Driver(const std::string &dir, const std::string &bus, const std::string &driver) {
        std::filesystem::create_directories(root_ / dir);
        Link(root_ / "sys/bus" / bus, root_ / dir / "subsystem");
        Link(root_ / "sys/bus" / bus / "drivers" / driver, root_ / dir / "driver");
    }

    void AddTty(const std::string &dir, const std::string &device) {
        const std::string name = std::filesystem::path(dir).filename().string();
        std::filesystem::create_directories(root_ / dir);
        Write(dir + "/dev", "188:0\n");
        Link(root_ / dir, root_ / "sys/class/tty" / name);
        if (!device.empty())
            Link(root_ / device, root_ / dir / "device");
    }

    void AddNode(const std::string &name, const std::string &byId) {
        Write("dev/" + name, "");
        if (byId.empty())
            return;
        std::filesystem::create_directories(root_ / "dev/serial/by-id");
        Link(root_ / "dev" / name, root_ / "dev/serial/by-id" / byId);
    }

    // Relative, as sysfs links are, so that the tree can be read where it lies.
    static void Link(const std::filesystem::path &target, const std::filesystem::path &link) {
        if (!std::filesystem::exists(target))
            std::filesystem::create_directories(target);
        std::filesystem::create_symlink(std::filesystem::relative(target, link.parent_path()), link);
    }

    void Write(const std::string &file, const std::string &text) const {
        std::ofstream(root_ / file) << text;
    }

    std::filesystem::path root_;
};
