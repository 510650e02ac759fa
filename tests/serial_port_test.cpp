#include "CaughtCommError.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "serial/CommErrorText.h"
#include "serial/TCommPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <climits>
#include <optional>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A device line: the test is the device on the master side.
struct DeviceLine {
    explicit DeviceLine(bool rawSlave = true) : pty(rawSlave) {}
    std::string Path() const { return pty.SlavePath(); }
    PtyPair pty;
};

std::chrono::milliseconds CpuTimeOfThisThread() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec));
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Whether the terminal at path is in exclusive use, asked through a descriptor of our own.
int ExclusiveFlag(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = -1;
    if (fd >= 0) {
        ::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
    }
    return exclusive;
}

std::string AllByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes + "\r\n\n\r";
}

// The system's layer, keeping the paths it opened and the settings it set last.
class WatchingLayer final : public CommLayer {
public:
    int Open(const std::string &path, CommHandle &handle) override {
        opened.push_back(path);
        return system_.Open(path, handle);
    }
    int GetState(const CommHandle &handle, LineSettings &settings) override {
        return system_.GetState(handle, settings);
    }
    int SetState(const CommHandle &handle, const LineSettings &settings) override {
        set = settings;
        return system_.SetState(handle, settings);
    }
    int SetQueueSizes(CommHandle &handle, QueueSizes sizes) override {
        return system_.SetQueueSizes(handle, sizes);
    }
    int SetTimeouts(CommHandle &handle, const CommTimeouts &timeouts) override {
        return system_.SetTimeouts(handle, timeouts);
    }
    CommTransfer Read(const CommHandle &handle, char *buffer, std::size_t n) override {
        return system_.Read(handle, buffer, n);
    }
    CommTransfer Write(const CommHandle &handle, const char *bytes, std::size_t n) override {
        return system_.Write(handle, bytes, n);
    }
    int PurgeInput(const CommHandle &handle) override { return system_.PurgeInput(handle); }
    int Close(CommHandle &handle) override { return system_.Close(handle); }

    std::vector<std::string> opened;
    std::optional<LineSettings> set;

private:
    CommLayer &system_ = PosixCommLayer();
};

} // namespace

