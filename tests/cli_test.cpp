// The velmor command line, run as users run it, against simulated devices; what it keeps and
// sends is held against what the window's own steps keep and send on the same input.
#include "CliRun.h"
#include "FakeSerialTree.h"
#include "PtyPair.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "UnixSocket.h"
#include "device/SimulatedDevice.h"
#include "platform/FileHandle.h"
#include "serial/TCommPort.h"
#include "sheet/SheetFileIO.h"
#include "transfer/Stream.h"
#include "transfer/Transfer.h"

#include "DeviceFixtures.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// For runs that must not reach a port: should one be let through, COM1 and COM2 lead nowhere.
const ChildOptions kNoComPorts =
    WithEnv({{"VELMOR_COM1", "/dev/velmor-no-com1"}, {"VELMOR_COM2", "/dev/velmor-no-com2"}});

// What the window keeps from a Download into its start sheet, saved with Save.
std::string WindowDownloadAndSave(const SimulatedDevice &device, const std::string &path) {
    RecordingView window;
    EXPECT_EQ(RunDownload({device.Path(), {}}, window, window.Stop()).kind, TransferOutcome::Done);
    SaveSheetFile(window.sheet, path);
    return ReadBytes(path);
}

// Whether the user nobody can run the program: every folder above it must let others through.
bool OthersCanRun(const std::string &program) {
    std::filesystem::path path = program;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
        return false;
    for (path = path.parent_path(); !path.empty() && path != path.root_path(); path = path.parent_path())
        if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    return true;
}

} // namespace

TEST(CliDownload, SavesTheBytesThatTheWindowsDownloadAndSaveWould) {
    const struct {
        const char *what;
        Sheet sheet;
        const char *bytes; // when stated outright
    } cases[] = {
        {"three columns, two rows", SheetOf(3, 2, {"a", "b", "c", "d", "e", "f"}), "a,b,c\r\nd,e,f\r\n"},
        {"larger than the start sheet", Numbered(8, 12), nullptr},
        {"bytes as they are",
         SheetOf(3, 2, {" spaced ", "\"quoted\"\r\nline", "\x80\xff" + std::string(97, 'z'), "", "e"}),
         nullptr},
        {"no columns", SheetOf(0, 3, {}), "\r\n\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SimulatedDevice forCli(c.sheet, Unpaced()), forWindow(c.sheet, Unpaced());
        ChildProcess cli({kVelmor, "download", "--port", forCli.Path(), dir.File("cli.csv")});
        const std::string window = WindowDownloadAndSave(forWindow, dir.File("window.csv"));
        EXPECT_EQ(cli.Wait(20s), 0) << cli.err;
        EXPECT_EQ(cli.out + cli.err, "") << "nothing to say when standard error is no terminal";
        EXPECT_EQ(ReadBytes(dir.File("cli.csv")), window);
        if (c.bytes) {
            EXPECT_EQ(window, c.bytes);
        }
    }
}

TEST(CliDownload, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
    TempDir dir;
    const std::string file = dir.File("sheet.csv");
    WriteBytes(file, std::string(500, 'o') + "\r\n");
    ::chmod(file.c_str(), 0640);
    SimulatedDevice device(SheetOf(2, 1, {"x", "y"}), Unpaced());
    // Quiet on a terminal: neither bar nor summary.
    Terminal terminal;
    const Ran ran = Velmor({"download", "--quiet", "--port", device.Path(), file}, ErrorsTo(terminal.pty));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(terminal.pty.Read(1, 100ms), "");
    EXPECT_EQ(ReadBytes(file), "x,y\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"sheet.csv"}));
}

TEST(CliDownload, AFailedDownloadWritesNothing) {
    const struct {
        const char *what;
        Sheet sheet;
        DeviceFault fault;
        bool existing; // FILE is there before
        const char *reason;
    } cases[] = {
        {"row count not a number", SheetOf(3, 2, {}), DeviceFault::NonIntegerCount, true,
         "'2x' is not a valid integer value"},
        {"count over 65535", SheetOf(65536, 1, {}), DeviceFault::None, false,
         "announced 65536 rows or columns"},
        {"item over 99 bytes", SheetOf(2, 1, {"a", "b"}), DeviceFault::LongItem, true, "more than 99 bytes"},
        {"hang-up after four items", SheetOf(3, 2, {"a", "b", "c"}), DeviceFault::HangUp, false,
         "stopped answering: it was unplugged or hung up"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.File("sheet.csv");
        if (c.existing)
            WriteBytes(file, "keep me\r\n");
        SimulatedDevice device(c.sheet, Unpaced(c.fault, 4));
        const Ran ran = Velmor({"download", "--port", device.Path(), file});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err.rfind("velmor: download from " + device.Path() + " failed: ", 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_EQ(dir.Names(),
                  c.existing ? std::vector<std::string>{"sheet.csv"} : std::vector<std::string>{});
        if (c.existing) {
            EXPECT_EQ(ReadBytes(file), "keep me\r\n");
        }
    }
}

// The disk fills while the sheet is saved through a link to a file not yet made: the link stays
// as the user left it, and no empty file appears at its target.
TEST(CliDownload, ASaveThatFailsRemovesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "small");
    std::filesystem::create_symlink("small/new.csv", dir.Path() / "link.csv");
    std::vector<std::string> cells(50 * 50, "0123456789");
    SimulatedDevice device(SheetOf(50, 50, cells), Unpaced());
    Ran ran{};
    {
        FileSizeLimit limit(4096); // passes to the program
        ran = Velmor({"download", "--port", device.Path(), dir.File("link.csv")});
    }
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "velmor: cannot save " + dir.File("link.csv") +
                           ": The file would grow larger than the system allows.\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "small"));
}

// A trace that reaches the file size limit (ulimit -f) is reported once, and the download goes
// on: the signal that the limit raises does not end the program.
TEST(CliDownload, ATraceBeyondTheFileSizeLimitIsReportedAndTheDownloadGoesOn) {
    TempDir dir;
    std::vector<std::string> cells(20 * 20, "0123456789");
    SimulatedDevice device(SheetOf(20, 20, cells), Unpaced());
    Ran ran{};
    {
        FileSizeLimit limit(8192);
        std::signal(SIGXFSZ, SIG_DFL); // as a shell hands it to the program; put back by the limit
        ran = Velmor(
            {"download", "--port", device.Path(), "--trace", dir.File("trace.log"), dir.File("sheet.csv")});
    }
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "velmor: cannot write the trace " + dir.File("trace.log") +
                           ": File too large; the transfer goes on without it\n");
    EXPECT_EQ(ReadBytes(dir.File("sheet.csv")).substr(0, 22), "0123456789,0123456789,");
    EXPECT_LE(std::filesystem::file_size(dir.File("trace.log")), 8192u);
}

// A file that cannot be read or saved is named before any port is tried: the port given here
// does not exist, and its message never shows.
TEST(CliFiles, AFileThatCannotBeReadOrSavedFailsBeforeThePort) {
    TempDir dir;
    WriteBytes(dir.File("long.csv"), "a," + std::string(100, 'x') + "\r\n");
    std::filesystem::create_directory(dir.File("folder.csv"));
    UnixSocket socket(dir.File("socket.csv"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0666), 0);
    std::filesystem::create_symlink("loop.csv", dir.Path() / "loop.csv");
    const std::string noPort = "/dev/velmor-no-such-port";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"upload", "--port", noPort, dir.File("none.csv")},
         "cannot read " + dir.File("none.csv") + ": There is no such file."},
        {{"upload", "--port", noPort, dir.File("folder.csv")},
         "cannot read " + dir.File("folder.csv") + ": It is a folder, not a file."},
        {{"upload", "--port", noPort, dir.File("long.csv")},
         "cannot read " + dir.File("long.csv") +
             ": A field holds 100 bytes or more; 99 is the most a field may hold."},
        {{"upload", "--port", noPort, dir.File("socket.csv")},
         "cannot read " + dir.File("socket.csv") + ": It is not a regular file."},
        {{"upload", "--port", noPort, dir.File("loop.csv")},
         "cannot read " + dir.File("loop.csv") + ": Its symbolic links go round in a loop."},
        {{"download", "--port", noPort, dir.File("loop.csv")},
         "cannot save " + dir.File("loop.csv") + ": Its symbolic links go round in a loop."},
        {{"sim", "--sheet", dir.File("fifo.csv")},
         "cannot read " + dir.File("fifo.csv") + ": It is not a regular file."},
        {{"download", "--port", noPort, dir.File("fifo.csv")},
         "cannot save " + dir.File("fifo.csv") + ": It is not a regular file."},
        {{"sim", "--sheet", dir.File("long.csv")},
         "cannot read " + dir.File("long.csv") +
             ": A field holds 100 bytes or more; 99 is the most a field may hold."},
        {{"download", "--port", noPort, dir.File("none/sheet.csv")},
         "cannot save " + dir.File("none/sheet.csv") + ": The file or its folder does not exist."},
        {{"download", "--port", noPort, dir.File("folder.csv")},
         "cannot save " + dir.File("folder.csv") + ": It is a folder, not a file."},
        {{"download", "--port", noPort, "/dev/null"},
         "cannot save /dev/null: Only a regular file can be saved over: /dev/null."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Ran ran = Velmor(c.args);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "velmor: " + c.message + "\n");
        EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"fifo.csv", "folder.csv", "long.csv", "loop.csv", "socket.csv"}));
}

