// Downloads and uploads that nobody watches: a port that is not there yet or that another program
// holds, file names that carry the time, files that are never replaced, and sheet after sheet.
// The program runs as users run it, against simulated devices on pseudo-terminals that appear and
// disappear behind a link, as an adapter's stable name does.
#include "ChildProcess.h"
#include "DeviceFixtures.h"
#include "TempDir.h"
#include "cli/Cli.h"
#include "cli/SheetNames.h"
#include "cli/WaitingLayer.h"
#include "device/SimulatedDevice.h"
#include "platform/FileHandle.h"
#include "sheet/SheetFileIO.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/file.h>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kVelmor = VELMOR_PROGRAM;

ChildProcess Velmor(std::vector<std::string> args) {
    args.insert(args.begin(), kVelmor);
    ChildOptions options;
    options.env = {{"VELMOR_COM1", "/dev/velmor-no-com1"}, {"VELMOR_COM2", "/dev/velmor-no-com2"}};
    return ChildProcess(args, options);
}

bool Says(ChildProcess &child, const std::string &text, std::chrono::milliseconds within = 10s) {
    return child.WaitFor([&] { return child.err.find(text) != std::string::npos; }, within);
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A device's port under a name of our own, as /dev/serial/by-id names an adapter: the link
// appears when the device is plugged in and goes when it is pulled out.
void PlugIn(const std::string &link, const SimulatedDevice &device) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    const std::string next = link + ".new";
    std::filesystem::create_symlink(device.Path(), next);
    std::filesystem::rename(next, link);
}

std::string FirstCell(const std::string &file) {
    Sheet sheet;
    LoadSheetFile(sheet, file);
    return std::string(sheet.RowCount() > 1 && sheet.ColCount() > 1 ? sheet.Cells(1, 1) : "");
}

// Whether text has the shape given, where 9 stands for any digit.
bool Shaped(const std::string &text, const std::string &shape) {
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

cli::TimeOfDownload Moment() {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2; // March
    t.tm_mday = 4;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_yday = 62;
    t.tm_wday = 2;
    return {t, 1741072089};
}

} // namespace

