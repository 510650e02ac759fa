#include "PtyPair.h"
#include "RecordingView.h"
#include "device/SimulatedDevice.h"
#include "transfer/Stream.h"
#include "transfer/Transfer.h"

#include "DeviceFixtures.h"
#include "FailingLayer.h"
#include "TempDir.h"
#include "serial/TracingCommLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Device {
    explicit Device(Sheet sheet, DeviceOptions options = Unpaced()) : device(std::move(sheet), options) {}
    std::string Path() const { return device.Path(); }
    TransferPort Port() const { return {device.Path(), {}}; }
    SimulatedDevice device;
};

TransferOutcome Download(RecordingView &view, const TransferPort &port, CommLayer &layer = SystemCommLayer(),
                         const TransferOptions &options = {}) {
    return RunDownload(port, view, view.Stop(), layer, options);
}

// The upload sends the view's own sheet.
TransferOutcome Upload(RecordingView &view, const TransferPort &port, CommLayer &layer = SystemCommLayer()) {
    return RunUpload(port, view.sheet, view, view.Stop(), layer);
}

// Requests a stop from another thread once the transfer has told `after`, `delay` later, and
// keeps the time it did.
class StopLater {
public:
    StopLater(RecordingView &view, std::stop_source &stop, std::string after, std::chrono::milliseconds delay)
        : thread_([&view, &stop, after, delay, this] {
              while (!view.Saw(after))
                  std::this_thread::sleep_for(5ms);
              std::this_thread::sleep_for(delay);
              at_ = Clock::now();
              stop.request_stop();
          }) {}
    ~StopLater() {
        if (thread_.joinable())
            thread_.join();
    }
    // When the stop was requested; waits for it.
    Clock::time_point At() {
        if (thread_.joinable())
            thread_.join();
        return at_;
    }

private:
    Clock::time_point at_;
    std::thread thread_;
};

} // namespace

TEST(Download, ThreeColumnsTwoRowsInTheOrderOfTheSteps) {
    Device dev(SheetOf(3, 2, {"a", "b", "c", "d", "e", "f"}));
    RecordingView view;
    EXPECT_EQ(Download(view, dev.Port()).kind, TransferOutcome::Done);
    EXPECT_EQ(view.Events(), (std::vector<std::string>{"opened", "receiving", "cols 3", "rows 2", "cells 6",
                                                       "cell 1,1=a", "cell 2,1=b", "cell 3,1=c", "cell 1,2=d",
                                                       "cell 2,2=e", "cell 3,2=f"}));
    EXPECT_EQ(view.sheet.ColCount(), 4);
    EXPECT_EQ(view.sheet.RowCount(), 3);
    // No labels are written and cells outside the new counts stay.
    EXPECT_EQ(view.sheet.Cells(5, 0), "E");
    EXPECT_EQ(view.sheet.Cells(0, 10), "10");
}

TEST(Download, ZeroColumnsLosesTheHeaderColumnAndReadsNoCell) {
    Device dev(SheetOf(0, 4, {}));
    RecordingView view;
    EXPECT_EQ(Download(view, dev.Port()).kind, TransferOutcome::Done);
    EXPECT_EQ(view.sheet.ColCount(), 1);
    EXPECT_EQ(view.sheet.FixedCols(), 0);
    EXPECT_EQ(view.sheet.RowCount(), 5);
    EXPECT_TRUE(view.Saw("cells 0"));
}

