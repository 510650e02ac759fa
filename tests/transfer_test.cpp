#include "PtyPair.h"
#include "RecordingView.h"
#include "SimulatedDevice.h"
#include "Stream.h"
#include "Transfer.h"

#include "DeviceFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace velmor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Device {
    explicit Device(Sheet sheet, DeviceOptions options = Unpaced()) : device(std::move(sheet), options) {}
    std::string Path() const { return device.Path(); }
    SimulatedDevice device;
};

} // namespace

TEST(Download, ThreeColumnsTwoRowsInTheOrderOfTheSteps) {
    Device dev(SheetOf(3, 2, {"a", "b", "c", "d", "e", "f"}));
    RecordingView view;
    RunDownload(view, dev.Path());
    EXPECT_EQ(view.Actions(),
              (std::vector<std::string>{"buttons off", "cancel on",  "position 0", "show bar",
                                        "cols 4",      "rows 3",     "max 6",      "cell 1,1=a",
                                        "step",        "cell 2,1=b", "step",       "cell 3,1=c",
                                        "step",        "cell 1,2=d", "step",       "cell 2,2=e",
                                        "step",        "cell 3,2=f", "step",       "status File Downloaded.",
                                        "buttons on",  "hide bar",   "cancel off"}));
    // No labels are written and cells outside the new counts stay.
    EXPECT_EQ(view.sheet.Cells(5, 0), "E");
    EXPECT_EQ(view.sheet.Cells(0, 10), "10");
}

TEST(Download, ZeroColumnsLosesTheHeaderColumnAndReadsNoCell) {
    Device dev(SheetOf(0, 4, {}));
    RecordingView view;
    RunDownload(view, dev.Path());
    EXPECT_EQ(view.sheet.ColCount(), 1);
    EXPECT_EQ(view.sheet.FixedCols(), 0);
    EXPECT_EQ(view.sheet.RowCount(), 5);
    EXPECT_TRUE(view.Saw("max 0"));
    EXPECT_FALSE(view.Saw("step"));
    EXPECT_TRUE(view.Saw("status File Downloaded."));
}

TEST(Download, FailuresShowTheMessageAndGiveTheWindowBack) {
    struct Case {
        const char *what;
        Sheet sheet;
        DeviceFault fault;
        std::vector<std::string> mustSee, mustNotSee;
    } cases[] = {
        {"row count not a number",
         SheetOf(3, 2, {"a"}),
         DeviceFault::NonIntegerCount,
         {"cols 4"},
         {"rows 3"}},
        {"item over 99 bytes", SheetOf(2, 1, {"a", "b"}), DeviceFault::LongItem, {"rows 2"}, {"step"}},
        {"hang-up after four items",
         SheetOf(3, 2, {"a", "b", "c"}),
         DeviceFault::HangUp,
         {"cell 1,1=a", "cell 2,1=b"},
         {"cell 3,1=c"}},
        {"count over 65535", SheetOf(65536, 1, {}), DeviceFault::None, {"show bar"}, {"cols 65537"}},
        {"garbage", SheetOf(1, 1, {}), DeviceFault::Garbage, {"show bar"}, {"cols 2"}},
    };
    for (auto &tc : cases) {
        Device dev(std::move(tc.sheet), Unpaced(tc.fault, 4));
        RecordingView view;
        RunDownload(view, dev.Path());
        auto actions = view.Actions();
        ASSERT_GE(actions.size(), 4u) << tc.what;
        EXPECT_EQ(
            std::vector<std::string>(actions.end() - 4, actions.end()),
            (std::vector<std::string>{"error Check the serial port", "buttons on", "hide bar", "cancel off"}))
            << tc.what;
        EXPECT_FALSE(view.Saw("status File Downloaded.")) << tc.what;
        for (const auto &a : tc.mustSee)
            EXPECT_TRUE(view.Saw(a)) << tc.what << ": " << a;
        for (const auto &a : tc.mustNotSee)
            EXPECT_FALSE(view.Saw(a)) << tc.what << ": " << a;
    }
}

TEST(Download, MissingPortFailsAtOnceWithoutShowingTheBar) {
    RecordingView view;
    const auto start = Clock::now();
    RunDownload(view, "/dev/velmor-no-such-port");
    EXPECT_LT(Clock::now() - start, 200ms);
    EXPECT_FALSE(view.Saw("show bar"));
    EXPECT_TRUE(view.Saw("error Check the serial port"));
    EXPECT_NE(view.errorDetail.find("/dev/velmor-no-such-port"), std::string::npos) << view.errorDetail;
}

TEST(Download, CancelEndsAWaitForASilentDevice) {
    Device dev(SheetOf(2, 2, {}), Unpaced(DeviceFault::Silence));
    RecordingView view;
    std::thread canceller([&] {
        std::this_thread::sleep_for(600ms);
        view.terminated = true;
    });
    const auto start = Clock::now();
    RunDownload(view, dev.Path());
    const auto took = Clock::now() - start;
    canceller.join();
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(view.Saw("status Download cancelled."));
    EXPECT_FALSE(view.Saw("error Check the serial port"));
    EXPECT_EQ(view.Actions().back(), "cancel off");
}

