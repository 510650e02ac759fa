// What the command line does when it is stopped, when a reader leaves and when it was started
// without its standard descriptors: nothing reaches a device that the user did not send, and
// the line is put back.
#include "CliRun.h"
#include "TempDir.h"
#include "device/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Whether the program made the line raw within the time: it has opened the port.
bool Opened(const PtyPair &device, std::chrono::milliseconds within) {
    for (const auto until = Clock::now() + within; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (LineText(device.Line()) == "9600 8N2 raw")
            return true;
    return false;
}

std::string LinkOf(const std::string &path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

bool HoldsEventfd(const std::string &fds) {
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator(fds, ec))
        if (LinkOf(fd.path().string()) == "anon_inode:[eventfd]")
            return true;
    return false;
}

// Whether the process ignores the signal ("SigIgn") or its main thread blocks it ("SigBlk"), as
// its status in /proc says.
bool InMask(const std::string &proc, const std::string &mask, int signal) {
    const std::string status = ReadBytes(proc + "/status");
    const auto at = status.find("\n" + mask + ":");
    return at != std::string::npos &&
           (std::stoull(status.substr(at + mask.size() + 2), nullptr, 16) >> (signal - 1) & 1);
}

} // namespace

// Before the first byte went out there is nothing to put back: a stop ends the reading of the
// input at once, and the port is never opened.
TEST(CliInterrupt, AStopWhileTheInputIsReadEndsAtOnceAndSendsNothing) {
    enum class Input { StandardInput, NamedPipe, Terminal };
    const struct {
        const char *what;
        Input input;
        int signal;
    } cases[] = {
        {"standard input from a pipe that stays open", Input::StandardInput, SIGINT},
        {"a named pipe that stays open", Input::NamedPipe, SIGTERM},
        {"a terminal as standard input", Input::Terminal, SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PtyPair device(false);
        const std::string before = LineText(device.Line());
        const std::string pipe = dir.File("pipe.csv");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // The test holds the pipe's writer: two rows have come, and more may.
        const FileHandle writer(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_EQ(::write(writer.Get(), "a,b\r\nc,d\r\n", 10), 10);
        Terminal terminal;
        ChildOptions options;
        options.stdinPath = c.input == Input::Terminal ? terminal.pty.SlavePath() : pipe;
        ChildProcess cli(
            {kVelmor, "upload", "--port", device.SlavePath(), c.input == Input::NamedPipe ? pipe : "-"},
            options);
        // Signalled once the program has set the signal aside for itself, as it reads its input.
        const std::string proc = "/proc/" + std::to_string(cli.Pid());
        for (const auto until = Clock::now() + 5s; !InMask(proc, "SigBlk", c.signal) && Clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        cli.Signal(c.signal);
        const auto signalled = Clock::now();
        EXPECT_EQ(cli.Wait(5s), 128 + c.signal);
        EXPECT_LT(Clock::now() - signalled, 2s);
        EXPECT_EQ(cli.err, "velmor: upload interrupted; nothing was sent\n");
        EXPECT_EQ(device.Read(1, 100ms), "");
        EXPECT_EQ(LineText(device.Line()), before) << "the port was opened";
    }
}

// The first stop puts the line back; someone who asks again does not want to wait for that, and
// the second ends the program at once, by that signal. Both come while the program is stopped,
// so that the second is there before the first has been acted on.
TEST(CliInterrupt, ASecondStopEndsTheProgramAtOnceByThatSignal) {
    TempDir dir;
    PtyPair device(false);
    ChildProcess cli({kVelmor, "download", "--port", device.SlavePath(), dir.File("down.csv")});
    ASSERT_TRUE(Opened(device, 5s));
    cli.Pause();
    cli.Signal(SIGINT);
    cli.Signal(SIGTERM);
    cli.Resume();
    EXPECT_EQ(cli.Wait(5s), 128 + SIGTERM) << cli.err;
    EXPECT_TRUE(dir.Names().empty());
}

// A program started without standard error would open its port in that place, and its own
// messages (here: the trace that cannot be written) would go to the device among the sheet.
TEST(CliStreams, ClosedStandardDescriptorsLeadNowhere) {
    TempDir dir;
    WriteBytes(dir.File("up.csv"), "a,b\r\n");
    SimulatedDevice device(Sheet(), Unpaced());
    const Ran up =
        RunToEnd({"/bin/bash", "-c", "exec \"$0\" upload --trace /dev/full --port \"$1\" \"$2\" <&- 2>&-",
                  kVelmor, device.Path(), dir.File("up.csv")});
    EXPECT_EQ(up.status, 0);
    ASSERT_TRUE(device.WaitForExchanges(1, 5s));
    EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"2", "1", "a", "b"}));

    const Ran down = RunToEnd({"/bin/bash", "-c",
                               "exec \"$0\" download --timeout 5 --trace /dev/full --port \"$1\" \"$2\" 2>&-",
                               kVelmor, device.Path(), dir.File("down.csv")});
    EXPECT_EQ(down.status, 0);
    EXPECT_EQ(ReadBytes(dir.File("down.csv")), "a,b\r\n");
}