TEST(Download, FailuresAreReturnedWithTheirReasonAndKeepWhatCame) {
    struct Case {
        const char *what;
        Sheet sheet;
        DeviceFault fault;
        std::vector<std::string> mustSee, mustNotSee;
        std::string reason;
    } cases[] = {
        {"row count not a number",
         SheetOf(3, 2, {"a"}),
         DeviceFault::NonIntegerCount,
         {"cols 3"},
         {"rows 2"},
         "sent what the program cannot take"},
        {"item over 99 bytes",
         SheetOf(2, 1, {"a", "b"}),
         DeviceFault::LongItem,
         {"rows 1"},
         {"cell 1,1="},
         "more than 99 bytes"},
        {"hang-up after four items",
         SheetOf(3, 2, {"a", "b", "c"}),
         DeviceFault::HangUp,
         {"cell 1,1=a", "cell 2,1=b"},
         {"cell 3,1=c"},
         "stopped answering: it was unplugged or hung up"},
        {"count over 65535",
         SheetOf(65536, 1, {}),
         DeviceFault::None,
         {"receiving"},
         {"cols 65536"},
         "announced 65536 rows or columns"},
        {"garbage", SheetOf(1, 1, {}), DeviceFault::Garbage, {"receiving"}, {"cols 1"}, "cannot take"},
    };
    for (auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        Device dev(std::move(tc.sheet), Unpaced(tc.fault, 4));
        RecordingView view;
        const TransferOutcome outcome = Download(view, {dev.Path(), "COM1 (" + dev.Path() + ")"});
        EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
        EXPECT_NE(outcome.reason.find(tc.reason), std::string::npos) << outcome.reason;
        EXPECT_NE(outcome.reason.find("COM1 (" + dev.Path() + ")"), std::string::npos) << outcome.reason;
        for (const auto &a : tc.mustSee)
            EXPECT_TRUE(view.Saw(a)) << a;
        for (const auto &a : tc.mustNotSee)
            EXPECT_FALSE(view.Saw(a)) << a;
    }
}

TEST(Download, MissingPortFailsAtOnceWithoutOpening) {
    RecordingView view;
    const auto start = Clock::now();
    const TransferOutcome outcome =
        Download(view, {"/dev/velmor-no-such-port", "ttyX (/dev/velmor-no-such-port)"});
    EXPECT_LT(Clock::now() - start, 200ms);
    EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
    EXPECT_EQ(outcome.reason, "There is no serial port at ttyX (/dev/velmor-no-such-port). Check that the "
                              "device or adapter is plugged in.");
    EXPECT_TRUE(view.Events().empty());
}

// After a cancel or a failure, what the sheet holds inside the new counts came from the device:
// the cells of the sheet before are gone there, and stay outside.
TEST(Download, AStoppedOrFailedDownloadLeavesOnlyWhatCameFromTheDevice) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "hung up");
        Device dev(SheetOf(3, 2, {"a", "b", "c", "d", "e", "f"}), Unpaced(DeviceFault::HangUp, 4));
        RecordingView view;
        for (int row = 1; row <= 6; ++row)
            for (int col = 1; col <= 5; ++col)
                view.sheet.SetCells(col, row, "old");
        view.onEvent = [&](const std::string &e) {
            if (cancelled && e == "cell 1,1=a")
                view.cancel.request_stop();
        };
        const TransferOutcome outcome = Download(view, dev.Port());
        EXPECT_EQ(outcome.kind, cancelled ? TransferOutcome::Cancelled : TransferOutcome::Failed);
        EXPECT_EQ(view.sheet.Cells(1, 1), "a");
        EXPECT_EQ(view.sheet.Cells(2, 1), cancelled ? "" : "b");
        for (const auto &[col, row] : {std::pair{3, 1}, {1, 2}, {3, 2}})
            EXPECT_EQ(view.sheet.Cells(col, row), "") << col << "," << row;
        for (const auto &[col, row] : {std::pair{4, 1}, {1, 3}, {5, 6}})
            EXPECT_EQ(view.sheet.Cells(col, row), "old") << col << "," << row;
    }
}