TEST(CliPort, APortThatCannotBeOpenedFailsAtOnceWithTheReason) {
    TempDir dir;
    WriteBytes(dir.File("up.csv"), "a,b\r\n");
    SimulatedDevice device(Sheet(), Unpaced());
    TCommPort holder; // another program that has the port
    holder.SetPortName(device.Path());
    holder.Open();
    const std::string busy = device.Path();
    const struct {
        const char *what;
        std::vector<std::string> port;
        std::vector<std::pair<std::string, std::string>> env;
        std::string named;
        std::string reason;
    } cases[] = {
        {"missing path",
         {"--port", "/dev/velmor-no-such-port"},
         {},
         "/dev/velmor-no-such-port",
         "There is no serial port at /dev/velmor-no-such-port. Check that the device or adapter is plugged "
         "in."},
        {"COM1 by default, from the environment",
         {},
         {{"VELMOR_COM1", "/dev/velmor-no-com1"}},
         "COM1",
         "There is no serial port at COM1 (/dev/velmor-no-com1). Check that the device or adapter is plugged "
         "in."},
        {"COM2 from the environment",
         {"--port=COM2"},
         {{"VELMOR_COM2", "/dev/velmor-no-com2"}},
         "COM2",
         "There is no serial port at COM2 (/dev/velmor-no-com2). Check that the device or adapter is plugged "
         "in."},
        {"busy", {"--port", busy}, {}, busy, "The port " + busy + " is in use by another program."},
        {"not a terminal", {"--port", "/dev/null"}, {}, "/dev/null", "/dev/null is not a serial port."},
        {"a device that is no terminal",
         {"--port", "/dev/random"},
         {},
         "/dev/random",
         "/dev/random is not a serial port."},
    };
    for (const std::string command : {"download", "upload"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(command + ": " + c.what);
            std::vector<std::string> args{command};
            args.insert(args.end(), c.port.begin(), c.port.end());
            args.push_back(dir.File(command == "download" ? "down.csv" : "up.csv"));
            const auto start = Clock::now();
            const Ran ran = Velmor(args, WithEnv(c.env));
            EXPECT_LT(Clock::now() - start, 2s);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, "velmor: " + command + (command == "download" ? " from " : " to ") + c.named +
                                   " failed: " + c.reason + "\n");
        }
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"up.csv"}));
}