// Both programs hold /dev/null where a standard descriptor was closed, whatever they open later,
// and a reader that leaves is a failed write to them, not a signal that ends them.
TEST(CliStreams, BothProgramsPutNullWhereAStandardDescriptorWasClosedAndIgnoreSigpipe) {
    PtyPair device(false);
    TempDir dir;
    std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"velmor",
         {kVelmor, "download", "--timeout", "5", "--port", device.SlavePath(), dir.File("down.csv")}},
    };
#ifdef VELMOR_WINDOW_PROGRAM
    programs.push_back({"velmor-spreadsheet", {VELMOR_WINDOW_PROGRAM}});
#endif
    // Not a structured binding: the lambda below captures them, which this clang refuses.
    for (const auto &entry : programs) {
        const std::string &name = entry.first;
        const std::vector<std::string> &argv = entry.second;
        SCOPED_TRACE(name);
        std::vector<std::string> script{"/bin/bash", "-c", "exec \"$@\" <&- >&- 2>&-", "velmor"};
        script.insert(script.end(), argv.begin(), argv.end());
        ChildProcess program(script, WithEnv({{"QT_QPA_PLATFORM", "offscreen"}}));
        const std::string proc = "/proc/" + std::to_string(program.Pid()), fds = proc + "/fd/";
        // Once it is under way: the port is open, or Qt's event loop has its eventfd.
        const auto started = [&] {
            return LinkOf(proc + "/exe") == argv[0] &&
                   (name == "velmor" ? Opened(device, 10ms) : HoldsEventfd(fds));
        };
        for (const auto until = Clock::now() + 10s; Clock::now() < until && !started();)
            std::this_thread::sleep_for(20ms);
        for (const char *fd : {"0", "1", "2"})
            EXPECT_EQ(LinkOf(fds + fd), "/dev/null") << fd;
        EXPECT_TRUE(InMask(proc, "SigIgn", SIGPIPE)) << "a reader that leaves would end it";
        program.Signal(SIGTERM);
        program.Wait(5s);
    }
}

// A reader that leaves ends neither the program nor the transfer: a trace that can no longer be
// written is said once, and the transfer goes on and puts the line back.
TEST(CliTrace, ATraceWhoseReaderLeavesIsReportedAndTheTransferGoesOn) {
    for (const std::string command : {"download", "upload"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        const std::string trace = dir.File("trace");
        ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
        FileHandle reader(::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        WriteBytes(dir.File("up.csv"), "p,q\r\n");
        // Paced, the download lasts seconds after the open.
        SimulatedDevice device(SheetOf(20, 10, std::vector<std::string>(200, "0123456789")));
        ChildProcess cli({kVelmor, command, "--trace", trace, "--port", device.Path(),
                          dir.File(command == "download" ? "down.csv" : "up.csv")});
        // The reader goes once the port is open, long before the paced device's first byte.
        std::string traced;
        for (const auto until = Clock::now() + 5s;
             traced.find(" open\n") == std::string::npos && Clock::now() < until;
             std::this_thread::sleep_for(5ms)) {
            char buffer[512];
            const ssize_t n = ::read(reader.Get(), buffer, sizeof buffer);
            traced.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        }
        reader.Close();
        EXPECT_EQ(cli.Wait(20s), 0) << cli.err;
        EXPECT_EQ(cli.err, "velmor: cannot write the trace " + trace +
                               ": Broken pipe; the transfer goes on without it\n");
        if (command == "download") {
            std::string row = "0123456789";
            for (int col = 2; col <= 20; ++col)
                row += ",0123456789";
            std::string rows;
            for (int r = 1; r <= 10; ++r)
                rows += row + "\r\n";
            EXPECT_EQ(ReadBytes(dir.File("down.csv")), rows);
        } else {
            ASSERT_TRUE(device.WaitForExchanges(1, 5s));
            EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"2", "1", "p", "q"}));
        }
    }
}

// A download to standard output whose reader has gone by the time the sheet is there: the sheet
// was not delivered, and the program says so instead of dying without a word.
TEST(CliStreams, StandardOutputWhoseReaderLeavesIsAFailure) {
    TempDir dir;
    PtyPair device;
    const std::string before = LineText(device.Line());
    const std::string release = dir.File("release");
    ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // Held both ways by the test, so that a line written before the reader opens it waits there.
    const FileHandle holder(::open(release.c_str(), O_RDWR | O_CLOEXEC));
    // The reader of the program's output waits for the test's word, then leaves.
    ChildProcess script({"/bin/bash", "-c",
                         "{ \"$0\" download --port \"$1\" -; echo \"exit $?\" >&2; } | "
                         "{ head -n 1 \"$2\" >/dev/null; exec <&-; echo gone >&2; }",
                         kVelmor, device.SlavePath(), release});
    ASSERT_TRUE(Opened(device, 5s));
    const auto opened = Clock::now();
    ASSERT_EQ(::write(holder.Get(), "go\n", 3), 3);
    ASSERT_TRUE(script.WaitFor([&] { return script.err.find("gone\n") != std::string::npos; }, 5s));
    std::this_thread::sleep_until(opened + 1s); // past the read that throws away what comes first
    device.Write("1,1,x,");
    EXPECT_EQ(script.Wait(10s), 0);
    EXPECT_EQ(script.err,
              "gone\nvelmor: cannot write standard output: nobody reads it: the reader of the pipe has gone\n"
              "exit 1\n");
    EXPECT_EQ(LineText(device.Line()), before);
}