// Cancel keeps its rule for an upload (the cell under way and its pause, and a cancel during the
// counts still lets the first cell go); a halt (Ctrl+C, a signal, the window closing) ends every
// wait at once with nothing more sent, and so does either stop for a download. Each stop comes
// 300 ms into the wait; on a machine so busy that it came after the wait, the case runs again.
TEST(Stops, EveryWaitEndsAtOnceUnlessCancelKeepsAnUploadsRule) {
    const struct {
        const char *what;
        bool upload;
        bool halt;
        std::vector<std::string> items; // what the device got of an upload
    } cases[] = {
        {"download from a silent device, cancelled", false, false, {}},
        {"download from a silent device, halted", false, true, {}},
        {"upload in the pause after the row count, halted", true, true, {"5", "10"}},
        {"upload in the pause after the row count, cancelled", true, false, {"5", "10", "first"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 1;; ++attempt) {
            Device dev(SheetOf(2, 2, {}), Unpaced(DeviceFault::Silence));
            RecordingView view;
            view.sheet.SetCells(1, 1, "first");
            Clock::time_point waiting;
            const std::string wait = c.upload ? "opened" : "receiving";
            view.onEvent = [&](const std::string &e) {
                if (e == wait)
                    waiting = Clock::now();
            };
            StopLater stop(view, c.halt ? view.halt : view.cancel, wait, 300ms);
            const TransferOutcome outcome = c.upload ? Upload(view, dev.Port()) : Download(view, dev.Port());
            const auto took = Clock::now() - stop.At();
            if (stop.At() - waiting > 900ms && attempt < 3)
                continue;
            EXPECT_EQ(outcome.kind, TransferOutcome::Cancelled);
            if (c.upload && !c.halt) {
                // The rest of the row count's pause (about 750 ms), the first cell and its pause.
                EXPECT_GE(took, 600ms);
            } else {
                EXPECT_LT(took, 200ms) << "the stop did not wake the wait";
                std::cout << "[ MEASURED ] " << c.what << ": ended "
                          << std::chrono::duration<double, std::milli>(took).count()
                          << " ms after the stop\n";
            }
            if (c.upload) {
                ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
                EXPECT_EQ(Texts(dev.device.LastUpload()), c.items);
            }
            break;
        }
    }
}

// A halt that came before anything was sent sends nothing, and opens nothing either.
TEST(Stops, AHaltBeforeTheStartSendsNothing) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.halt.request_stop();
    EXPECT_EQ(Upload(view, dev.Port()).kind, TransferOutcome::Cancelled);
    EXPECT_TRUE(view.Events().empty());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(dev.device.LastUpload().empty());
}

// The device counts its half second from the open. A program slow to get from the open to its
// first look at the line (here 350 ms; the device began before the look ended when 150 ms were
// enough) still gets the sheet whole, and after a cancelled download it still reads the rest of
// the cancelled sheet away first.
TEST(Download, ASlowStartAfterTheOpenStillGetsTheSheetWhole) {
    Device dev(SheetOf(3, 4, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}));
    FailingLayer layer;
    layer.DelayOpens(350ms);
    TransferOptions options;
    options.silenceLimit = std::chrono::seconds(4);
    for (const bool afterACancel : {false, true}) {
        SCOPED_TRACE(afterACancel ? "after a cancel" : "alone");
        if (afterACancel) {
            RecordingView cancelled;
            cancelled.onEvent = [&](const std::string &e) {
                if (e == "cell 2,1=b")
                    cancelled.cancel.request_stop();
            };
            ASSERT_EQ(Download(cancelled, dev.Port()).kind, TransferOutcome::Cancelled);
        }
        RecordingView view;
        const auto outcome = Download(view, dev.Port(), layer, options);
        ASSERT_EQ(outcome.kind, TransferOutcome::Done) << outcome.reason;
        EXPECT_EQ(view.sheet.Cells(1, 1), "a");
        EXPECT_EQ(view.sheet.Cells(3, 4), "l");
    }
}

TEST(Download, CancelMidStreamKeepsTheCellsReceived) {
    Device dev(SheetOf(2, 3, {"a", "b", "c", "d", "e", "f"}));
    RecordingView view;
    view.onEvent = [&](const std::string &e) {
        if (e == "cell 1,2=c")
            view.cancel.request_stop();
    };
    EXPECT_EQ(Download(view, dev.Port()).kind, TransferOutcome::Cancelled);
    EXPECT_EQ(view.sheet.Cells(1, 2), "c");
    EXPECT_EQ(view.sheet.Cells(2, 2), "");
}

