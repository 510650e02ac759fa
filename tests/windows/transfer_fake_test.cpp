#include "RecordingView.h"
#include "serial/CommLayer.h"
#include "transfer/Transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace velmor;

namespace {

// A device behind the handle: silent until the first read (as the real one waits for the line to
// go quiet), then its stream; it keeps what is written to it.
class FakeDeviceLayer final : public CommLayer {
public:
    explicit FakeDeviceLayer(std::string stream) : stream_(std::move(stream)) {}
    std::string received;
    std::string openedPath;
    LineSettings line;

    int Open(const std::string &path, CommHandle &handle) override {
        openedPath = path;
        handle.fd = 7;
        return 0;
    }
    int GetState(const CommHandle &, LineSettings &settings) override {
        settings = line;
        return 0;
    }
    int SetState(const CommHandle &, const LineSettings &settings) override {
        line = settings;
        return 0;
    }
    int SetQueueSizes(CommHandle &, QueueSizes) override { return 0; }
    int SetTimeouts(CommHandle &, const CommTimeouts &) override { return 0; }
    CommTransfer Read(const CommHandle &, char *buffer, std::size_t n) override {
        if (!heard_) {
            heard_ = true;
            return {0, 0};
        }
        const std::size_t k = std::min(n, stream_.size() - at_);
        std::memcpy(buffer, stream_.data() + at_, k);
        at_ += k;
        if (k == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {k, 0};
    }
    CommTransfer Write(const CommHandle &, const char *bytes, std::size_t n) override {
        received.append(bytes, n);
        return {n, 0};
    }
    int PurgeInput(const CommHandle &) override { return 0; }
    int Close(CommHandle &handle) override {
        handle.fd = -1;
        return 0;
    }

private:
    std::string stream_;
    std::size_t at_ = 0;
    bool heard_ = false;
};

} // namespace

TEST(TransferOverFakeLayer, DownloadFillsTheSheetOnTheDevicesLine) {
    FakeDeviceLayer device("2,2,a,b\r\n,,\xE2\x82\xAC,");
    RecordingView view;
    const TransferOutcome outcome = RunDownload({"\\\\.\\COM1", "COM1"}, view, view.Stop(), device);
    EXPECT_EQ(outcome.kind, TransferOutcome::Done) << outcome.reason;
    EXPECT_EQ(device.openedPath, "\\\\.\\COM1");
    EXPECT_EQ(view.sheet.Cells(1, 1), "a");
    EXPECT_EQ(view.sheet.Cells(2, 1), "b\r\n");
    EXPECT_EQ(view.sheet.Cells(1, 2), "");
    EXPECT_EQ(view.sheet.Cells(2, 2), "\xE2\x82\xAC");
    EXPECT_EQ(device.line.BaudRate, 9600u);
    EXPECT_EQ(device.line.ByteSize, 8);
    EXPECT_EQ(device.line.Parity, kNoParity);
    EXPECT_EQ(device.line.StopBits, kTwoStopBits);
    EXPECT_TRUE(device.line.DtrOff);
}

TEST(TransferOverFakeLayer, UploadSendsTheCountsThenEveryCell) {
    FakeDeviceLayer device("");
    RecordingView view;
    view.sheet.SetColCount(3);
    view.sheet.SetRowCount(2);
    view.sheet.SetCells(1, 1, "x");
    view.sheet.SetCells(2, 1, "y z");
    const TransferOutcome outcome = RunUpload({"\\\\.\\COM2", "COM2"}, view.sheet, view, view.Stop(), device);
    EXPECT_EQ(outcome.kind, TransferOutcome::Done) << outcome.reason;
    EXPECT_EQ(device.received, "2,1,x,y z,");
}
