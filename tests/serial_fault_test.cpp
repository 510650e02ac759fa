#include "CaughtCommError.h"
#include "FailingLayer.h"
#include "PtyPair.h"
#include "serial/PortAccess.h"
#include "serial/TCommPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace velmor;

namespace {

struct DeviceLine {
    PtyPair pty;

    // Whether another port can take the line, which it cannot while a descriptor of it is kept.
    bool IsFree() {
        TCommPort other;
        return !CaughtCommError([&] { other.OpenDevice(pty.SlavePath()); });
    }
};

} // namespace

TEST(TCommPortFaults, EachStepOfOpenFailsWithItsCodeAndKeepsNothing) {
    struct Case {
        Step step;
        CommErrorCode code;
        int systemError;
    };
    const Case cases[] = {
        {Step::Open, CommErrorCode::OpenFailed, EACCES},
        {Step::GetState, CommErrorCode::GetStateFailed, EIO},
        {Step::SetState, CommErrorCode::SetStateFailed, EINVAL},
        {Step::SetQueueSizes, CommErrorCode::QueueSizeFailed, ENOMEM},
        {Step::SetTimeouts, CommErrorCode::TimeoutsFailed, EBADF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        DeviceLine line;
        const std::string before = LineText(line.pty.Line());
        FailingLayer layer;
        TCommPort port(layer);
        layer.FailNext(c.step, c.systemError);
        const auto error = CaughtCommError([&] { port.OpenDevice(line.pty.SlavePath()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, c.code);
        EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(c.systemError));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(line.IsFree());
        EXPECT_EQ(LineText(line.pty.Line()), before) << "the line keeps what it had";

        port.OpenDevice(line.pty.SlavePath()); // the next attempt starts afresh
        EXPECT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");
    }
}

TEST(TCommPortFaults, RefusedSettingThrowsTheSettersCodeAndKeepsTheOldValue) {
    struct Case {
        const char *what;
        std::function<void(TCommPort &)> set;
        CommErrorCode code;
        int systemError;
        bool refusedBySystem; // else the port refuses a value it could take
    };
    const Case cases[] = {
        {"speed not on the list", [](TCommPort &p) { p.SetBaud(12345); }, CommErrorCode::BaudRejected, EINVAL,
         false},
        {"one and a half stop bits", [](TCommPort &p) { p.SetStopBits(1); }, CommErrorCode::StopBitsRejected,
         EINVAL, false},
        {"parity code 5", [](TCommPort &p) { p.SetParity(5); }, CommErrorCode::ParityRejected, EINVAL, false},
        {"9 data bits", [](TCommPort &p) { p.SetDataBits(9); }, CommErrorCode::DataBitsRejected, EINVAL,
         false},
        {"4 data bits", [](TCommPort &p) { p.SetDataBits(4); }, CommErrorCode::DataBitsRejected, EINVAL,
         false},
        {"baud", [](TCommPort &p) { p.SetBaud(19200); }, CommErrorCode::BaudRejected, EIO, true},
        {"stop bits", [](TCommPort &p) { p.SetStopBits(0); }, CommErrorCode::StopBitsRejected, EIO, true},
        {"parity", [](TCommPort &p) { p.SetParity(2); }, CommErrorCode::ParityRejected, EIO, true},
        {"data bits", [](TCommPort &p) { p.SetDataBits(7); }, CommErrorCode::DataBitsRejected, EIO, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line;
        FailingLayer layer;
        TCommPort port(layer);
        port.OpenDevice(line.pty.SlavePath());
        if (c.refusedBySystem)
            layer.FailNext(Step::SetState, c.systemError);
        const auto error = CaughtCommError([&] { c.set(port); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, c.code);
        EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(c.systemError));
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");

        // Opening again applies every stored setting: the refused one must be the old one.
        port.Close();
        port.Open();
        EXPECT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");
    }
}

TEST(TCommPortFaults, FailedCloseLeavesThePortMarkedOpenUntilACloseSucceeds) {
    DeviceLine line;
    FailingLayer layer;
    TCommPort port(layer);
    port.OpenDevice(line.pty.SlavePath());
    layer.FailNext(Step::Close, EIO);
    const auto error = CaughtCommError([&] { port.Close(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, CommErrorCode::CloseFailed);
    EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(EIO));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(CaughtCommError([&] { port.SetPortName("COM2"); })->Code, CommErrorCode::RenameWhileOpen);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(line.IsFree());
}

TEST(TCommPortFaults, DestructorSurvivesAFailingClose) {
    DeviceLine line;
    FailingLayer layer;
    {
        TCommPort port(layer);
        port.OpenDevice(line.pty.SlavePath());
        layer.FailNext(Step::Close, EIO, 100);
    } // ends the program if the failure escapes
    EXPECT_TRUE(line.IsFree());
}

TEST(TCommPortFaults, ReadAndWriteFailuresCarryTheSystemsError) {
    DeviceLine line;
    FailingLayer layer;
    TCommPort port(layer);
    port.OpenDevice(line.pty.SlavePath());
    char buffer[8];
    layer.FailNext(Step::Read, EPROTO);
    const auto read = CaughtCommError([&] { port.Receive(buffer, sizeof buffer); });
    layer.FailNext(Step::Write, ENOSPC);
    const auto write = CaughtCommError([&] { port.Send("x"); });
    ASSERT_TRUE(read && write);
    EXPECT_EQ(read->Code, CommErrorCode::ReadFailed);
    EXPECT_EQ(read->SystemError, static_cast<std::uint32_t>(EPROTO));
    EXPECT_EQ(write->Code, CommErrorCode::WriteFailed);
    EXPECT_EQ(write->SystemError, static_cast<std::uint32_t>(ENOSPC));
    EXPECT_TRUE(port.IsOpen());
}

TEST(PortPermissionWords, NameTheGroupOnlyWhereJoiningItWouldHelp) {
    const struct {
        PortOwnership ownership;
        const char *says;
        bool joinGroup; // advises sudo usermod
    } cases[] = {
        {{"root", "dialout", 0660},
         "group dialout, mode rw-rw----. Add your user to the dialout group",
         true},
        {{"root", "uucp", 0660}, "Add your user to the uucp group (sudo usermod -aG uucp $USER)", true},
        {{"root", "dialout", 0600},
         "Only root may read and write it, so joining a group would not help",
         false},
        {{"ann", "ann", 0000}, "mode ---------. No one may read and write it", false},
        {{"root", "dialout", 0666},
         "lets everyone use it, so the system refuses it for another reason",
         false},
    };
    for (const auto &c : cases) {
        const std::string words = PermissionAdvice("/dev/ttyUSB0", c.ownership);
        SCOPED_TRACE(words);
        EXPECT_EQ(words.rfind("You may not use the port /dev/ttyUSB0: it belongs to " + c.ownership.owner, 0),
                  0u);
        EXPECT_NE(words.find(c.says), std::string::npos);
        EXPECT_EQ(words.find("sudo usermod") != std::string::npos, c.joinGroup);
    }
    EXPECT_EQ(PermissionAdvice("/dev/ttyUSB0", std::nullopt), "You may not use the port /dev/ttyUSB0.");
}

TEST(PortPermissionWords, ReadTheOwnershipOfTheNode) {
    PtyPair pty;
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0640), 0);
    const auto ownership = ReadPortOwnership(pty.SlavePath());
    ASSERT_TRUE(ownership);
    EXPECT_EQ(ownership->mode, 0640u);
    EXPECT_FALSE(ownership->owner.empty());
    EXPECT_FALSE(ReadPortOwnership("/nonexistent/port"));
}