TEST(Upload, StartSheetGoesOutAsFiftyTwoItemsWithItsPauses) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.sheet.SetCells(1, 1, "first");
    view.sheet.SetCells(5, 10, "last");
    view.sheet.SetCells(2, 3, "a,b"); // travels as two items, as the device sees it
    view.sheet.SetCells(2, 3, "mid");
    EXPECT_EQ(Upload(view, dev.Port()).kind, TransferOutcome::Done);
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 5s));
    auto items = dev.device.LastUpload();
    ASSERT_EQ(items.size(), 52u);
    EXPECT_EQ(items[0].text, "5");
    EXPECT_EQ(items[1].text, "10");
    EXPECT_EQ(items[2].text, "first");
    EXPECT_EQ(items[2 + 2 * 5 + 1].text, "mid");
    EXPECT_EQ(items[51].text, "last");
    // Arrival times as the device reads them: a read that comes late on a busy machine shortens
    // the gap after it, so the cells' pauses are held against the time since the row count,
    // which only the row count's own late read can shorten (by less than a pause). Without the
    // pauses the gaps would be near nothing.
    // The column count's pause is too short to time on its own against a late read of the
    // column count, so it is held with the row count's pause against the first cell.
    EXPECT_GE(items[2].at - items[0].at, kColumnCountPause + kRowCountPause - 20ms);
    EXPECT_GE(items[2].at - items[1].at, 1000ms);
    for (std::size_t i = 3; i < items.size(); ++i)
        EXPECT_GE(items[i].at - items[1].at, kRowCountPause + static_cast<int>(i - 2) * kCellPause - 45ms)
            << i;
    EXPECT_EQ(dev.device.HeldSheet().Cells(5, 10), "last");
    const auto events = view.Events();
    ASSERT_EQ(events.size(), 52u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"opened", "cells 50", "cell 1,1=first"}));
    EXPECT_EQ(events.back(), "cell 5,10=last");
}

TEST(Upload, CancelAtTheThirdCellSendsExactlyThreeCells) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.onEvent = [&](const std::string &e) {
        if (e == "cell 3,1=")
            view.cancel.request_stop();
    };
    EXPECT_EQ(Upload(view, dev.Port()).kind, TransferOutcome::Cancelled);
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(Texts(dev.device.LastUpload()), (std::vector<std::string>{"5", "10", "", "", ""}));
}

TEST(Upload, ACancelAtTheLastCellCameTooLateToLeaveAnythingOut) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.sheet.SetColCount(3);
    view.sheet.SetRowCount(2);
    view.onEvent = [&](const std::string &e) {
        if (e == "cell 2,1=")
            view.cancel.request_stop();
    };
    EXPECT_EQ(Upload(view, dev.Port()).kind, TransferOutcome::Done);
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(Texts(dev.device.LastUpload()), (std::vector<std::string>{"2", "1", "", ""}));
}

TEST(Upload, OneColumnSendsTheCountsAndNoCell) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.sheet.SetColCount(1);
    EXPECT_EQ(Upload(view, dev.Port()).kind, TransferOutcome::Done);
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(Texts(dev.device.LastUpload()), (std::vector<std::string>{"0", "10"}));
}