// The names a person gives a port, on the command line and in the environment, lead to the one
// device that the message names; a name that leads nowhere is refused by where it was given.
TEST(CliPort, PortNamesLeadToTheDeviceTheyNameOrAreRefusedWhereTheyWereGiven) {
    TempDir dir;
    // Adapters that this machine does not have, so that nothing real is opened.
    FakeSerialTree tree(dir.Path() / "machine");
    const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    tree.AddUsbSerial("ttyUSB93", "ftdi_sio", "FTDI", "FT232R USB UART", "A50285BI", byId);
    const std::string missing = ". Check that the device or adapter is plugged in.\n";
    const std::string names =
        "a device path such as /dev/ttyUSB0 or the name of a serial port of this machine such as ttyUSB0";
    const struct {
        std::vector<std::string> port;
        std::vector<std::pair<std::string, std::string>> env;
        int status;
        std::string err; // from its start
    } cases[] = {
        {{},
         {{"VELMOR_COM1", "/dev/velmor-no-com1"}},
         1,
         "velmor: download from COM1 failed: There is no serial port at COM1 (/dev/velmor-no-com1)" +
             missing},
        {{},
         {{"VELMOR_COM1", "ttyUSB93"}},
         1,
         "velmor: download from COM1 failed: There is no serial port at COM1 (/dev/ttyUSB93)" + missing},
        {{"--port", "COM2"},
         {{"VELMOR_COM2", byId}},
         1,
         "velmor: download from COM2 failed: There is no serial port at COM2 (/dev/serial/by-id/" + byId +
             ")" + missing},
        {{"--port", "/dev/velmor-no-such-port"},
         {},
         1,
         "velmor: download from /dev/velmor-no-such-port failed: There is no serial port at "
         "/dev/velmor-no-such-port" +
             missing},
        {{"--port", byId},
         {},
         1,
         "velmor: download from " + byId + " failed: There is no serial port at " + byId +
             " (/dev/serial/by-id/" + byId + ")" + missing},
        {{"--port", "ttyUSB93"},
         {},
         1,
         "velmor: download from ttyUSB93 failed: There is no serial port at ttyUSB93 (/dev/ttyUSB93)" +
             missing},
        {{"--port", "dev/ttyUSB93"},
         {},
         2,
         "velmor: --port takes COM1, COM2, " + names + ", not 'dev/ttyUSB93'\n\nusage: velmor COMMAND"},
        {{"--port", "COM3"},
         {{"VELMOR_COM1", "/dev/velmor-no-com1"}},
         2,
         "velmor: --port takes COM1, COM2, " + names + ", not 'COM3'\n\nusage: velmor COMMAND"},
        // Named by the variable, and without the usage text, which cannot help with it.
        {{},
         {{"VELMOR_COM1", "dev/ttyUSB93"}},
         2,
         "velmor: VELMOR_COM1 takes " + names + ", not 'dev/ttyUSB93'\n"},
        {{"--port", "COM2"},
         {{"VELMOR_COM2", "COM1"}},
         2,
         "velmor: VELMOR_COM2 takes " + names + ", not 'COM1'\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"download"};
        args.insert(args.end(), c.port.begin(), c.port.end());
        args.push_back(dir.File("down.csv"));
        std::vector<std::pair<std::string, std::string>> env = c.env;
        env.emplace_back("VELMOR_SYSROOT", tree.Root().string());
        SCOPED_TRACE((c.port.empty() ? "no --port" : c.port.back()) + " with " +
                     (c.env.empty() ? "no variable" : c.env[0].first + "=" + c.env[0].second));
        const Ran ran = Velmor(args, WithEnv(env));
        EXPECT_EQ(ran.status, c.status);
        // A message that ends its line is all there is; the others go on with the usage text.
        EXPECT_EQ(c.err.back() == '\n' ? ran.err : ran.err.substr(0, c.err.size()), c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("down.csv")));
}

TEST(CliPort, APortThatMayNotBeUsedSaysWhoseItIsAndWhatWouldHelp) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the port to another owner and group needs root";
    // Root may open anything; the user nobody meets the port's permissions as users do.
    if (!OthersCanRun(kVelmor))
        GTEST_SKIP() << "the user nobody cannot reach " << kVelmor;
    const group *dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no dialout group here";
    const struct {
        const char *what;
        gid_t group;
        mode_t mode;
        std::string advice;
    } cases[] = {
        {"the dialout group may use it", dialout->gr_gid, 0660,
         ": it belongs to root, group dialout, mode rw-rw----. Add your user to the dialout group "
         "(sudo usermod -aG dialout $USER), then log out and in again."},
        {"only root may use it", 0, 0600,
         ": it belongs to root, group root, mode rw-------. Only root may read and write it, so joining a "
         "group would not help. Whoever looks after this machine can give it to the dialout group with "
         "mode rw-rw---- (660); then add your user to that group."},
    };
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDevice device(Sheet(), Unpaced());
        ASSERT_EQ(::chown(device.Path().c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(device.Path().c_str(), c.mode), 0);
        ChildOptions options;
        options.asNobody = true;
        const Ran ran = Velmor({"download", "--port", device.Path(), dir.File("down.csv")}, options);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "velmor: download from " + device.Path() + " failed: You may not use the port " +
                               device.Path() + c.advice + "\n");
    }
}