TEST(Download, CancelMidStreamKeepsTheCellsReceived) {
    Device dev(SheetOf(2, 3, {"a", "b", "c", "d", "e", "f"}));
    RecordingView view;
    int steps = 0;
    view.onAction = [&](const std::string &a) {
        if (a == "step" && ++steps == 3)
            view.terminated = true;
    };
    RunDownload(view, dev.Path());
    EXPECT_EQ(view.sheet.Cells(1, 2), "c");
    EXPECT_EQ(view.sheet.Cells(2, 2), "");
    EXPECT_TRUE(view.Saw("status Download cancelled."));
}

TEST(Upload, StartSheetGoesOutAsFiftyTwoItemsWithItsPauses) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.sheet.SetCells(1, 1, "first");
    view.sheet.SetCells(5, 10, "last");
    view.sheet.SetCells(2, 3, "a,b"); // travels as two items, as the device sees it
    view.sheet.SetCells(2, 3, "mid");
    RunUpload(view, dev.Path());
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 5s));
    auto items = dev.device.LastUpload();
    ASSERT_EQ(items.size(), 52u);
    EXPECT_EQ(items[0].text, "5");
    EXPECT_EQ(items[1].text, "10");
    EXPECT_EQ(items[2].text, "first");
    EXPECT_EQ(items[2 + 2 * 5 + 1].text, "mid");
    EXPECT_EQ(items[51].text, "last");
    // Arrival times as the device reads them, so a late read of one item shortens the next gap
    // a little; without the pauses the gaps would be near nothing.
    EXPECT_GE(items[1].at - items[0].at, 25ms);
    EXPECT_GE(items[2].at - items[1].at, 1000ms);
    for (std::size_t i = 3; i < items.size(); ++i)
        EXPECT_GE(items[i].at - items[i - 1].at, 45ms) << i;
    EXPECT_EQ(dev.device.HeldSheet().Cells(5, 10), "last");
    auto actions = view.Actions();
    EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + 6),
              (std::vector<std::string>{"buttons off", "status Uploading ...", "cancel on", "position 0",
                                        "show bar", "max 50"}));
    EXPECT_EQ(std::vector<std::string>(actions.end() - 4, actions.end()),
              (std::vector<std::string>{"status File Uploaded.", "buttons on", "hide bar", "cancel off"}));
}

TEST(Upload, CancelAtTheThirdCellSendsExactlyThreeCells) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    int steps = 0;
    view.onAction = [&](const std::string &a) {
        if (a == "step" && ++steps == 3)
            view.terminated = true;
    };
    RunUpload(view, dev.Path());
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(Texts(dev.device.LastUpload()), (std::vector<std::string>{"5", "10", "", "", ""}));
    EXPECT_TRUE(view.Saw("status File Uploaded."));
}

TEST(Upload, OneColumnSendsTheCountsAndNoCell) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView view;
    view.sheet.SetColCount(1);
    RunUpload(view, dev.Path());
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    EXPECT_EQ(Texts(dev.device.LastUpload()), (std::vector<std::string>{"0", "10"}));
    EXPECT_TRUE(view.Saw("status File Uploaded."));
}

TEST(Upload, RunsToTheEndWithNothingListening) {
    PtyPair pty;
    RecordingView view;
    view.sheet.SetColCount(2);
    view.sheet.SetRowCount(2);
    RunUpload(view, pty.SlavePath());
    EXPECT_TRUE(view.Saw("status File Uploaded."));
}

TEST(Transfers, ASecondTransferFailsAtTheBusyPortWhileTheFirstGoesOn) {
    Device dev(SheetOf(1, 1, {}));
    RecordingView first;
    first.sheet.SetColCount(2);
    first.sheet.SetRowCount(3);
    std::thread upload([&] { RunUpload(first, dev.Path()); });
    while (!first.Saw("max 2"))
        std::this_thread::sleep_for(5ms);
    RecordingView second;
    RunDownload(second, dev.Path());
    EXPECT_EQ(second.Actions(),
              (std::vector<std::string>{"buttons off", "cancel on", "error Check the serial port",
                                        "buttons on", "hide bar", "cancel off"}));
    upload.join();
    EXPECT_TRUE(first.Saw("status File Uploaded."));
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
    RunUpload(up, dev.Path());
    ASSERT_TRUE(dev.device.WaitForExchanges(1, 3s));
    RecordingView down;
    RunDownload(down, dev.Path());
    EXPECT_EQ(down.sheet.ColCount(), 3);
    EXPECT_EQ(down.sheet.RowCount(), 2);
    EXPECT_EQ(down.sheet.Cells(1, 1), " x\r\n");
    EXPECT_EQ(down.sheet.Cells(2, 1), "y");
}
