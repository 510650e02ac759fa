// Port discovery over a fake sysfs and /dev, and the names a user may give a port.
#include "FakeSerialTree.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "serial/PortChoice.h"
#include "serial/PortDiscovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace velmor;

namespace {

struct OpenFile {
    explicit OpenFile(const std::filesystem::path &path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd;
};

const std::string kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

void AddFtdi(FakeSerialTree &tree) {
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", "A50285BI", kFtdiById);
}

void AddArduino(FakeSerialTree &tree) {
    tree.AddAcm("ttyACM0", "Arduino (www.arduino.cc)", "Arduino Uno", "75033303235351F0E1C1");
}

// Free as far as this user can see: without root, other users' processes cannot be looked into
// (the command line test covers that case).
PortState Seen(PortState state) {
    return state == PortState::UsableUnlessHeldByOthers ? PortState::Usable : state;
}

// One line per port with everything a user is shown.
std::vector<std::string> Listed(const std::filesystem::path &root) {
    std::vector<std::string> lines;
    for (const SerialPortInfo &port : DiscoverSerialPorts(root))
        lines.push_back(port.devicePath + " | " + port.byIdPath + " | " + port.Description() + " | " +
                        port.driver + " | " + PortStateText(Seen(port.state)));
    return lines;
}

const std::string kFtdiLine = "/dev/ttyUSB0 | /dev/serial/by-id/" + kFtdiById +
                              " | FTDI FT232R USB UART, serial A50285BI | ftdi_sio | usable";
const std::string kArduinoLine =
    "/dev/ttyACM0 |  | Arduino (www.arduino.cc) Arduino Uno, serial 75033303235351F0E1C1 | cdc_acm | usable";
const std::string kUartLine = "/dev/ttyS0 |  | serial, 16550A UART | serial | usable";

struct Machine {
    const char *what;
    std::function<void(FakeSerialTree &)> build;
    std::vector<std::string> listed;
};

TEST(PortDiscovery, ListsWhatTheMachineHas) {
    const std::vector<Machine> machines = {
        {"a USB FTDI adapter with a stable name", AddFtdi, {kFtdiLine}},
        {"a CDC-ACM board", AddArduino, {kArduinoLine}},
        {"a 16550A on ttyS0", [](FakeSerialTree &t) { t.AddUart("ttyS0", 4, 0); }, {kUartLine}},
        {"ttyS1 with no UART behind it", [](FakeSerialTree &t) { t.AddUart("ttyS1", 0, 1); }, {}},
        {"nothing at all", [](FakeSerialTree &) {}, {}},
        {"a Bluetooth port",
         [](FakeSerialTree &t) { t.AddRfcomm("rfcomm0"); },
         {"/dev/rfcomm0 |  | rfcomm | rfcomm | usable"}},
        {"all at once, USB first and ports in number order",
         [](FakeSerialTree &t) {
             t.AddUart("ttyS10", 4, 3);
             t.AddUart("ttyS1", 0, 1);
             t.AddUart("ttyS2", 2, 2);
             t.AddUart("ttyS0", 4, 0);
             AddArduino(t);
             AddFtdi(t);
         },
         {kFtdiLine, kArduinoLine, kUartLine, "/dev/ttyS2 |  | serial, 16450 UART | serial | usable",
          "/dev/ttyS10 |  | serial, 16550A UART | serial | usable"}},
    };
    for (const Machine &machine : machines) {
        SCOPED_TRACE(machine.what);
        TempDir dir;
        FakeSerialTree tree(dir.Path());
        machine.build(tree);
        EXPECT_EQ(Listed(dir.Path()), machine.listed);
    }
}

TEST(PortDiscovery, LeavesOutWhatCannotBeOpened) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    AddFtdi(tree);
    // A container sees the host's sysfs but not its device nodes.
    std::filesystem::remove(tree.Node("ttyUSB0"));
    EXPECT_EQ(Listed(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(Listed(dir.Path() / "no-such-root"), std::vector<std::string>{});
}

TEST(PortDiscovery, TellsAPortInUseWithoutOpeningIt) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    AddFtdi(tree);
    AddArduino(tree);
    {
        // Held as a transfer holds its port: open and locked.
        OpenFile held(tree.Node("ttyACM0"));
        ASSERT_EQ(::flock(held.fd, LOCK_EX | LOCK_NB), 0);
        const std::vector<SerialPortInfo> ports = DiscoverSerialPorts(dir.Path());
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(Seen(ports[0].state), PortState::Usable);
        EXPECT_EQ(ports[1].state, PortState::InUse);
        // Looking did not take the lock from its holder.
        OpenFile other(tree.Node("ttyACM0"));
        EXPECT_NE(::flock(other.fd, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(Seen(DiscoverSerialPorts(dir.Path()).at(1).state), PortState::Usable);
}

TEST(PortDiscovery, TellsAPortTheUserMayNotUse) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may use any port; the command line test covers this as nobody";
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    AddFtdi(tree);
    ::chmod(tree.Node("ttyUSB0").c_str(), 0);
    const std::vector<SerialPortInfo> ports = DiscoverSerialPorts(dir.Path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(PortStateText(ports[0].state), "permission denied (the user must be in the dialout group)");
}

TEST(PortNames, StandForDevicePathsAtTheChooserAndTheCommandLineAlike) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    AddFtdi(tree);
    ScopedEnv sysroot("VELMOR_SYSROOT", dir.Path().string());
    const std::string byId = "/dev/serial/by-id/" + kFtdiById;
    auto refused = [](const std::string &given, const std::string &text) {
        return "!" + given + " takes " + (given == "--port" ? "COM1, COM2, " : "") +
               "a device path such as /dev/ttyUSB0 or the name of a serial port of this machine such as "
               "ttyUSB0, not '" +
               text + "'";
    };
    struct Case {
        std::string choice;
        const char *com1; // VELMOR_COM1, unset when null
        std::string device;
        std::string name; // as the person is shown it
    };
    const Case cases[] = {
        {"COM1", nullptr, "/dev/ttyS0", "COM1"},
        {"COM2", nullptr, "/dev/ttyS1", "COM2"},
        {"com2", nullptr, "/dev/ttyS1", "COM2"},
        {"Com1", "/dev/pts/7", "/dev/pts/7", "COM1"},
        {"COM1", "/dev/pts/7", "/dev/pts/7", "COM1"},
        {"COM2", "/dev/pts/7", "/dev/ttyS1", "COM2"},
        {"COM1", "ttyUSB0", "/dev/ttyUSB0", "COM1"},
        {"COM1", kFtdiById.c_str(), byId, "COM1"},
        {"COM1", "", "/dev/ttyS0", "COM1"},
        {"/dev/pts/7", "/dev/ttyUSB1", "/dev/pts/7", "/dev/pts/7"},
        {kFtdiById, nullptr, byId, kFtdiById},
        {byId, nullptr, byId, byId},
        {"ttyUSB0", nullptr, "/dev/ttyUSB0", "ttyUSB0"},
        // A port by its kernel name is that device, plugged in or not, so that a transfer says it
        // is missing instead of going to another port.
        {"ttyACM3", nullptr, "/dev/ttyACM3", "ttyACM3"},
        // A text that names no port goes nowhere, least of all to COM1.
        {"usb-Other_Adapter-if00-port0", nullptr, refused("--port", "usb-Other_Adapter-if00-port0"), ""},
        {"dev/ttyUSB0", nullptr, refused("--port", "dev/ttyUSB0"), ""},
        {"COM3", "/dev/pts/7", refused("--port", "COM3"), "COM3"},
        {"COM 2", "/dev/pts/7", refused("--port", "COM 2"), "COM 2"},
        {"bogus", "/dev/pts/7", refused("--port", "bogus"), "bogus"},
        {"", nullptr, refused("--port", ""), ""},
        {"COM1", "dev/ttyUSB0", refused("VELMOR_COM1", "dev/ttyUSB0"), "COM1"},
        {"com1", "COM2", refused("VELMOR_COM1", "COM2"), "COM1"},
        {"COM2", "dev/ttyUSB0", "/dev/ttyS1", "COM2"},
    };
    ::unsetenv("VELMOR_COM2");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice + " with VELMOR_COM1 " + (c.com1 ? c.com1 : "unset"));
        std::optional<ScopedEnv> com1;
        if (c.com1)
            com1.emplace("VELMOR_COM1", c.com1);
        else
            ::unsetenv("VELMOR_COM1");
        std::string device;
        try {
            device = ResolvePort(c.choice, "--port");
        } catch (const BadPortChoice &e) {
            device = "!" + std::string(e.what());
        }
        EXPECT_EQ(device, c.device);
        if (!c.name.empty()) {
            EXPECT_EQ(PortChoiceName(c.choice), c.name);
        }
    }
}

} // namespace