TEST(CliUpload, SendsTheStreamThatTheWindowsOpenAndUploadWould) {
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"smaller than the start sheet", "a,b\r\nc,d\r\n"},
        {"rows of different lengths, bytes as they are, the last line unended",
         "p\r\n" + std::string(99, 'n') + ", \"q\" ,\x80\xff\r\nt,u"},
        {"lines ended by LF alone", "w,x\ny,z\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.File("up.csv");
        WriteBytes(file, c.bytes);
        SimulatedDevice forCli(Sheet(), Unpaced()), forWindow(Sheet(), Unpaced());
        ChildProcess cli({kVelmor, "upload", "--port", forCli.Path(), file});
        {
            // The window: Open into its start sheet, then Upload.
            RecordingView window;
            LoadSheetFile(window.sheet, file);
            EXPECT_EQ(RunUpload({forWindow.Path(), {}}, window.sheet, window, window.Stop()).kind,
                      TransferOutcome::Done);
        }
        EXPECT_EQ(cli.Wait(20s), 0) << cli.err;
        EXPECT_EQ(cli.out + cli.err, "");
        ASSERT_TRUE(forCli.WaitForExchanges(1, 5s));
        ASSERT_TRUE(forWindow.WaitForExchanges(1, 5s));
        const auto items = forCli.LastUpload();
        EXPECT_EQ(Texts(items), Texts(forWindow.LastUpload()));
        // The window's pacing, as the device reads it: a late read on a busy machine shortens
        // the gap after it, so each item is held against the time since the first, which only
        // the first item's own late read can shorten (by less than a pause).
        for (std::size_t i = 2; i < items.size(); ++i)
            EXPECT_GE(items[i].at - items[0].at,
                      kColumnCountPause + kRowCountPause + static_cast<int>(i - 2) * kCellPause - 45ms)
                << i;
    }
}

// Ctrl+C ends an upload at once, with nothing more sent: here 300 ms into the pause of about a
// second after the row count, which it does not wait out. On a machine so busy that the signal
// came after the pause, the case runs again.
TEST(CliInterrupt, CtrlCEndsAnUploadAtOnceWithNothingMoreSent) {
    TempDir dir;
    WriteBytes(dir.File("up.csv"), "c,c,c,c,c\r\nc,c,c,c,c\r\n");
    for (int attempt = 1;; ++attempt) {
        SimulatedDevice device(Sheet(), Unpaced());
        Terminal terminal;
        ChildProcess cli({kVelmor, "upload", "--port", device.Path(), dir.File("up.csv")},
                         ErrorsTo(terminal.pty));
        // The bar shows once the port is open; the counts go out at once, then the pause.
        std::string shown;
        ASSERT_TRUE(ReadUntil(terminal.pty, shown, "] 0 cells", 10s)) << shown;
        const auto opened = Clock::now();
        std::this_thread::sleep_for(kColumnCountPause + 300ms);
        cli.Signal(SIGINT);
        const auto signalled = Clock::now();
        EXPECT_EQ(cli.Wait(5s), 130);
        const auto took = Clock::now() - signalled;
        if (signalled - opened > kColumnCountPause + kRowCountPause - 100ms && attempt < 3)
            continue;
        EXPECT_LT(took, 500ms) << "the pause was waited out";
        std::cout << "[ MEASURED ] Ctrl+C in the pause after the row count: velmor ended "
                  << std::chrono::duration<double, std::milli>(took).count() << " ms after the signal\n";
        ASSERT_TRUE(device.WaitForExchanges(1, 3s));
        EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"5", "2"}));
        ReadUntil(terminal.pty, shown, "cells\n", 1s);
        EXPECT_NE(shown.find("\r\033[Kvelmor: upload interrupted after 0 of 10 cells\n"), std::string::npos)
            << shown;
        break;
    }
}

TEST(CliInterrupt, CtrlCEndsADownloadFromASilentDeviceAndWritesNothing) {
    TempDir dir;
    SimulatedDevice device(Sheet(), Unpaced(DeviceFault::Silence));
    Terminal terminal;
    ChildProcess cli({kVelmor, "download", "--port", device.Path(), dir.File("down.csv")},
                     ErrorsTo(terminal.pty));
    std::string shown;
    ASSERT_TRUE(ReadUntil(terminal.pty, shown, "] 0 cells", 5s)) << shown;
    // After a while with nothing, the wait is said on a line of its own above the bar.
    ASSERT_TRUE(ReadUntil(terminal.pty, shown,
                          "\r\033[Kvelmor: waiting for the device on " + device.Path() +
                              " ... Is the Velmor on and sending? Ctrl+C stops the wait.\n",
                          10s))
        << shown;
    cli.Signal(SIGINT);
    const auto signalled = Clock::now();
    EXPECT_EQ(cli.Wait(5s), 130);
    EXPECT_LT(Clock::now() - signalled, 1s);
    ReadUntil(terminal.pty, shown, "written\n", 1s);
    EXPECT_NE(shown.find("velmor: download interrupted; " + dir.File("down.csv") + " was not written\n"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(dir.Names().empty());
}

// A closed terminal (SIGHUP) or a stopped service (SIGTERM) ends a download as Ctrl+C does: the
// line as it was, the port free for the next program, and the signal in the exit status.
TEST(CliInterrupt, EachStopSignalPutsTheLineBackAndReleasesThePort) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        PtyPair device(false); // a silent device, its line as a fresh terminal has it
        const std::string before = LineText(device.Line());
        ChildProcess cli({kVelmor, "download", "--port", device.SlavePath(), dir.File("down.csv")});
        const auto opened = Clock::now() + 5s;
        while (LineText(device.Line()) != "9600 8N2 raw" && Clock::now() < opened)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(LineText(device.Line()), "9600 8N2 raw");
        cli.Signal(signal);
        const auto signalled = Clock::now();
        EXPECT_EQ(cli.Wait(5s), 128 + signal);
        EXPECT_LT(Clock::now() - signalled, 2s);
        EXPECT_EQ(LineText(device.Line()), before);
        EXPECT_NE(cli.err.find("velmor: download interrupted; "), std::string::npos) << cli.err;
        TCommPort next;
        EXPECT_NO_THROW(next.OpenDevice(device.SlavePath())) << "the port was left held";
        EXPECT_TRUE(dir.Names().empty());
    }
}

