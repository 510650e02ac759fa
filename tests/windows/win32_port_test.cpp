#include "WinTestSupport.h"
#include "serial/CommErrorText.h"
#include "serial/PortChoice.h"
#include "serial/PortDiscovery.h"
#include "serial/TCommPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

using namespace velmor;

static std::string DevicePath(const std::string &choice) {
    return ResolvePort(choice, UnknownPortText::Refused, "--port");
}

TEST(Win32PortNames, ComNamesBecomeDevicePathsAndOthersAreNoPort) {
    const struct {
        const char *name;
        const char *path; // none: refused
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM2", "\\\\.\\COM2"},
        {"com12", "\\\\.\\COM12"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"COM", nullptr},
        {"COMX", nullptr},
        {"C:\\x.csv", nullptr},
        {"Com7", "\\\\.\\COM7"},
        {"COM2048", "\\\\.\\COM2048"},
        {"COM0", nullptr},
        {"COM012", nullptr},
        {"COM10000", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path)
            EXPECT_EQ(DevicePath(c.name), c.path);
        else
            EXPECT_THROW(DevicePath(c.name), BadPortChoice);
    }
    // Discovery lists by the same rule.
    for (const auto &c : cases)
        EXPECT_EQ(IsSerialPortName(c.name), c.path && c.name[0] != '\\') << c.name;
    // The chooser reads a text that names no port as COM1, as it always did.
    EXPECT_EQ(ResolvePort("COMX", UnknownPortText::MeansCom1), "\\\\.\\COM1");
}

// What Windows reports becomes the words a Linux user reads for the same fault.
TEST(Win32Port, AMissingPortAndAFileThatIsNoPortAreNamedAsOnLinux) {
    WinTempDir dir;
    const std::string file = "\\\\?\\" + dir.File("plain.txt");
    WriteFileBytes(file.substr(4), "text");
    const struct {
        std::string port;
        CommErrorCode code;
        std::string text;
    } cases[] = {
        {"COM199", CommErrorCode::OpenFailed,
         "There is no serial port at \\\\.\\COM199. Check that the device or adapter is plugged in."},
        {file, CommErrorCode::GetStateFailed, file + " is not a serial port."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        TCommPort port;
        try {
            port.OpenDevice(DevicePath(c.port));
            ADD_FAILURE() << "opened";
        } catch (const ECommError &e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_EQ(DescribeCommError(e, DevicePath(c.port), false), c.text);
        }
        EXPECT_FALSE(port.IsOpen());
    }
}

// A device on VELMOR_TEST_PORT (COM1 mapped to the simulated device in CI).
class Win32PortWithDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const char *name = std::getenv("VELMOR_TEST_PORT");
        if (!name || !*name)
            GTEST_SKIP() << "needs a device: set VELMOR_TEST_PORT to its port";
        port_ = name;
    }
    std::string port_;
};

TEST_F(Win32PortWithDevice, OpensWithTheDevicesLineAndPutsTheOldOneBack) {
    TCommPort port;
    port.OpenDevice(DevicePath(port_));
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    // Reopened at once: the close let go of the port.
    port.OpenDevice(DevicePath(port_));
    port.Close();
}

TEST_F(Win32PortWithDevice, ASecondOpenIsRefusedAsInUse) {
    if (UnderWine())
        GTEST_SKIP() << "Wine has no exclusive open: a second CreateFile with share mode 0 succeeds";
    TCommPort first, second;
    first.OpenDevice(DevicePath(port_));
    try {
        second.OpenDevice(DevicePath(port_));
        ADD_FAILURE() << "opened twice";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.SystemError, static_cast<std::uint32_t>(EBUSY));
        EXPECT_EQ(DescribeCommError(e, DevicePath(port_), false),
                  "The port " + DevicePath(port_) + " is in use by another program.");
    }
}

// A device that hangs up after its first items, as `velmor sim --fault hangup:2` does. Wine's
// ReadFile returns nothing without an error then, as some drivers of pulled adapters do: the look
// at the silent port finds it gone.
TEST(Win32PortHangUp, AReadAfterTheDeviceHasGoneFailsAsUnplugged) {
    const char *name = std::getenv("VELMOR_TEST_HANGUP_PORT");
    if (!name || !*name)
        GTEST_SKIP() << "needs a device that hangs up: set VELMOR_TEST_HANGUP_PORT to its port";
    TCommPort port;
    port.OpenDevice(DevicePath(name));
    char buffer[64];
    try {
        for (int i = 0; i < 100; ++i)
            port.Receive(buffer, sizeof buffer);
        ADD_FAILURE() << "reads went on after the hang-up";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Code, CommErrorCode::ReadFailed);
        EXPECT_EQ(DescribeCommError(e, DevicePath(name), false),
                  "The device on " + DevicePath(name) + " stopped answering: it was unplugged or hung up.");
    }
}
