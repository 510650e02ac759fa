#include "transfer/Transfer.h"

#include "serial/CommErrorText.h"
#include "serial/DeviceLine.h"
#include "serial/TCommPort.h"
#include "transfer/Stream.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The first look at the line after the open ends this long after it, a little before the device
// may begin its sheet, and lasts at least kShortestLook: longer than any pause inside a stream of
// cells but the row count's.
constexpr std::chrono::milliseconds kFirstLookEnds = kDeviceSendDelay - std::chrono::milliseconds(20);
constexpr std::chrono::milliseconds kShortestLook{100};

// The download waited longer than its limit; caught in RunDownload and returned as TimedOut.
class WaitTimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SecondsText(Seconds time) {
    std::ostringstream text;
    text << time.count();
    return text.str();
}

// Where the failures of a transfer come from: the port's (ECommError, from the errno values of
// the system layer), the stream's (StreamError), and anything else that derives from
// std::exception. A cancel (TransferCancelled) is caught before it gets here.
std::string Describe(std::exception_ptr failure, const std::string &path) {
    try {
        std::rethrow_exception(failure);
    } catch (const ECommError &e) {
        return DescribeCommError(e, path);
    } catch (const StreamError &e) {
        return "The device on " + path + " sent what the program cannot take: " + e.what() + ".";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// Bytes the driver saw garbled or lost leave cells that may be wrong or missing, though the
// stream's counts came out right: such a sheet is no download. The errors of an old stream's tail,
// read away before the sheet, do not count.
void RefuseGarbledSheet(const LineErrorCounts &now, const LineErrorCounts &before, const std::string &path) {
    const LineErrorCounts sheet{now.framing - before.framing, now.overrun - before.overrun,
                                now.parity - before.parity};
    if (!sheet.Any())
        return;
    throw std::runtime_error("The sheet from the device on " + path + " came with line errors (" +
                             std::to_string(sheet.framing) + " framing, " + std::to_string(sheet.overrun) +
                             " overrun, " + std::to_string(sheet.parity) +
                             " parity): some cells may be wrong or missing. Download it again.");
}

// For a transfer that ends otherwise than by its own Close: the port is let go before any box
// is shown, and a failure to close adds nothing to what ended the transfer.
void CloseAfter(TCommPort &port, CloseReason why) {
    try {
        port.Close(why);
    } catch (const ECommError &) {
    }
}

TransferOutcome Failure(TransferView &view, const std::string &reason) {
    view.ShowError(reason);
    GiveTheWindowBack(view);
    return {TransferOutcome::Failed, reason};
}

void StartDownload(TransferView &view) {
    view.SetTransferButtons(false);
    view.SetCancelEnabled(true);
}

void StartUpload(TransferView &view) {
    view.SetTransferButtons(false);
    view.SetStatus(kUploadingStatus);
    view.SetCancelEnabled(true);
    view.ShowProgress(true);
}

// Alone, a transfer takes the window's first steps and then opens its port, so that nothing
// stands between the open and the download's discard read. Beside another transfer of this
// program the window is busy already, and one that cannot have its port must leave it so: the
// port is opened before the window is touched, and the first steps are left to the caller.
std::optional<TransferOutcome> OpenOrFail(TCommPort &port, const std::string &path, TransferView &view,
                                          void (*start)(TransferView &), bool besideAnother) {
    if (!besideAnother)
        start(view);
    try {
        port.OpenDevice(path);
    } catch (...) {
        const std::string reason = Describe(std::current_exception(), path);
        if (!besideAnother)
            return Failure(view, reason);
        view.ShowError(reason);
        return TransferOutcome{TransferOutcome::Failed, reason};
    }
    return std::nullopt;
}

// A download must begin with a whole sheet, but a device cannot know that an earlier download
// was cancelled and goes on sending the rest of that sheet. The open threw away what had come;
// what still comes is read away until one whole discard read (250 + 100 ms) has brought nothing.
// That quiet time is longer than every pause inside a stream of cells (50 ms after a cell, 30 ms
// after the column count, 15 ms between the bytes of one read), and shorter than the half second
// that a device waits after the open, or after the end of what it was sending, before it begins
// a new sheet: so the new sheet is never cut. Only the sender's pause after the row count
// (1020 ms) is longer; the rest of a sheet cut off right there looks like a quiet line.
// The first look counts from the open, not from when this thread gets here: after a slow start (a
// trace on a slow disk, a loaded machine) a whole discard read would reach into the new sheet and
// read its first bytes away. The look is shortened to end before the device may begin, though
// never below kShortestLook; a start later than that cannot tell a tail from a new sheet, and
// takes what it finds for a tail.
void AwaitQuietLine(TCommPort &port, TransferView &view, const std::string &path, const std::stop_token &stop,
                    const std::optional<Seconds> &limit) {
    PortLine line(port);
    ItemReader reader(line);
    const auto left =
        std::chrono::floor<std::chrono::milliseconds>(port.OpenedAt() + kFirstLookEnds - Clock::now());
    char buffer[kDiscardBytes + 1];
    const std::size_t first = left >= TransferTimeout(kDiscardBytes)
                                  ? reader.Discard()
                                  : port.Receive(buffer, kDiscardBytes, std::max(left, kShortestLook));
    if (first == 0)
        return;
    view.ShowActivity(StillSendingStatus(path));
    const auto start = Clock::now();
    while (reader.Discard() != 0) {
        if (stop.stop_requested())
            throw TransferCancelled();
        if (limit && Clock::now() - start >= *limit)
            throw WaitTimedOut("the device was still sending an earlier sheet after " + SecondsText(*limit) +
                               " s");
    }
    view.ShowActivity(kDownloadingStatus);
}

// The port as the download reads its sheet: between reads that bring nothing, a stop request
// ends the download, so does silence beyond the limit, and after a while the window says that
// it waits for the device, until the next byte.
class DownloadLine : public Line {
public:
    DownloadLine(TCommPort &port, TransferView &view, const std::string &path, std::stop_token stop,
                 std::optional<Seconds> limit)
        : port_(port), view_(view), path_(path), stop_(std::move(stop)), limit_(limit) {}

    void Send(std::string_view bytes) override { port_.Send(bytes); }

    std::size_t Receive(char *buffer, std::size_t n) override {
        const std::size_t got = port_.Receive(buffer, n);
        const auto now = Clock::now();
        if (got > 0) {
            lastByte_ = now;
            if (std::exchange(waiting_, false))
                view_.ShowActivity(kDownloadingStatus);
        } else if (stop_.stop_requested()) {
            throw TransferCancelled();
        } else if (limit_ && now - lastByte_ >= *limit_) {
            throw WaitTimedOut("the device sent nothing for " + SecondsText(*limit_) + " s");
        } else if (!waiting_ && now - lastByte_ >= kSilenceNotice) {
            waiting_ = true;
            view_.ShowActivity(SilentDeviceStatus(path_));
        }
        return got;
    }

private:
    TCommPort &port_;
    TransferView &view_;
    const std::string &path_;
    std::stop_token stop_;
    std::optional<Seconds> limit_;
    Clock::time_point lastByte_ = Clock::now();
    bool waiting_ = false;
};

// True when every cell came; false when a stop request ended it after a cell. Both counts are
// asked again at every test, as the original does: a file opened during the transfer can change
// them, and the loops follow the grid as it is now.
bool ReceiveCells(ItemReader &reader, SheetAccess &sheet, TransferView &view, const std::stop_token &stop) {
    for (int row = 1; row < sheet.RowCount(); ++row)
        for (int col = 1; col < sheet.ColCount(); ++col) {
            sheet.SetCells(col, row, reader.ReadItem());
            view.StepProgress();
            if (stop.stop_requested())
                return false;
        }
    return true;
}

// True when every cell went out. A stop request ends the upload after the current cell and its
// pause; after the sheet's last cell it came too late to leave anything out.
bool SendCells(ItemWriter &writer, const Sheet &sent, TransferView &view, const std::stop_token &stop) {
    for (int row = 1; row < sent.RowCount(); ++row)
        for (int col = 1; col < sent.ColCount(); ++col) {
            writer.SendItem(sent.Cells(col, row));
            view.StepProgress();
            const bool stopped = stop.stop_requested();
            std::this_thread::sleep_for(kCellPause);
            if (stopped)
                return row + 1 == sent.RowCount() && col + 1 == sent.ColCount();
        }
    return true;
}

} // namespace

std::string StillSendingStatus(const std::string &devicePath) {
    return "Waiting for the device on " + devicePath + " to finish sending ...";
}

std::string SilentDeviceStatus(const std::string &devicePath) {
    return "Waiting for the device on " + devicePath + " ...";
}

void GiveTheWindowBack(TransferView &view) {
    view.SetTransferButtons(true);
    view.ShowProgress(false);
    view.SetCancelEnabled(false);
}

TransferOutcome RunDownload(TransferView &view, SheetAccess &sheet, const std::string &devicePath,
                            std::stop_token stop, CommLayer &layer, const TransferOptions &options) {
    TCommPort port(layer);
    if (auto failed = OpenOrFail(port, devicePath, view, StartDownload, options.besideAnother))
        return *failed;
    TransferOutcome outcome;
    try {
        port.PurgeInput();
        view.ShowActivity(kDownloadingStatus);
        AwaitQuietLine(port, view, devicePath, stop, options.silenceLimit);
        const LineErrorCounts tailErrors = port.LineErrors();
        if (options.besideAnother)
            StartDownload(view);
        view.ShowProgress(true);
        DownloadLine line(port, view, devicePath, stop, options.silenceLimit);
        ItemReader reader(line);
        // Each count is checked before it is applied: a bad one leaves the sheet as it was.
        sheet.SetColCount(reader.ReadCount() + 1);
        sheet.SetRowCount(reader.ReadCount() + 1);
        view.SetProgressMax(static_cast<std::int64_t>(sheet.ColCount() - 1) * (sheet.RowCount() - 1));
        const bool whole = ReceiveCells(reader, sheet, view, stop);
        if (whole)
            RefuseGarbledSheet(port.LineErrors(), tailErrors, devicePath);
        port.Close(whole ? CloseReason::Done : CloseReason::Cancelled);
        view.SetStatus(whole ? kDownloadedStatus : kDownloadCancelledStatus);
        outcome.kind = whole ? TransferOutcome::Done : TransferOutcome::Cancelled;
    } catch (const TransferCancelled &) {
        CloseAfter(port, CloseReason::Cancelled);
        view.SetStatus(kDownloadCancelledStatus);
        outcome.kind = TransferOutcome::Cancelled;
    } catch (const WaitTimedOut &e) {
        CloseAfter(port, CloseReason::TimedOut);
        view.ShowActivity({});
        outcome = {TransferOutcome::TimedOut, e.what()};
    } catch (...) {
        CloseAfter(port, CloseReason::Failed);
        view.ShowActivity({});
        return Failure(view, Describe(std::current_exception(), devicePath));
    }
    GiveTheWindowBack(view);
    return outcome;
}

TransferOutcome RunUpload(TransferView &view, SheetAccess &sheet, const std::string &devicePath,
                          std::stop_token stop, CommLayer &layer, const TransferOptions &options) {
    TCommPort port(layer);
    if (auto failed = OpenOrFail(port, devicePath, view, StartUpload, options.besideAnother))
        return *failed;
    if (options.besideAnother)
        StartUpload(view);
    TransferOutcome outcome;
    try {
        // One copy, taken now: the counts announced and the cells sent then belong to the same
        // sheet, whatever a download or an Open beside this upload does to the grid meanwhile.
        const Sheet sent = sheet.Snapshot();
        PortLine line(port);
        ItemWriter writer(line);
        writer.SendCount(sent.ColCount() - 1);
        std::this_thread::sleep_for(kColumnCountPause);
        writer.SendCount(sent.RowCount() - 1);
        std::this_thread::sleep_for(kRowCountPause);
        view.SetProgressMax(static_cast<std::int64_t>(sent.ColCount() - 1) * (sent.RowCount() - 1));
        const bool whole = SendCells(writer, sent, view, stop);
        port.Close(whole ? CloseReason::Done : CloseReason::Cancelled);
        view.SetStatus(kUploadedStatus);
        outcome.kind = whole ? TransferOutcome::Done : TransferOutcome::Cancelled;
    } catch (...) {
        CloseAfter(port, CloseReason::Failed);
        return Failure(view, Describe(std::current_exception(), devicePath));
    }
    GiveTheWindowBack(view);
    return outcome;
}

} // namespace velmor