TEST(CliSim, ServesItsSheetKeepsWhatArrivesAndStopsOnCtrlC) {
    TempDir dir;
    const std::string served = "Station,Reading\r\nNorth,21.5\r\n", sent = "a,b,c\r\nd,e,f\r\n";
    WriteBytes(dir.File("served.csv"), served);
    WriteBytes(dir.File("sent.csv"), sent);
    const std::string kept = dir.File("kept.csv");
    ChildProcess sim({kVelmor, "sim", "--no-pace", "--sheet", dir.File("served.csv"), "--save", kept});
    ASSERT_TRUE(sim.WaitFor([&] { return sim.out.find("Ctrl+C") != std::string::npos; }, 5s)) << sim.err;
    const auto at = sim.out.find("\nVELMOR_COM1=");
    ASSERT_NE(at, std::string::npos) << sim.out;
    const std::string path = sim.out.substr(at + 13, sim.out.find('\n', at + 1) - at - 13);
    EXPECT_EQ(sim.out, "Simulated Velmor on " + path + "\nVELMOR_COM1=" + path + "\nPress Ctrl+C to stop.\n");

    // The line it prints is all that the command line needs.
    const Ran down = Velmor({"download", dir.File("down.csv")}, WithEnv({{"VELMOR_COM1", path}}));
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(ReadBytes(dir.File("down.csv")), served);

    const Ran up = Velmor({"upload", "--port", path, dir.File("sent.csv")});
    EXPECT_EQ(up.status, 0) << up.err;
    ASSERT_TRUE(sim.WaitFor([&] { return sim.err.find("saved to " + kept) != std::string::npos; }, 5s))
        << sim.err;
    EXPECT_EQ(ReadBytes(kept), sent);
    const Ran again = Velmor({"download", "--port", path, dir.File("again.csv")});
    EXPECT_EQ(ReadBytes(dir.File("again.csv")), sent) << "the device holds what it received";

    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Wait(3s), 0) << sim.err;
}

TEST(CliUsage, WrongUsageExitsWithTwoAndShowsTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"download"},
        {"download", "a.csv", "b.csv"},
        {"upload", "--port"},
        {"upload", "--port", "", "a.csv"},
        {"download", "--bogus", "a.csv"},
        {"download", "--timeout", "0", "a.csv"},
        {"download", "--timeout", "soon", "a.csv"},
        {"download", "a.csv", "--timeout"},
        {"upload", "--timeout", "1", "a.csv"},
        {"upload", "--trace"},
        {"upload", "--trace", "", "a.csv"},
        {"download", ""},
        {"upload", "--", ""},
        {"download", "--timeout", "1e9", "a.csv"},
        {"download", "--timeout", "0x10", "a.csv"},
        {"download", "--timeout", "-1", "a.csv"},
        {"download", "--timeout", "inf", "a.csv"},
        {"download", "--timeout", "86401", "a.csv"},
        {"upload", "--allow-empty=yes", "a.csv"},
        {"sim", "--fault", "sparks"},
        {"sim", "--fault", "hangup:x"},
        {"sim", "--save"},
        {"sim", "--sheet", ""},
        {"sim", "--save", ""},
        {"sim", "extra"},
        {"ports", "extra"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const auto &a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Ran ran = Velmor(args, kNoComPorts);
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find("usage: velmor COMMAND"), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out, "");
    }
}

TEST(CliUsage, HelpDescribesEveryOption) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"--help"},
         {"download", "upload", "sim", "--port", "--quiet", "--sheet", "--save", "--no-pace", "--fault"}},
        {{"download", "--help"},
         {"--port", "COM1", "COM2", "VELMOR_COM1", "--timeout", "--trace", "--quiet", "--allow-empty",
          "--help", "130", "standard output"}},
        {{"upload", "a.csv", "-h"},
         {"--port", "COM1", "COM2", "--trace", "--quiet", "--allow-empty", "--help", "Ctrl+C", "130",
          "standard input", "65535"}},
        {{"sim", "--help"},
         {"--sheet", "--save", "--no-pace", "--fault", "silence", "garbage", "bad-count", "long-item",
          "hangup:K", "VELMOR_COM1"}},
        {{"ports", "--help"}, {"/dev/serial/by-id", "usable", "in use", "permission denied", "--port"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Ran ran = Velmor(c.args);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        for (const auto &word : c.mentions)
            EXPECT_NE(ran.out.find(word), std::string::npos) << word;
    }
}

namespace {

// A line of `velmor ports` cut at its runs of two or more blanks.
std::vector<std::string> Columns(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t gap = line.find("  ", at);
        fields.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
        if (gap == std::string::npos)
            break;
        at = line.find_first_not_of(' ', gap);
    }
    return fields;
}