// The one check of the device's limits, which the window and the command line make too: a sheet
// beyond them is refused before the port is looked at.
TEST(Upload, ASheetBeyondTheDevicesLimitsIsRefusedBeforeThePortOpens) {
    const struct {
        int cols, rows;
        std::string refused; // empty: within the limits
    } cases[] = {
        {65536, 1, "it holds 65536 columns; the device takes at most 65535 columns and 65535 rows"},
        {1, 65536, "it holds 65536 rows; the device takes at most 65535 columns and 65535 rows"},
        {65536, 70000,
         "it holds 65536 columns and 70000 rows; the device takes at most 65535 columns and "
         "65535 rows"},
        {65535, 65535, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        RecordingView view;
        view.sheet.SetColCount(c.cols + 1);
        view.sheet.SetRowCount(c.rows + 1);
        EXPECT_EQ(TooLargeForTheDevice(view.sheet), c.refused);
        const TransferOutcome outcome = Upload(view, {"/dev/velmor-no-such-port", {}});
        EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
        if (c.refused.empty())
            EXPECT_NE(outcome.reason.find("There is no serial port"), std::string::npos) << outcome.reason;
        else
            EXPECT_EQ(outcome.reason, "The sheet is too large for the device: " + c.refused + ".");
    }
}

TEST(Upload, WithNothingListeningRunsToTheEndWhileTheLineTakesTheBytes) {
    PtyPair pty;
    RecordingView view;
    view.sheet.SetColCount(2);
    view.sheet.SetRowCount(2);
    EXPECT_EQ(Upload(view, {pty.SlavePath(), {}}).kind, TransferOutcome::Done);
}

TEST(Upload, EndsWithThePortMessageWhenTheLineStopsTakingBytes) {
    // Nobody reads the line: once its buffers are full, the rest of the sheet cannot leave.
    PtyPair pty;
    RecordingView view;
    view.sheet.SetColCount(2);
    view.sheet.SetRowCount(61);
    for (int r = 1; r <= 60; ++r)
        view.sheet.SetCells(1, r, std::string(2000, 'x'));
    const TransferOutcome outcome = Upload(view, {pty.SlavePath(), {}});
    EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
    EXPECT_EQ(outcome.reason, "The device on " + pty.SlavePath() + " stopped taking data.");
}

TEST(Transfers, ASecondTransferFailsAtTheBusyPortWhileTheFirstGoesOn) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView first;
    first.sheet.SetColCount(2);
    first.sheet.SetRowCount(3);
    std::thread upload([&] { EXPECT_EQ(Upload(first, dev.Port()).kind, TransferOutcome::Done); });
    while (!first.Saw("cells 2"))
        std::this_thread::sleep_for(5ms);
    RecordingView second;
    const TransferOutcome outcome = Download(second, dev.Port());
    EXPECT_TRUE(second.Events().empty());
    EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
    EXPECT_EQ(outcome.reason, "The port " + dev.Path() + " is in use by another program.");
    upload.join();
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(dev.device.LastUpload().size(), 4u);
}

TEST(Transfers, UploadThenDownloadRoundTripsThroughTheDevice) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView up;
    up.sheet.SetColCount(3);
    up.sheet.SetRowCount(2);
    up.sheet.SetCells(1, 1, " x\r\n");
    up.sheet.SetCells(2, 1, "y");
    EXPECT_EQ(Upload(up, dev.Port()).kind, TransferOutcome::Done);
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    RecordingView down;
    EXPECT_EQ(Download(down, dev.Port()).kind, TransferOutcome::Done);
    EXPECT_EQ(down.sheet.ColCount(), 3);
    EXPECT_EQ(down.sheet.RowCount(), 2);
    EXPECT_EQ(down.sheet.Cells(1, 1), " x\r\n");
    EXPECT_EQ(down.sheet.Cells(2, 1), "y");
}