TEST(TimeNames, ExpandEachFieldAndLeaveTheRestAsItIs) {
    const struct {
        const char *pattern;
        const char *name;
    } cases[] = {
        {"sheets/%Y-%m-%d_%H%M%S.csv", "sheets/2025-03-04_070809.csv"},
        {"%F.csv", "2025-03-04.csv"},
        {"%y%j-%s", "25063-1741072089"},
        {"%a %b.csv", "Tue Mar.csv"},
        {"100%%_%d", "100%_04"},
        {"%%Y%Y", "%Y2025"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_NO_THROW(cli::CheckTimeName(c.pattern));
        EXPECT_EQ(cli::ExpandTimeName(c.pattern, Moment()), c.name);
    }
    EXPECT_EQ(cli::TimeText(Moment()), "2025-03-04 07:08:09");
}

TEST(TimeNames, RefuseWhatWouldMakeAStrangeNameOrNoTimeAtAll) {
    const struct {
        const char *pattern;
        const char *says;
    } cases[] = {
        {"%F_%T.csv", "not %T"}, // a colon, which Windows refuses in a name
        {"%D.csv", "not %D"},    // folder separators
        {"sheet-%.csv", "not %."},
        {"sheet%", "not a % at the end"},
        {"sheet.csv", "holds no time field"},
        {"100%%.csv", "holds no time field"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        try {
            cli::CheckTimeName(c.pattern);
            ADD_FAILURE() << "taken";
        } catch (const cli::UsageError &e) {
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
    }
}

TEST(TimeNames, NumberedNamesKeepTheExtensionAndTheFolder) {
    const struct {
        const char *name;
        int n;
        const char *numbered;
    } cases[] = {
        {"sheet.csv", 2, "sheet-2.csv"},
        {"a.b/sheet", 3, "a.b/sheet-3"},
        {"dir/.csv", 2, "dir/.csv-2"},
        {"x.tar.csv", 12, "x.tar-12.csv"},
        {"/dev/shm/s.csv", 2, "/dev/shm/s-2.csv"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cli::NumberedName(c.name, c.n), c.numbered) << c.name;
}

// The port comes after the program has started, in a folder that is not there yet either.
TEST(WaitForThePort, ATransferStartedBeforeItsPortCompletesOnceItAppears) {
    const Sheet sheet = SheetOf(2, 2, {"a", "b", "c", "d"});
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        TempDir dir;
        const std::string port = dir.File("serial/by-id/usb-Velmor-if00");
        const std::string file = dir.File("sheet.csv");
        if (!download)
            WriteBytes(file, "u,p\r\n");
        ChildProcess velmor = Velmor({download ? "download" : "upload", "--wait", "--port", port, file});
        ASSERT_TRUE(Says(velmor, "velmor: waiting for " + port + " to appear ...\n")) << velmor.err;
        SimulatedDevice device(sheet, Unpaced());
        PlugIn(port, device);
        EXPECT_EQ(velmor.Wait(20s), 0) << velmor.err;
        EXPECT_EQ(velmor.out, "");
        EXPECT_EQ(velmor.err, "velmor: waiting for " + port + " to appear ...\n") << "said once";
        if (download) {
            EXPECT_EQ(ReadBytes(file), "a,b\r\nc,d\r\n");
        } else {
            ASSERT_TRUE(device.WaitForExchanges(1, 5s));
            EXPECT_EQ(device.HeldSheet().Cells(2, 1), "p");
        }
    }
}

TEST(WaitForThePort, ASignalOrTheTimeOutEndsTheWaitAndNothingIsWritten) {
    const struct {
        const char *what;
        int signal; // 0: the time-out ends it
        int status;
        const char *says;
    } cases[] = {
        {"SIGTERM", SIGTERM, 143, "velmor: download interrupted; "},
        {"Ctrl+C", SIGINT, 130, "velmor: download interrupted; "},
        {"--timeout", 0, 1, " did not appear within 1 s; "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string port = dir.File("no-adapter");
        std::vector<std::string> args = {"download", "--wait", "--port", port, dir.File("sheet.csv")};
        if (!c.signal)
            args.insert(args.begin() + 1, {"--timeout", "1"});
        const auto start = Clock::now();
        ChildProcess velmor = Velmor(args);
        ASSERT_TRUE(Says(velmor, "to appear ...\n")) << velmor.err;
        if (c.signal)
            velmor.Signal(c.signal);
        EXPECT_EQ(velmor.Wait(10s), c.status) << velmor.err;
        EXPECT_NE(velmor.err.find(c.says), std::string::npos) << velmor.err;
        EXPECT_NE(velmor.err.find(dir.File("sheet.csv") + " was not written"), std::string::npos)
            << velmor.err;
        if (!c.signal) {
            EXPECT_GE(Clock::now() - start, 1s);
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
}

// The lock is what another velmor, or any program that locks its port, holds.
TEST(WaitForThePort, APortThatAnotherProgramHoldsIsWaitedForToo) {
    TempDir dir;
    SimulatedDevice device(SheetOf(1, 1, {"x"}), Unpaced());
    std::optional<FileHandle> held(::open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(held->Get(), LOCK_EX | LOCK_NB), 0);
    ChildProcess velmor = Velmor({"download", "--wait", "--port", device.Path(), dir.File("s.csv")});
    ASSERT_TRUE(Says(velmor, "velmor: waiting for another program to let go of " + device.Path() + " ...\n"))
        << velmor.err;
    std::this_thread::sleep_for(600ms); // a few looks, each finding it held
    held.reset();
    EXPECT_EQ(velmor.Wait(20s), 0) << velmor.err;
    EXPECT_EQ(Lines(velmor.err).size(), 1u) << "said once: " << velmor.err;
    EXPECT_EQ(ReadBytes(dir.File("s.csv")), "x\r\n");
}

// The command line's layer beneath the trace hands on what the driver counted: without it a sheet
// that came with line errors would be saved as whole.
TEST(WaitForThePort, TheWaitingLayerPassesOnTheLineErrorsCounted) {
    struct CountingLayer final : CommLayer {
        int Open(const std::string &, CommHandle &) override { return 0; }
        int GetState(const CommHandle &, LineSettings &) override { return 0; }
        int SetState(const CommHandle &, const LineSettings &) override { return 0; }
        int SetQueueSizes(CommHandle &, QueueSizes) override { return 0; }
        int SetTimeouts(CommHandle &, const CommTimeouts &) override { return 0; }
        CommTransfer Read(const CommHandle &, char *, std::size_t) override { return {}; }
        CommTransfer Write(const CommHandle &, const char *, std::size_t n) override { return {n, 0}; }
        int PurgeInput(const CommHandle &) override { return 0; }
        int Close(CommHandle &) override { return 0; }
        int GetLineErrors(const CommHandle &, LineErrorCounts &counts) override {
            counts = {1, 2, 3};
            return 0;
        }
    } counting;
    cli::WaitingLayer waiting(counting, {});
    LineErrorCounts counts;
    EXPECT_EQ(waiting.GetLineErrors(CommHandle{}, counts), 0);
    EXPECT_EQ(counts, (LineErrorCounts{1, 2, 3}));
}

TEST(WaitForThePort, WithoutWaitAMissingPortFailsAtOnce) {
    TempDir dir;
    ChildProcess velmor = Velmor({"download", "--port", dir.File("none"), dir.File("s.csv")});
    EXPECT_EQ(velmor.Wait(5s), 1);
    EXPECT_EQ(velmor.err.find("waiting"), std::string::npos) << velmor.err;
}

TEST(NoClobber, AnExistingFileIsNeverReplacedAndTheNameUsedIsPrinted) {
    TempDir dir;
    const std::string file = dir.File("sheet.csv");
    WriteBytes(file, "first\r\n");
    // A dangling link is something there too: a save through it would make a file elsewhere.
    std::filesystem::create_symlink(dir.File("elsewhere.csv"), dir.File("sheet-2.csv"));
    SimulatedDevice device(SheetOf(1, 1, {"new"}), Unpaced());
    for (const char *expected : {"sheet-3.csv", "sheet-4.csv"}) {
        ChildProcess velmor = Velmor({"download", "--no-clobber", "--port", device.Path(), file});
        EXPECT_EQ(velmor.Wait(20s), 0) << velmor.err;
        EXPECT_EQ(velmor.out, dir.File(expected) + "\n");
        EXPECT_EQ(ReadBytes(dir.File(expected)), "new\r\n");
    }
    EXPECT_EQ(ReadBytes(file), "first\r\n");
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"sheet-2.csv", "sheet-3.csv", "sheet-4.csv", "sheet.csv"}));
}

TEST(TimeNames, AMissingFolderIsRefusedBeforeTheDeviceIsAskedOrMadeWithMkdir) {
    TempDir dir;
    SimulatedDevice device(SheetOf(1, 1, {"t"}), Unpaced());
    const std::string pattern = dir.File("sheets/%Y/%m/%d_%H%M%S.csv");
    ChildProcess refused = Velmor({"download", "--time-name", "--port", device.Path(), pattern});
    EXPECT_EQ(refused.Wait(10s), 1);
    EXPECT_NE(refused.err.find("there is no folder " + dir.File("sheets/")), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--mkdir"), std::string::npos) << refused.err;
    EXPECT_EQ(device.Exchanges(), 0);

    const auto before = cli::TimeNow();
    ChildProcess made = Velmor({"download", "--time-name", "--mkdir", "--port", device.Path(), pattern});
    EXPECT_EQ(made.Wait(20s), 0) << made.err;
    const auto after = cli::TimeNow();
    std::vector<std::string> possible;
    for (auto t = before.unixSeconds; t <= after.unixSeconds; ++t) {
        const std::time_t time = t;
        std::tm local{};
        ::localtime_r(&time, &local);
        possible.push_back(cli::ExpandTimeName(pattern, {local, t}) + "\n");
    }
    EXPECT_NE(std::find(possible.begin(), possible.end(), made.out), possible.end()) << made.out;
    EXPECT_EQ(ReadBytes(made.out.substr(0, made.out.size() - 1)), "t\r\n");
}

namespace {

// Cells of nine bytes, ten bytes on the line with their commas.
Sheet Filled(int cols, int rows) {
    return SheetOf(cols, rows, std::vector<std::string>(static_cast<std::size_t>(cols * rows), "123456789"));
}

// velmor download --repeat until n names are printed.
bool Printed(ChildProcess &velmor, std::size_t n, std::chrono::milliseconds within) {
    return velmor.WaitFor([&] { return Lines(velmor.out).size() >= n; }, within);
}

} // namespace

// At the line's pace a sheet of a thousand bytes takes more than a second, so the names, to the
// second, differ.
TEST(Repeat, EachSheetGoesToAFileOfItsOwnUntilSigterm) {
    TempDir dir;
    DeviceOptions numbered;
    numbered.numberSheets = true;
    SimulatedDevice device(Filled(10, 10), numbered);
    ChildProcess velmor = Velmor({"download", "--repeat", "--wait", "--no-clobber", "--time-name", "--port",
                                  device.Path(), dir.File("%F_%H%M%S.csv")});
    ASSERT_TRUE(Printed(velmor, 3, 30s)) << velmor.err;
    velmor.Signal(SIGTERM);
    EXPECT_EQ(velmor.Wait(10s), 0) << velmor.err;
    const std::vector<std::string> names = Lines(velmor.out);
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(names[i].starts_with(dir.File("")) &&
                    Shaped(names[i].substr(dir.File("").size()), "9999-99-99_999999.csv"));
        EXPECT_EQ(FirstCell(names[i]), std::to_string(i + 1))
            << "each sheet in its own file, none overwritten";
        distinct.insert(names[i]);
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(dir.Names().size(), names.size()) << "one file a sheet and nothing else";
    EXPECT_NE(velmor.err.find(" sheets saved, 0 failed\n"), std::string::npos) << velmor.err;
}

// The adapter hangs up in the middle of a sheet and is plugged in again: that sheet is reported
// with its time and leaves nothing; the loop waits for the port to come back and saves the next.
TEST(Repeat, AHangUpInTheMiddleOfASheetIsReportedAndTheNextSheetIsSaved) {
    TempDir dir;
    const std::string port = dir.File("by-id/adapter");
    const std::string sheets = dir.File("sheets");
    std::filesystem::create_directory(sheets);
    const Sheet sheet = SheetOf(2, 2, {"", "a", "b", "c"});
    DeviceOptions options = Unpaced(DeviceFault::HangUp, 4);
    options.numberSheets = true;
    std::optional<SimulatedDevice> device(std::in_place, sheet, options);
    PlugIn(port, *device);
    ChildProcess velmor = Velmor(
        {"download", "--repeat", "--wait", "--no-clobber", "--port", port, "--", sheets + "/sheet.csv"});
    const std::string failed = "velmor: download from " + port + " failed at ";
    ASSERT_TRUE(Says(velmor, failed, 20s)) << velmor.err;
    // Unplugged, the adapter's name goes, as udev removes it; the loop waits a second before it
    // looks again. A link left behind would point at a pseudo-terminal number that another
    // program may take meanwhile.
    std::filesystem::remove(port);
    ASSERT_TRUE(Says(velmor, "velmor: waiting for " + port + " to appear ...\n", 20s)) << velmor.err;
    const std::vector<std::string> said = Lines(velmor.err);
    ASSERT_EQ(said.size(), 2u) << velmor.err;
    EXPECT_TRUE(said[0].starts_with(failed) &&
                Shaped(said[0].substr(failed.size(), 21), "9999-99-99 99:99:99: ") &&
                said[0].find("unplugged or hung up") != std::string::npos &&
                said[0].ends_with("; nothing was written"))
        << said[0];
    EXPECT_EQ(velmor.out, "");
    options.fault = DeviceFault::None;
    device.emplace(sheet, options);
    PlugIn(port, *device);
    ASSERT_TRUE(Printed(velmor, 1, 20s)) << velmor.err;
    velmor.Signal(SIGTERM);
    EXPECT_EQ(velmor.Wait(10s), 1) << "a sheet failed: " << velmor.err;
    EXPECT_EQ(Lines(velmor.out)[0], sheets + "/sheet.csv");
    EXPECT_EQ(FirstCell(sheets + "/sheet.csv"), "1");
    EXPECT_NE(velmor.err.find(" saved, 1 failed\n"), std::string::npos) << velmor.err;
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(sheets))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), Lines(velmor.out).size()) << "nothing half-written";
}

TEST(Repeat, ASignalInTheMiddleOfASheetAbandonsItWithoutWritingIt) {
    TempDir dir;
    // At the line's pace the sheet takes eight seconds: long enough to be interrupted in its middle.
    SimulatedDevice device(Filled(70, 10), DeviceOptions{});
    ChildProcess velmor =
        Velmor({"download", "--repeat", "--no-clobber", "--port", device.Path(), dir.File("s.csv")});
    std::this_thread::sleep_for(3s);
    velmor.Signal(SIGINT);
    EXPECT_EQ(velmor.Wait(10s), 0) << velmor.err;
    EXPECT_NE(velmor.err.find("; the sheet in progress was not written\n"), std::string::npos) << velmor.err;
    EXPECT_EQ(velmor.out, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// What ends a loop besides a stop: the time-out, which is no failure, and a port that cannot be
// opened, which is.
TEST(Repeat, TheTimeOutOrAPortThatCannotBeOpenedEndsTheLoop) {
    TempDir dir;
    SimulatedDevice silent(SheetOf(1, 1, {"x"}), Unpaced(DeviceFault::Silence));
    const struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {"silent device",
         {"--timeout", "1", "--port", silent.Path()},
         0,
         "velmor: stopped waiting: the device sent nothing for 1 s\nvelmor: 0 sheets saved, 0 failed\n"},
        {"no port, no --wait", {"--port", dir.File("none")}, 1, "failed: There is no serial port at "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"download", "--repeat", "--no-clobber"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(dir.File("s.csv"));
        ChildProcess velmor = Velmor(args);
        EXPECT_EQ(velmor.Wait(20s), c.status) << velmor.err;
        EXPECT_NE(velmor.err.find(c.says), std::string::npos) << velmor.err;
        EXPECT_EQ(velmor.out, "");
    }
}

TEST(Unattended, WrongUsageIsRefusedBeforeAnyPortIsOpened) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"download", "--repeat", "-"}, "--repeat needs a FILE to save to, not -"},
        {{"download", "--no-clobber", "-"}, "--no-clobber needs a FILE"},
        {{"download", "--time-name", "sheet.csv"}, "holds no time field"},
        {{"download", "--time-name", "%F_%T.csv"}, "not %T"},
        {{"upload", "--timeout", "3", "sheet.csv"}, "it needs --wait"},
        {{"upload", "--repeat", "sheet.csv"}, "unknown option --repeat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        ChildProcess velmor = Velmor(c.args);
        EXPECT_EQ(velmor.Wait(5s), 2);
        EXPECT_NE(velmor.err.find(c.says), std::string::npos) << velmor.err;
    }
}