std::vector<std::vector<std::string>> Table(const std::string &out) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(Columns(out.substr(at, end - at)));
    EXPECT_EQ(at, out.size()) << "every line ends with a line end";
    return rows;
}

} // namespace

TEST(CliPorts, SaysPlainlyThatThereAreNone) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    tree.AddUart("ttyS1", 0, 1); // a ttyS node with no UART behind it is no port
    const Ran ran = Velmor({"ports"}, WithEnv({{"VELMOR_SYSROOT", dir.Path().string()}}));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "velmor: no serial ports found on this machine\n");
}

TEST(CliPorts, AHostileTreeNeitherStopsTheListNorReachesTheTerminalRaw) {
    TempDir dir;
    FakeSerialTree tree(dir.Path());
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", "\x1b]0;owned\aEvil\x1b[2J", "Big", "A5\tB\x7f\xc2\x9b",
                      "usb-\x1b[31mred\nline");
    tree.AddAcm("ttyACM0", "Maker", "Board", "1");
    tree.AddUart("ttyS0", 4, 0);
    // A product of 200 MB, mostly NULs; a FIFO that no one writes; a type without end.
    const std::filesystem::path product = tree.UsbDir("1-2") / "product";
    std::ofstream(product) << "Big";
    std::filesystem::resize_file(product, 200u << 20);
    std::filesystem::remove(tree.UsbDir("1-3") / "product");
    ASSERT_EQ(::mkfifo((tree.UsbDir("1-3") / "product").c_str(), 0600), 0);
    const std::filesystem::path type = dir.Path() / "sys/class/tty/ttyS0/type";
    std::filesystem::remove(type);
    std::filesystem::create_symlink("/dev/zero", type);

    // Bounded, so that a reader that keeps reading fails here instead of taking the machine.
    std::string limit = "ulimit -v 2000000; ";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    limit.clear(); // the sanitizers reserve more address space than any such bound
#endif
    const Ran ran = RunToEnd({"/bin/sh", "-c", limit + "exec \"$0\" ports", kVelmor},
                             WithEnv({{"VELMOR_SYSROOT", dir.Path().string()}}), 10s);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    std::vector<std::vector<std::string>> listed;
    for (auto row : Table(ran.out))
        listed.push_back({row.begin(), row.begin() + std::min<std::size_t>(row.size(), 3)});
    const std::vector<std::vector<std::string>> expected = {
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-\\x1b[31mred\\x0aline",
         "\\x1b]0;owned\\x07Evil\\x1b[2J Big, serial A5\\x09B\\x7f\\xc2\\x9b"},
        {"/dev/ttyACM0", "-", "Maker, serial 1"},
    };
    EXPECT_EQ(listed, expected) << ran.out;
}

TEST(CliPorts, ListsEachPortWithItsStableNameDescriptionAndState) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    FakeSerialTree tree(dir.Path());
    tree.AddUsbSerial("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", "A50285BI",
                      "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    tree.AddAcm("ttyACM0", "Arduino (www.arduino.cc)", "Arduino Uno", "7503");
    tree.AddUart("ttyS0", 4, 0);
    tree.AddUart("ttyS1", 0, 1);
    for (const char *node : {"ttyUSB0", "ttyACM0"})
        ::chmod(tree.Node(node).c_str(), 0666);
    ChildOptions options = WithEnv({{"VELMOR_SYSROOT", dir.Path().string()}});
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root may use any port; the user nobody meets the port's permissions as users do.
        if (!OthersCanRun(kVelmor))
            GTEST_SKIP() << "the user nobody cannot reach " << kVelmor;
        ::chmod(tree.Node("ttyS0").c_str(), 0600);
        options.asNobody = true;
    } else {
        ::chmod(tree.Node("ttyS0").c_str(), 0);
    }
    // Held open without a lock by this test: root's program, which nobody cannot look into.
    const FileHandle held(::open(tree.Node("ttyUSB0").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(held.IsOpen());
    const Ran ran = Velmor({"ports"}, options);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    const std::string unseen = "usable unless another user's program holds it";
    std::vector<std::vector<std::string>> expected = {
        {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
         "FTDI FT232R USB UART, serial A50285BI", root ? unseen : "in use"},
        {"/dev/ttyACM0", "-", "Arduino (www.arduino.cc) Arduino Uno, serial 7503", unseen},
        {"/dev/ttyS0", "-", "serial, 16550A UART",
         "permission denied (the user must be in the dialout group)"},
    };
    std::vector<std::vector<std::string>> listed = Table(ran.out);
    // A user who owns every process of the machine (as in some containers) sees them all.
    if (!root && listed.size() > 1 && listed[1].size() == 4 && listed[1][3] == "usable")
        expected[1][3] = "usable";
    EXPECT_EQ(listed, expected) << ran.out;
}

TEST(CliDownload, TimeoutEndsAWaitForASilentDeviceAndWritesNothing) {
    TempDir dir;
    SimulatedDevice device(SheetOf(2, 1, {}), Unpaced(DeviceFault::Silence));
    for (const std::string &file : {dir.File("down.csv"), std::string("-")}) {
        SCOPED_TRACE(file);
        const auto start = Clock::now();
        const Ran ran = Velmor({"download", "--timeout", "0.8", "--port", device.Path(), file});
        const auto took = Clock::now() - start;
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err,
                  "velmor: download from " + device.Path() + " failed: the device sent nothing for 0.8 s; " +
                      (file == "-" ? "nothing was written to standard output" : file + " was not written") +
                      "\n");
        EXPECT_EQ(ran.out, "");
        EXPECT_GE(took, 800ms);
        EXPECT_LT(took, 5s);
    }
    EXPECT_TRUE(dir.Names().empty());
}