TEST(Outcomes, PortFailuresAreReturnedWithTheSystemsReason) {
    const struct {
        const char *what;
        bool upload;
        Step step;
        int error;
        std::string reason; // after the port's name
    } cases[] = {
        {"open refused", false, Step::Open, EACCES, "You may not use the port "},
        {"busy", true, Step::Open, EBUSY, " is in use by another program."},
        {"no line settings", false, Step::GetState, ENOTTY, " is not a serial port."},
        {"line refused", true, Step::SetState, EINVAL, "failed: Invalid argument."},
        {"queues", false, Step::SetQueueSizes, ENOMEM, "failed: Cannot allocate memory."},
        {"time-outs", true, Step::SetTimeouts, EBADF, "failed: Bad file descriptor."},
        {"device gone while reading", false, Step::Read, EIO,
         " stopped answering: it was unplugged or hung up."},
        {"device gone while writing", true, Step::Write, EIO, " went away: it was unplugged or closed."},
        {"close", true, Step::Close, EIO, "failed: Input/output error."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Device dev(SheetOf(1, 1, {"a"}));
        FailingLayer layer;
        layer.FailNext(c.step, c.error);
        RecordingView view;
        view.sheet.SetColCount(2);
        view.sheet.SetRowCount(2);
        // Every message names the port as the person chose it.
        const TransferPort port{dev.Path(), "COM2 (" + dev.Path() + ")"};
        const TransferOutcome outcome = c.upload ? Upload(view, port, layer) : Download(view, port, layer);
        EXPECT_EQ(outcome.kind, TransferOutcome::Failed);
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        EXPECT_NE(outcome.reason.find(port.shownName), std::string::npos) << outcome.reason;
    }
}

namespace {

struct TraceLine {
    std::string time, port, event, bytes; // bytes: what a send or recv line shows in hex, decoded
};

// The trace's lines, with the bytes of each send and receive read back from their hex.
std::vector<TraceLine> ReadTrace(const std::string &path) {
    std::vector<TraceLine> lines;
    std::istringstream in(ReadBytes(path));
    for (std::string text; std::getline(in, text);) {
        TraceLine line;
        const auto space = text.find(' '), second = text.find(' ', space + 1);
        line.time = text.substr(0, space);
        line.port = text.substr(space + 1, second - space - 1);
        line.event = text.substr(second + 1);
        const auto colon = line.event.find(": "), bar = line.event.find("  |");
        if ((line.event.starts_with("send ") || line.event.starts_with("recv ")) &&
            bar != std::string::npos) {
            std::istringstream hex(line.event.substr(colon + 2, bar - colon - 2));
            for (unsigned byte; hex >> std::hex >> byte;)
                line.bytes += static_cast<char>(byte);
            line.event = line.event.substr(0, 4);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string BytesOf(const std::vector<TraceLine> &lines, const std::string &direction) {
    std::string bytes;
    for (const auto &line : lines)
        if (line.event == direction)
            bytes += line.bytes;
    return bytes;
}

} // namespace

TEST(Trace, HoldsEveryByteOfADownloadAndAnUploadInOrder) {
    Device dev(SheetOf(2, 1, {"p", "\x01q\xff"}));
    TempDir dir;
    const std::string file = dir.File("trace.log");
    auto noFailure = [](const std::string &reason) { ADD_FAILURE() << reason; };
    {
        TracingCommLayer layer(SystemCommLayer(), file, noFailure);
        RecordingView view;
        ASSERT_EQ(Download(view, dev.Port(), layer).kind, TransferOutcome::Done);
    }
    const auto download = ReadTrace(file);
    {
        TracingCommLayer layer(SystemCommLayer(), file, noFailure);
        RecordingView view;
        view.sheet.SetColCount(3);
        view.sheet.SetRowCount(2);
        view.sheet.SetCells(1, 1, " x\r\n");
        ASSERT_EQ(Upload(view, dev.Port(), layer).kind, TransferOutcome::Done);
    }
    const auto both = ReadTrace(file);
    ASSERT_GT(both.size(), download.size()) << "the second transfer appends";
    const std::vector<TraceLine> upload(both.begin() + static_cast<std::ptrdiff_t>(download.size()),
                                        both.end());

    EXPECT_EQ(BytesOf(download, "recv"), "2,1,p,\x01q\xff,");
    EXPECT_EQ(BytesOf(download, "send"), "");
    EXPECT_EQ(BytesOf(upload, "send"), "2,1, x\r\n,,");
    EXPECT_EQ(BytesOf(upload, "recv"), "");
    for (const auto *lines : {&download, &upload}) {
        ASSERT_GE(lines->size(), 3u);
        EXPECT_EQ(lines->front().event, "open");
        EXPECT_EQ(lines->back().event, "close (done)");
        bool lineSet = false;
        for (const auto &line : *lines) {
            lineSet |= line.event == "set line 9600 baud 8N2 DTR off";
            EXPECT_EQ(line.port, dev.Path()) << line.event;
        }
        EXPECT_TRUE(lineSet);
    }
    // The device sends its sheet in one burst: a line for it, not a line a byte.
    EXPECT_LE(
        std::count_if(download.begin(), download.end(), [](const auto &l) { return l.event == "recv"; }), 2);
    for (std::size_t i = 1; i < both.size(); ++i)
        EXPECT_LE(std::stod(both[i - 1].time), std::stod(both[i].time)) << i;
}

TEST(Trace, AFailureOfThePortIsTracedWithTheSystemsWords) {
    TempDir dir;
    TracingCommLayer layer(SystemCommLayer(), dir.File("trace.log"), {});
    RecordingView view;
    Download(view, {"/dev/velmor-no-such-port", {}}, layer);
    const auto lines = ReadTrace(dir.File("trace.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].port, "/dev/velmor-no-such-port");
    EXPECT_EQ(lines[0].event, "open failed: No such file or directory");
}

TEST(Trace, ASendThatFailsSaysHowMuchWasNotSent) {
    Device dev(SheetOf(1, 1, {"z"}));
    TempDir dir;
    FailingLayer failing;
    TracingCommLayer layer(failing, dir.File("trace.log"), {});
    RecordingView view;
    view.sheet.SetColCount(2);
    view.sheet.SetRowCount(2);
    failing.FailNext(Step::Write, EIO);
    EXPECT_EQ(Upload(view, dev.Port(), layer).kind, TransferOutcome::Failed);
    bool said = false;
    for (const auto &line : ReadTrace(dir.File("trace.log")))
        said |= line.event == "send of 1 byte failed: Input/output error";
    EXPECT_TRUE(said) << ReadBytes(dir.File("trace.log"));
}

TEST(Trace, ATraceThatCannotBeWrittenIsReportedOnceAndTheTransferGoesOn) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string trace;
        std::string reason;
    } cases[] = {
        {"/dev/full",
         "cannot write the trace /dev/full: No space left on device; the transfer goes on without it"},
        {"/velmor-no-such-folder/trace.log",
         "cannot open the trace /velmor-no-such-folder/trace.log: No such file "
         "or directory; the transfer goes on without it"},
        // Nobody reads it: waiting for a reader would hold the transfer.
        {fifo,
         "cannot open the trace " + fifo + ": No such device or address; the transfer goes on without it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace);
        Device dev(SheetOf(1, 1, {"z"}));
        std::vector<std::string> reports;
        TracingCommLayer layer(SystemCommLayer(), c.trace,
                               [&](const std::string &r) { reports.push_back(r); });
        RecordingView view;
        EXPECT_EQ(Download(view, dev.Port(), layer).kind, TransferOutcome::Done);
        EXPECT_EQ(view.sheet.Cells(1, 1), "z");
        EXPECT_EQ(reports, std::vector<std::string>{c.reason});
    }
}

namespace {

// The descriptor numbers this process holds, found without opening one.
std::vector<int> OpenDescriptors(int below) {
    std::vector<int> open;
    for (int fd = 0; fd < below; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            open.push_back(fd);
    return open;
}

// Lets the process open only `free` more descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int free) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        // A new descriptor takes the lowest free number, and numbers from the limit up are refused.
        rlimit limited = before_;
        limited.rlim_cur = 0;
        for (int left = free; left > 0; ++limited.rlim_cur)
            if (::fcntl(static_cast<int>(limited.rlim_cur), F_GETFD) == -1)
                --left;
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit before_{};
};

} // namespace

TEST(SimulatedDevice, ASetUpThatFailsPartWayClosesWhatItHadOpened) {
    // One descriptor is enough for the pseudo-terminal but not for opening its slave; two are
    // enough for the pseudo-terminal and the wake-up event but not for watching the slave.
    for (int free : {1, 2}) {
        SCOPED_TRACE(free);
        const auto before = OpenDescriptors(1024);
        {
            DescriptorLimit limit(free);
            EXPECT_THROW(SimulatedDevice(Sheet{}, Unpaced()), std::system_error);
        }
        EXPECT_EQ(OpenDescriptors(1024), before);
    }
}
