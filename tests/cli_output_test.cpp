// What the command line writes, and where: an empty sheet from the device keeps a good file, an
// endless input is refused before it fills the memory, output that cannot be written is a
// failure, and names reach the terminal escaped.
#include "CliRun.h"
#include "FakeSerialTree.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A device that answers with a sheet without cells has likely been reset, or is the wrong one:
// a file that holds cells is kept, unless the user asks for the empty sheet.
TEST(CliDownload, AnEmptySheetFromTheDeviceKeepsAFileThatHoldsCells) {
    const struct {
        const char *counts; // what the device sends
        const char *before; // FILE's content before, or nullptr when there is none
        const char *option; // or nullptr
        bool toStandardOutput;
        int status;
        const char *after; // FILE's content, or standard output's
    } cases[] = {
        {"0,0,", "keep,me\r\n", nullptr, false, 1, "keep,me\r\n"},
        {"-1,-1,", "keep,me\r\n", nullptr, false, 1, "keep,me\r\n"},
        {"0,2,", "keep,me\r\n", "--mkdir", false, 1, "keep,me\r\n"}, // a named save
        {"2,-3,", "keep,me\r\n", "--allow-empty", false, 0, ""},
        {"0,3,", nullptr, nullptr, false, 0, "\r\n\r\n\r\n"},
        {"0,0,", "", nullptr, false, 0, ""},
        {"0,3,", nullptr, nullptr, true, 0, "\r\n\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.counts) + (c.before ? " over a file " : " ") + (c.option ? c.option : ""));
        TempDir dir;
        const std::string file = dir.File("sheet.csv");
        if (c.before)
            WriteBytes(file, c.before);
        PtyPair device;
        std::vector<std::string> args{kVelmor, "download", "--port", device.SlavePath()};
        if (c.option)
            args.push_back(c.option);
        args.push_back(c.toStandardOutput ? "-" : file);
        ChildProcess cli(args);
        for (const auto until = Clock::now() + 5s;
             LineText(device.Line()) != "9600 8N2 raw" && Clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(1s); // past the read that throws away what comes first
        device.Write(c.counts);
        EXPECT_EQ(cli.Wait(5s), c.status);
        EXPECT_EQ(cli.err, c.status == 1 ? std::string("velmor: the device sent an empty sheet; ") + file +
                                               " was kept (--allow-empty saves it)\n"
                                         : "");
        EXPECT_EQ(c.toStandardOutput ? cli.out : ReadBytes(file), c.after);
    }
}

// The device holds at most 65535 columns and rows: an input that passes that is refused as soon
// as it does, rather than read for ever into memory.
TEST(CliUpload, AnEndlessInputIsRefusedOnceItPassesWhatTheDeviceHolds) {
    const std::string limit = "; the device takes at most 65535 columns and 65535 rows; nothing was sent\n";
    const struct {
        const char *input;
        std::string err;
    } cases[] = {
        {"yes", "velmor: cannot upload standard input: it holds more than 65535 rows" + limit},
        {"yes , | tr -d '\\n'",
         "velmor: cannot upload standard input: it holds more than 65535 columns" + limit},
    };
    std::string bound = "ulimit -v 1000000; ";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    bound.clear(); // the sanitizers reserve more address space than any such bound
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const Ran ran =
            RunToEnd({"/bin/bash", "-c",
                      bound + c.input + " | \"$0\" upload --port /dev/velmor-no-such-port -", kVelmor});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, c.err);
    }
}

TEST(CliStreams, OutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    tree.AddAcm("ttyACM0", "Maker", "Board", "1");
    const struct {
        const char *command;
        std::string reason;
    } cases[] = {
        {"ports >/dev/full", "The disk is full."},  {"ports >&-", "it is closed"},
        {"--help >/dev/full", "The disk is full."}, {"download --help >/dev/full", "The disk is full."},
        {"sim >/dev/full", "The disk is full."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const Ran ran = RunToEnd({"/bin/bash", "-c", "exec \"$0\" " + std::string(c.command), kVelmor},
                                 WithEnv({{"VELMOR_SYSROOT", dir.Path().string()}}), 10s);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "velmor: cannot write standard output: " + c.reason + "\n");
    }
}

// A name may hold any byte; on the terminal it shows on one line, and ESC and BEL do nothing.
TEST(CliNames, NamesReachTheTerminalEscapedOnOneLine) {
    TempDir dir;
    const std::string hostile = "nope\x1b]0;PWNED\a\n2nd-line", shown = "nope\\x1b]0;PWNED\\x07\\x0a2nd-line";
    const std::string noPort = "/dev/velmor-no-such-port",
                      missing = ". Check that the device or adapter is plugged in.";
    const std::string names =
        "a device path such as /dev/ttyUSB0 or the name of a serial port of this machine such as ttyUSB0";
    const struct {
        std::vector<std::string> args;
        std::string com1; // VELMOR_COM1
        std::string line; // the first line of standard error
    } cases[] = {
        {{"upload", "--port", noPort, dir.File(hostile)},
         "",
         "velmor: cannot read " + dir.File(shown) + ": There is no such file."},
        {{"download", "--port", noPort, dir.File(hostile + "/x.csv")},
         "",
         "velmor: cannot save " + dir.File(shown + "/x.csv") + ": The file or its folder does not exist."},
        {{"download", "--port", "/dev/" + hostile, dir.File("x.csv")},
         "",
         "velmor: download from /dev/" + shown + " failed: There is no serial port at /dev/" + shown +
             missing},
        {{"upload", "--port", "usb-" + hostile, dir.File("x.csv")},
         "",
         "velmor: --port takes COM1, COM2, " + names + ", not 'usb-" + shown + "'"},
        {{"download", dir.File("x.csv")},
         "/dev/" + hostile,
         "velmor: download from COM1 failed: There is no serial port at COM1 (/dev/" + shown + ")" + missing},
        {{"download", dir.File("x.csv")},
         "usb-" + hostile,
         "velmor: VELMOR_COM1 takes " + names + ", not 'usb-" + shown + "'"},
        {{"sim", "--sheet", dir.File(hostile)},
         "",
         "velmor: cannot read " + dir.File(shown) + ": There is no such file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A machine without ports, where a name cannot lead to one.
        const Ran ran =
            Velmor(c.args, WithEnv({{"VELMOR_COM1", c.com1}, {"VELMOR_SYSROOT", dir.Path().string()}}));
        EXPECT_NE(ran.status, 0);
        EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), c.line);
        EXPECT_EQ(ran.err.find_first_of("\x1b\a"), std::string::npos);
    }
}