// A device sending a byte now and then is not silent, however long its items take.
TEST(CliDownload, TimeoutCountsSilenceFromTheLastByte) {
    TempDir dir;
    PtyPair line;
    ChildProcess cli({kVelmor, "download", "--timeout", "1", "--trace", dir.File("trace.log"), "--port",
                      line.SlavePath(), dir.File("slow.csv")});
    const auto deadline = Clock::now() + 5s;
    while (ReadBytes(dir.File("trace.log")).find(" set time-outs") == std::string::npos) {
        ASSERT_LT(Clock::now(), deadline) << "the port was not opened";
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(500ms); // past the read that throws away what comes first
    for (char byte : std::string("1,1,abcdef,")) {
        line.Write(std::string_view(&byte, 1));
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_EQ(cli.Wait(5s), 0) << cli.err << ReadBytes(dir.File("trace.log"));
    EXPECT_EQ(ReadBytes(dir.File("slow.csv")), "abcdef\r\n");
}

// Ctrl+C leaves the device sending the rest of its sheet; the next download waits for the line
// to go quiet, says so, and saves the next sheet whole.
TEST(CliDownload, AfterCtrlCTheNextDownloadGetsTheWholeSheet) {
    TempDir dir;
    SimulatedDevice device(Numbered(20, 20));
    {
        Terminal terminal;
        ChildProcess cli({kVelmor, "download", "--port", device.Path(), dir.File("cut.csv")},
                         ErrorsTo(terminal.pty));
        std::string shown;
        ASSERT_TRUE(ReadUntil(terminal.pty, shown, "] 20/400 cells", 10s)) << shown;
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(5s), 130);
    }
    const Ran again = Velmor({"download", "--port", device.Path(), dir.File("whole.csv")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "velmor: waiting for the device on " + device.Path() +
                             " to finish sending ... Ctrl+C stops the wait.\n");
    SaveSheetFile(Numbered(20, 20), dir.File("expected.csv"));
    EXPECT_EQ(ReadBytes(dir.File("whole.csv")), ReadBytes(dir.File("expected.csv")));
}

TEST(CliStreams, DashWritesTheDownloadToStandardOutputAndReadsTheUploadFromStandardInput) {
    TempDir dir;
    SimulatedDevice device(SheetOf(3, 2, {"a", "b", "c", "d", "", "f"}), Unpaced());
    const Ran down = Velmor({"download", "--timeout", "5", "--port", device.Path(), "-"});
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(down.out, "a,b,c\r\nd,,f\r\n");
    EXPECT_EQ(down.err, "");

    WriteBytes(dir.File("up.csv"), "p,q\r\nr\r\n");
    ChildOptions fromFile;
    fromFile.stdinPath = dir.File("up.csv");
    const Ran up = Velmor({"upload", "--port", device.Path(), "--", "-"}, fromFile);
    EXPECT_EQ(up.status, 0) << up.err;
    ASSERT_TRUE(device.WaitForExchanges(2, 5s)); // the download was the first
    EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"2", "2", "p", "q", "r", ""}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"up.csv"}));
}

TEST(CliTrace, RecordsTheBytesOrSaysOnceThatItCannotAndTheTransferGoesOn) {
    TempDir dir;
    SimulatedDevice device(SheetOf(1, 1, {"x"}), Unpaced());
    const Ran traced =
        Velmor({"download", "--trace", dir.File("trace.log"), "--port", device.Path(), dir.File("a.csv")});
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(traced.err, "");
    const std::string trace = ReadBytes(dir.File("trace.log"));
    EXPECT_NE(trace.find(" " + device.Path() + " open\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" recv "), std::string::npos) << trace;
    EXPECT_NE(trace.find(" " + device.Path() + " close (done)\n"), std::string::npos) << trace;

    WriteBytes(dir.File("up.csv"), "u\r\n");
    const Ran full = Velmor({"upload", "--trace", "/dev/full", "--port", device.Path(), dir.File("up.csv")});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err, "velmor: cannot write the trace /dev/full: No space left on device; the transfer "
                        "goes on without it\n");
    ASSERT_TRUE(device.WaitForExchanges(2, 5s)); // the download was the first
    EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"1", "1", "u"}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.csv", "trace.log", "up.csv"}));
}

// One failed command early in a pipeline must not empty the device: an empty input is refused
// before the port is tried, unless asked for.
TEST(CliUpload, AnEmptyInputIsRefusedUnlessAskedFor) {
    TempDir dir;
    WriteBytes(dir.File("empty.csv"), "");
    const std::string noPort = "/dev/velmor-no-such-port";
    const std::string refusal = ": it is empty; nothing was sent (--allow-empty sends an empty sheet)\n";
    const struct {
        const char *what;
        std::string script; // "$0" is velmor, "$1" the port, $2 the option or nothing
        std::string named;
    } cases[] = {
        {"an empty file", "\"$0\" upload $2 --port \"$1\" " + dir.File("empty.csv"), dir.File("empty.csv")},
        {"a pipe from a command that failed",
         "cat /velmor-no-such.csv 2>/dev/null | \"$0\" upload $2 --port \"$1\" -", "standard input"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Ran refused = RunToEnd({"/bin/bash", "-c", c.script, kVelmor, noPort, ""});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "velmor: cannot upload " + c.named + refusal);

        // Asked for, it goes as the window's Open and Upload send it.
        SimulatedDevice device(SheetOf(1, 1, {"kept"}), Unpaced());
        const Ran sent = RunToEnd({"/bin/bash", "-c", c.script, kVelmor, device.Path(), "--allow-empty"});
        EXPECT_EQ(sent.status, 0) << sent.err;
        ASSERT_TRUE(device.WaitForExchanges(1, 5s));
        EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"1", "0"}));
    }
}