TEST(TCommPort, OpensWith9600EightNoneOneByDefault) {
    PtyPair pty(false);
    ASSERT_EQ(LineText(pty.Line()), "38400 8N1 cooked");
    WatchingLayer layer;
    TCommPort port(layer);
    EXPECT_FALSE(port.IsOpen());
    // The name a port starts with: no file of that name is here, so the open fails.
    EXPECT_TRUE(CaughtCommError([&] { port.Open(); }));
    EXPECT_EQ(layer.opened, std::vector<std::string>{"COM2"});
    port.SetPortName(pty.SlavePath());
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(LineText(pty.Line()), "9600 8N1 raw");
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(TCommPort, OpenDeviceOpensThePathAsGivenWithTheDevicesLine) {
    DeviceLine line(false);
    WatchingLayer layer;
    TCommPort port(layer);
    // Stored on the closed port: the device's line must win over them.
    port.SetBaud(1200);
    port.SetStopBits(kOneStopBit);
    port.OpenDevice(line.Path());
    EXPECT_EQ(layer.opened, std::vector<std::string>{line.Path()});
    EXPECT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");
    ASSERT_TRUE(layer.set);
    EXPECT_EQ(layer.set->BaudRate, 9600u);
    EXPECT_EQ(layer.set->ByteSize, 8);
    EXPECT_EQ(layer.set->Parity, kNoParity);
    EXPECT_EQ(layer.set->StopBits, kTwoStopBits);
    EXPECT_TRUE(layer.set->DtrOff) << "a pseudo-terminal has no DTR to look at; the request must say off";
    port.Close();

    // A port's name is no choice to be read again: COM1 is a file named COM1 here.
    ScopedEnv com1("VELMOR_COM1", line.Path());
    const auto error = CaughtCommError([&] { port.OpenDevice("COM1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(layer.opened.back(), "COM1");
}

TEST(TCommPort, BytesPassUnchangedBothWays) {
    DeviceLine line(false); // the port itself must make the line raw
    TCommPort port;
    port.OpenDevice(line.Path());
    const std::string bytes = AllByteValues();

    port.Send(bytes);
    EXPECT_EQ(line.pty.Read(bytes.size(), 2s), bytes);

    line.pty.Write(bytes);
    std::string received;
    char buffer[512];
    while (received.size() < bytes.size()) {
        const std::size_t k = port.Receive(buffer, sizeof buffer);
        if (k == 0)
            break;
        received.append(buffer, k);
    }
    EXPECT_EQ(received, bytes);
}

TEST(TCommPort, SendWritesItsBytesAndNoMore) {
    DeviceLine line;
    TCommPort port;
    port.OpenDevice(line.Path());
    // Each send is followed by a marker, so that what it wrote is all that comes before it.
    for (const std::string &bytes : {std::string("AB\0CD", 5), std::string(), std::string("\r\n")}) {
        port.Send(std::string_view(bytes));
        port.Send("|");
        EXPECT_EQ(line.pty.Read(bytes.size() + 1, 1s), bytes + "|");
    }
    // A text ends at its zero byte.
    EXPECT_NE(port.Send("AB\0CD"), 0);
    port.Send("|");
    EXPECT_EQ(line.pty.Read(3, 1s), "AB|");
}

TEST(TCommPort, ReadEndsAtCountGapOrTotalTimeOut) {
    struct Case {
        const char *what;
        std::string arrived;
        std::size_t n;
        std::chrono::milliseconds atLeast, atMost;
    };
    const Case cases[] = {
        {"silent line: 250 + 1 ms", "", 1, 250ms, 1000ms},
        {"5 of 100 bytes: 15 ms after the last", "abcde", 100, 15ms, 300ms},
        {"all 4 bytes: at once", "abcd", 4, 0ms, 200ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line;
        TCommPort port;
        port.OpenDevice(line.Path());
        line.pty.Write(c.arrived);
        std::string buffer(c.n, 'x');
        const auto cpuBefore = CpuTimeOfThisThread();
        const auto start = Clock::now();
        const std::size_t k = port.Receive(buffer.data(), c.n);
        const auto took = Since(start);
        EXPECT_EQ(k, c.arrived.size());
        EXPECT_EQ(buffer.substr(0, k), c.arrived);
        if (k < c.n) {
            EXPECT_EQ(buffer[k], '\0');
        }
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        EXPECT_LT(CpuTimeOfThisThread() - cpuBefore, 50ms) << "the read spins";
    }
}

TEST(TCommPort, WriteThatRunsOutOfTimeWithBytesUnsentFails) {
    DeviceLine line;
    {
        // Fill the line's output until it takes no more, as a device that stopped reading would.
        const int fd = ::open(line.pty.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        // The kernel moves bytes on to the master's side a moment later and makes room again:
        // full means no room for a while.
        for (;;) {
            if (::write(fd, block.data(), block.size()) > 0)
                continue;
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 100) <= 0)
                break;
        }
        ::close(fd);
    }
    TCommPort port;
    port.OpenDevice(line.Path());
    const auto cpuBefore = CpuTimeOfThisThread();
    const auto start = Clock::now();
    const auto error = CaughtCommError([&] { port.Send("0123456789"); });
    const auto took = Since(start);
    ASSERT_TRUE(error) << "bytes left unsent were reported as sent";
    EXPECT_EQ(error->Code, CommErrorCode::WriteFailed);
    EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(ETIMEDOUT));
    EXPECT_EQ(DescribeCommError(*error, "/dev/ttyS0"), "The device on /dev/ttyS0 stopped taking data.");
    EXPECT_GE(took, 260ms);
    EXPECT_LE(took, 2000ms);
    EXPECT_LT(CpuTimeOfThisThread() - cpuBefore, 50ms) << "the write spins";
    EXPECT_TRUE(port.IsOpen());
}

TEST(TCommPort, CloseGivesTheLineBackAsItWasBeforeTheOpen) {
    // A terminal left raw is unusable (--port /dev/tty): echo, line editing and CR LF must come
    // back, and the speed and framing with them.
    auto same = [](const termios &a, const termios &b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
               ::cfgetospeed(&a) == ::cfgetospeed(&b);
    };
    struct Case {
        const char *what;
        std::function<void(TCommPort &)> end;
    };
    const Case cases[] = {
        {"Close", [](TCommPort &p) { p.Close(); }},
        {"a setter refused on the open port, then Close",
         [](TCommPort &p) {
             EXPECT_TRUE(CaughtCommError([&] { p.SetBaud(12345); }));
             p.Close();
         }},
        {"the port destroyed while open", [](TCommPort &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line(false);
        const termios before = line.pty.Line();
        ASSERT_EQ(LineText(before), "38400 8N1 cooked");
        {
            TCommPort port;
            port.OpenDevice(line.Path());
            ASSERT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");
            c.end(port);
        }
        EXPECT_TRUE(same(line.pty.Line(), before)) << LineText(line.pty.Line());
    }
}

// Another program left flow control on: the device has no handshake, so none may be on while the
// port is held, and all of it comes back at the close.
TEST(TCommPort, NoFlowControlWhileHeldAndTheLeftOneBackAtClose) {
    DeviceLine line(false);
    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told.
    termios left = line.pty.Line();
    left.c_cflag |= CRTSCTS;
    left.c_iflag |= IXON | IXOFF;
    ::cfsetispeed(&left, B1200);
    ::cfsetospeed(&left, B1200);
    ASSERT_EQ(::tcsetattr(line.pty.Master(), TCSANOW, &left), 0);
    ASSERT_EQ(LineText(line.pty.Line()), "1200 8N1 cooked rts/cts ixoff");
    {
        TCommPort port;
        port.OpenDevice(line.Path());
        EXPECT_EQ(LineText(line.pty.Line()), "9600 8N2 raw");
    }
    EXPECT_EQ(LineText(line.pty.Line()), "1200 8N1 cooked rts/cts ixoff");
}

TEST(TCommPort, SecondOpenerFailsWhileTheFirstHoldsThePort) {
    DeviceLine line;
    auto first = std::make_unique<TCommPort>();
    first->OpenDevice(line.Path());
    // Every open of a real port raises DTR on the holder's line: the refusal must come before it.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(opens, line.Path().c_str(), IN_OPEN), 0);
    TCommPort second;
    const auto error = CaughtCommError([&] { second.OpenDevice(line.Path()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, CommErrorCode::OpenFailed);
    EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(EWOULDBLOCK));
    EXPECT_EQ(DescribeCommError(*error, line.Path()),
              "The port " + line.Path() + " is in use by another program.");
    EXPECT_FALSE(second.IsOpen());
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(::read(opens, event, sizeof event), 0) << "the refused port was opened";
    ::close(opens);

    first.reset(); // its destructor closes the port
    EXPECT_EQ(ExclusiveFlag(line.pty.SlavePath()), 0);
    second.OpenDevice(line.Path());
    EXPECT_TRUE(second.IsOpen());
}

TEST(TCommPort, OperationsInTheWrongStateFail) {
    DeviceLine line;
    struct Case {
        const char *what;
        bool open;
        std::function<void(TCommPort &)> call;
        CommErrorCode code;
    };
    char buffer[4];
    const Case cases[] = {
        {"Send on a closed port", false, [](TCommPort &p) { p.Send("x"); }, CommErrorCode::NotOpen},
        {"Receive on a closed port", false, [&](TCommPort &p) { p.Receive(buffer, 1); },
         CommErrorCode::NotOpen},
        {"RequireOpen on a closed port", false, [](TCommPort &p) { p.RequireOpen(); },
         CommErrorCode::NotOpen},
        {"SetPortName on an open port", true, [](TCommPort &p) { p.SetPortName("COM2"); },
         CommErrorCode::RenameWhileOpen},
        {"RequireClosed on an open port", true, [](TCommPort &p) { p.RequireClosed(); },
         CommErrorCode::RenameWhileOpen},
        {"OpenDevice on an open port", true, [&](TCommPort &p) { p.OpenDevice(line.Path()); },
         CommErrorCode::RenameWhileOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TCommPort port;
        port.SetPortName(line.Path());
        if (c.open)
            port.Open();
        const auto error = CaughtCommError([&] { c.call(port); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, c.code);
        EXPECT_EQ(error->SystemError, 0u);
        EXPECT_EQ(port.IsOpen(), c.open);
        port.Close();
        EXPECT_NO_THROW(port.Open()) << "the port keeps its name";
    }

    TCommPort reopened;
    reopened.OpenDevice(line.Path());
    reopened.Close();
    EXPECT_EQ(CaughtCommError([&] { reopened.Send("x"); })->Code, CommErrorCode::NotOpen);
    reopened.SetPortName("COM2");
    reopened.Close(); // closing a closed port does nothing
}

TEST(TCommPort, OpenOnAnOpenPortChangesNothing) {
    DeviceLine line;
    TCommPort port;
    port.OpenDevice(line.Path());
    termios changed = line.pty.Line();
    ::cfsetspeed(&changed, B4800);
    ASSERT_EQ(::tcsetattr(line.pty.Master(), TCSANOW, &changed), 0);

    port.Open();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(LineText(line.pty.Line()), "4800 8N2 raw");
    port.Send("x");
    EXPECT_EQ(line.pty.Read(1, 1s), "x");
}

TEST(TCommPort, SettersTakeEffectAtOnceOnAnOpenPortAndAtOpenOnAClosedOne) {
    struct Case {
        const char *what;
        std::function<void(TCommPort &)> set;
        std::string line;
    };
    const Case cases[] = {
        // A pseudo-terminal carries 8 bits without parity only, so only speed and stop bits show here.
        {"baud", [](TCommPort &p) { p.SetBaud(19200); }, "19200 8N2 raw"},
        {"high baud", [](TCommPort &p) { p.SetBaud(115200); }, "115200 8N2 raw"},
        {"one stop bit", [](TCommPort &p) { p.SetStopBits(0); }, "9600 8N1 raw"},
        {"two stop bits again", [](TCommPort &p) { p.SetStopBits(2); }, "9600 8N2 raw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line;
        const std::string before = LineText(line.pty.Line());
        TCommPort port;
        port.OpenDevice(line.Path());
        c.set(port);
        EXPECT_EQ(LineText(line.pty.Line()), c.line);

        port.Close();
        port.SetBaud(1200);
        EXPECT_EQ(LineText(line.pty.Line()), before) << "a closed port only stores";
        port.Open();
        EXPECT_EQ(LineText(line.pty.Line()), "1200" + c.line.substr(c.line.find(' ')));
    }
}

TEST(TCommPort, SettingStoredWhileClosedThatThePortRefusesFailsOpenAndLeavesTheLine) {
    struct Case {
        const char *what;
        std::function<void(TCommPort &)> set;
    };
    const Case cases[] = {
        {"speed not on the list", [](TCommPort &p) { p.SetBaud(12345); }},
        // Taken in part by the line (raw mode) before it drops the data bits: all must be undone.
        {"7 data bits on a pseudo-terminal", [](TCommPort &p) { p.SetDataBits(7); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line(false);
        TCommPort port;
        port.SetPortName(line.Path());
        c.set(port);
        const auto error = CaughtCommError([&] { port.Open(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, CommErrorCode::SetStateFailed);
        EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(EINVAL));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(LineText(line.pty.Line()), "38400 8N1 cooked");

        TCommPort other;
        EXPECT_FALSE(CaughtCommError([&] { other.OpenDevice(line.Path()); }))
            << "a descriptor or lock was left behind";
    }
}

TEST(TCommPort, OpenFailsOnPathsThatAreNoPort) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "not a terminal");
    struct Case {
        std::string path;
        CommErrorCode code;
        int systemError;
        const char *described;
    };
    const Case cases[] = {
        {"/dev/velmor-no-such-port", CommErrorCode::OpenFailed, ENOENT, "There is no serial port at"},
        {dir.File("plain"), CommErrorCode::GetStateFailed, ENOTTY, "plain is not a serial port."},
        {dir.Path().string(), CommErrorCode::OpenFailed, EISDIR, " is not a serial port."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        TCommPort port;
        const auto error = CaughtCommError([&] { port.OpenDevice(c.path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, c.code);
        EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(c.systemError));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_NE(DescribeCommError(*error, c.path).find(c.described), std::string::npos)
            << DescribeCommError(*error, c.path);
    }
}

// A failure without the system's words is named by the code's number, as the original numbers it.
TEST(TCommPort, AFailureWithoutASystemErrorShowsItsNumber) {
    EXPECT_EQ(DescribeCommError(ECommError(CommErrorCode::CloseFailed, 0), "/dev/ttyS0"),
              "The port /dev/ttyS0 failed (code 11).");
    EXPECT_EQ(DescribeCommError(ECommError(CommErrorCode::TimeoutsFailed, 0), "/dev/ttyS0"),
              "The port /dev/ttyS0 failed (code 17).");
}

TEST(TCommPort, AFailureIsCaughtAsStdExceptionAndSaysWhatFailedAndWhy) {
    TCommPort port;
    const struct {
        std::function<void()> call;
        const char *what;
    } cases[] = {
        {[&] { port.OpenDevice("/dev/velmor-no-such-port"); },
         "serial port: cannot open: No such file or directory"},
        {[&] { port.Send("x"); }, "serial port: not open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

TEST(TCommPort, DeviceThatHasGoneFailsReadAndWrite) {
    struct Case {
        const char *what;
        std::function<void(TCommPort &)> call;
        CommErrorCode code;
    };
    std::string buffer(2000, 'x');
    const Case cases[] = {
        {"Receive", [&](TCommPort &p) { p.Receive(buffer.data(), buffer.size()); },
         CommErrorCode::ReadFailed},
        {"Send", [](TCommPort &p) { p.Send("x"); }, CommErrorCode::WriteFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceLine line;
        TCommPort port;
        port.OpenDevice(line.Path());
        line.pty.CloseMaster();
        const auto start = Clock::now();
        const auto error = CaughtCommError([&] { c.call(port); });
        EXPECT_LT(Since(start), 1000ms) << "waited for the time-out instead";
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Code, c.code);
        EXPECT_EQ(error->SystemError, static_cast<std::uint32_t>(EIO));
        EXPECT_NE(DescribeCommError(*error, "/dev/ttyUSB0").find("unplugged"), std::string::npos);
        port.Close();
    }
}

TEST(TCommPort, HangUpEndsAWaitingReadAtOnce) {
    DeviceLine line;
    TCommPort port;
    port.OpenDevice(line.Path());
    line.pty.Write("abc");
    std::thread device([&] {
        std::this_thread::sleep_for(100ms);
        line.pty.CloseMaster();
    });
    char buffer[2000];
    EXPECT_EQ(port.Receive(buffer, 100), 3u);
    EXPECT_STREQ(buffer, "abc");
    const auto start = Clock::now();
    const auto error = CaughtCommError([&] { port.Receive(buffer, sizeof buffer); });
    const auto took = Since(start);
    device.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, CommErrorCode::ReadFailed);
    EXPECT_LT(took, 1500ms) << "a 2000-byte read would time out after 2250 ms";
}

TEST(PosixCommLayer, ReadHandsOverWhatCameBeforeTheEndThenFails) {
    // A pseudo-terminal throws away unread bytes when it hangs up; a pipe keeps them.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    CommLayer &layer = PosixCommLayer();
    CommHandle handle;
    handle.fd = ends[0];
    CommTimeouts timeouts;
    timeouts.ReadIntervalTimeout = 1000;
    timeouts.ReadTotalTimeoutConstant = 2000;
    ASSERT_EQ(layer.SetTimeouts(handle, timeouts), 0);
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    ::close(ends[1]);
    char buffer[100];
    const auto start = Clock::now();
    const CommTransfer first = layer.Read(handle, buffer, sizeof buffer);
    EXPECT_EQ(first.count, 3u);
    EXPECT_EQ(first.error, 0);
    const CommTransfer second = layer.Read(handle, buffer, sizeof buffer);
    EXPECT_EQ(second.count, 0u);
    EXPECT_EQ(second.error, EIO);
    EXPECT_LT(Since(start), 900ms) << "waited for a time-out instead";
    EXPECT_EQ(layer.Close(handle), 0);
}