TEST(CliUpload, ASheetLargerThanTheDeviceTakesIsRefusedBeforeThePort) {
    TempDir dir;
    std::string wide;
    for (int col = 1; col <= 65536; ++col)
        wide += col == 1 ? "a" : ",a";
    WriteBytes(dir.File("wide.csv"), wide + "\r\n");
    std::string tall;
    for (int row = 1; row <= 65536; ++row)
        tall += "a\r\n";
    WriteBytes(dir.File("tall.csv"), tall);
    WriteBytes(dir.File("widest.csv"), wide.substr(2) + "\r\n");
    const std::string noPort = "/dev/velmor-no-such-port";
    const std::string limit = "; the device takes at most 65535 columns and 65535 rows; nothing was sent\n";
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir.File("wide.csv"),
         "cannot upload " + dir.File("wide.csv") + ": it holds more than 65535 columns" + limit},
        {dir.File("tall.csv"),
         "cannot upload " + dir.File("tall.csv") + ": it holds more than 65535 rows" + limit},
        // The largest that the device takes gets as far as the port.
        {dir.File("widest.csv"), "upload to " + noPort + " failed: There is no serial port at " + noPort +
                                     ". Check that the device or adapter is plugged in.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Ran ran = Velmor({"upload", "--port", noPort, c.file});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "velmor: " + c.message);
    }
}

TEST(CliUsage, TimeoutTakesDecimalSecondsAndNamesItsBound) {
    const Ran ran = Velmor({"download", "--timeout", "1e9", "a.csv"}, kNoComPorts);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')),
              "velmor: --timeout takes a decimal number of seconds above 0 and at most 86400, such as 10 or "
              "2.5, not '1e9'");
}

// A stream given by its path, as <(command) gives one, is read as standard input is.
TEST(CliStreams, UploadReadsAPipeGivenByItsPath) {
    TempDir dir;
    SimulatedDevice device(Sheet(), Unpaced());
    const Ran ran = RunToEnd({"/bin/bash", "-c", "\"$0\" upload --port \"$1\" <(printf 'p,q\\r\\nr\\r\\n')",
                              kVelmor, device.Path()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    ASSERT_TRUE(device.WaitForExchanges(1, 5s));
    EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"2", "2", "p", "q", "r", ""}));

    // A named pipe without a writer yet waits for one.
    ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0666), 0);
    ChildProcess cli({kVelmor, "upload", "--port", device.Path(), dir.File("fifo.csv")});
    // Opened without waiting, which fails until the program is there to read.
    FileHandle writer;
    for (const auto until = Clock::now() + 10s; !writer.IsOpen() && Clock::now() < until;
         std::this_thread::sleep_for(20ms))
        writer = FileHandle(::open(dir.File("fifo.csv").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(writer.IsOpen());
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::write(writer.Get(), "s\r\n", 3), 3);
    writer.Close();
    EXPECT_EQ(cli.Wait(20s), 0) << cli.err;
    ASSERT_TRUE(device.WaitForExchanges(2, 5s));
    EXPECT_EQ(Texts(device.LastUpload()), (std::vector<std::string>{"1", "1", "s"}));
}

// Standard output that cannot take the sheet is found before the device is asked: the port here
// does not exist, and its message never shows.
TEST(CliStreams, AStandardOutputThatCannotTakeTheSheetFailsBeforeThePort) {
    const std::string noPort = "/dev/velmor-no-such-port";
    const struct {
        const char *what;
        std::string script; // runs "$0" download --port "$1" -, with its standard output set
        std::string reason;
    } cases[] = {
        {"closed", "exec \"$0\" download --port \"$1\" - >&-", "it is closed"},
        {"open for reading only", "exec \"$0\" download --port \"$1\" - 1</dev/null",
         "it is not open for writing"},
        {"full", "exec \"$0\" download --port \"$1\" - >/dev/full", "The disk is full."},
        {"a pipe whose reader has gone",
         // Its only reader closed before the program starts: opened both ways, then closed.
         "p=$(mktemp -u); mkfifo \"$p\" && exec 5<>\"$p\" 6>\"$p\" 5<&- && rm \"$p\" && "
         "exec \"$0\" download --port \"$1\" - >&6 6>&-",
         "nobody reads it: the reader of the pipe has gone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunToEnd({"/bin/bash", "-c", c.script, kVelmor, noPort});
        EXPECT_EQ(ran.err.substr(0, ran.err.find('\n') + 1),
                  "velmor: cannot write standard output: " + c.reason + "\n");
        EXPECT_EQ(ran.err.find("serial port"), std::string::npos) << ran.err;
        EXPECT_EQ(ran.status, 1);
    }
}

// Raw mode on the terminal the program runs in would take Ctrl+C for data: that port is refused.
TEST(CliPort, TheControllingTerminalIsRefusedAsAPort) {
    TempDir dir;
    PtyPair terminal(false);
    for (const std::string &port : {std::string("/dev/tty"), terminal.SlavePath()}) {
        SCOPED_TRACE(port);
        ChildOptions options;
        options.stdinPath = terminal.SlavePath();
        const Ran ran = RunToEnd({"/usr/bin/setsid", "-w", "-c", kVelmor, "download", "--timeout", "3",
                                  "--port", port, dir.File("down.csv")},
                                 options);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "velmor: download from " + port + " failed: " + port +
                               " is the terminal this program runs in, not a device's port.\n");
    }
    EXPECT_TRUE(dir.Names().empty());
}
