#include "transfer/Transfer.h"

#include "serial/CommErrorText.h"
#include "serial/DeviceLine.h"
#include "serial/TCommPort.h"
#include "transfer/Stream.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <stdexcept>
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
// std::exception. A stop (PortWoken, TransferCancelled) is caught before it gets here.
std::string Describe(std::exception_ptr failure, const TransferPort &port) {
    try {
        std::rethrow_exception(failure);
    } catch (const ECommError &e) {
        return DescribeCommError(e, port.devicePath, false, port.Shown());
    } catch (const StreamError &e) {
        return "The device on " + port.Shown() + " sent what the program cannot take: " + e.what() + ".";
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

TransferOutcome Failed(const TransferPort &port) {
    return {TransferOutcome::Failed, Describe(std::current_exception(), port)};
}

// For a transfer that ends otherwise than by its own Close: the port is let go at once, and a
// failure to close adds nothing to what ended the transfer.
void CloseAfter(TCommPort &port, CloseReason why) {
    try {
        port.Close(why);
    } catch (const ECommError &) {
    }
}

// A stop wakes the port's waits as it comes, or at once when it came before.
struct WakePort {
    TCommPort *port;
    void operator()() const noexcept { port->Wake(); }
};
using StopWake = std::stop_callback<WakePort>;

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
void AwaitQuietLine(TCommPort &port, TransferObserver &observer, const std::optional<Seconds> &limit) {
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
    observer.WaitingForQuietLine();
    const auto start = Clock::now();
    while (reader.Discard() != 0)
        if (limit && Clock::now() - start >= *limit)
            throw WaitTimedOut("the device was still sending an earlier sheet after " + SecondsText(*limit) +
                               " s");
}

// The port as the download reads its sheet: silence beyond the limit ends the download, and
// after a while the observer is told that the download waits for the device, until the next
// byte. A stop wakes the read, which then throws PortWoken.
class DownloadLine : public Line {
public:
    DownloadLine(TCommPort &port, TransferObserver &observer, std::optional<Seconds> limit)
        : port_(port), observer_(observer), limit_(limit) {}

    void Send(std::string_view bytes) override { port_.Send(bytes); }

    std::size_t Receive(char *buffer, std::size_t n) override {
        const std::size_t got = port_.Receive(buffer, n);
        const auto now = Clock::now();
        if (got > 0) {
            lastByte_ = now;
            if (std::exchange(waiting_, false))
                observer_.Receiving();
        } else if (limit_ && now - lastByte_ >= *limit_) {
            throw WaitTimedOut("the device sent nothing for " + SecondsText(*limit_) + " s");
        } else if (!waiting_ && now - lastByte_ >= kSilenceNotice) {
            waiting_ = true;
            observer_.WaitingForDevice();
        }
        return got;
    }

private:
    TCommPort &port_;
    TransferObserver &observer_;
    std::optional<Seconds> limit_;
    Clock::time_point lastByte_ = Clock::now();
    bool waiting_ = false;
};

bool StopRequested(const TransferStop &stop) {
    return stop.cancel.stop_requested() || stop.halt.stop_requested();
}

// The counts first, then as many cells as they announced. False when a stop ended it after a
// cell before the last: a device that sends without a pause keeps the read from ever having to
// wait, where the stop would wake it.
bool ReceiveSheet(TCommPort &port, TransferObserver &observer, const TransferStop &stop,
                  const TransferOptions &options) {
    DownloadLine line(port, observer, options.silenceLimit);
    ItemReader reader(line);
    const int cols = reader.ReadCount();
    observer.ColumnCount(cols);
    const int rows = reader.ReadCount();
    observer.RowCount(rows);
    const int dataCols = std::max(cols, 0), dataRows = std::max(rows, 0);
    observer.CellsToGo(static_cast<std::int64_t>(dataCols) * dataRows);
    for (int row = 1; row <= dataRows; ++row)
        for (int col = 1; col <= dataCols; ++col) {
            observer.Cell(col, row, reader.ReadItem());
            if (StopRequested(stop) && (row < dataRows || col < dataCols))
                return false;
        }
    return true;
}

TransferOutcome Download(TCommPort &port, const TransferPort &where, TransferObserver &observer,
                         const TransferStop &stop, const TransferOptions &options) {
    // Either stop ends a download at once: it sends nothing that a stop could cut.
    const StopWake onCancel(stop.cancel, WakePort{&port});
    const StopWake onHalt(stop.halt, WakePort{&port});
    if (port.Woken())
        return {TransferOutcome::Cancelled, {}};
    try {
        port.OpenDevice(where.devicePath);
    } catch (...) {
        return Failed(where);
    }
    observer.Opened();
    try {
        port.PurgeInput();
        AwaitQuietLine(port, observer, options.silenceLimit);
        const LineErrorCounts tailErrors = port.LineErrors();
        observer.Receiving();
        const bool whole = ReceiveSheet(port, observer, stop, options);
        if (whole)
            RefuseGarbledSheet(port.LineErrors(), tailErrors, where.Shown());
        port.Close(whole ? CloseReason::Done : CloseReason::Cancelled);
        return {whole ? TransferOutcome::Done : TransferOutcome::Cancelled, {}};
    } catch (const PortWoken &) {
        CloseAfter(port, CloseReason::Cancelled);
        return {TransferOutcome::Cancelled, {}};
    } catch (const WaitTimedOut &e) {
        CloseAfter(port, CloseReason::TimedOut);
        return {TransferOutcome::TimedOut, e.what()};
    } catch (...) {
        CloseAfter(port, CloseReason::Failed);
        return Failed(where);
    }
}

// Cells in stream order, each with its pause; counts the items that have gone out in sent. A
// cancel ends the upload after the current cell and its pause; after the sheet's last cell it
// came too late to leave anything out.
void SendCells(ItemWriter &writer, TCommPort &port, const Sheet &sheet, TransferObserver &observer,
               const std::stop_token &cancel, std::int64_t &sent) {
    for (int row = 1; row < sheet.RowCount(); ++row)
        for (int col = 1; col < sheet.ColCount(); ++col) {
            const std::string_view text = sheet.Cells(col, row);
            writer.SendItem(text);
            ++sent;
            observer.Cell(col, row, text);
            const bool cancelled = cancel.stop_requested();
            port.Pause(kCellPause);
            if (cancelled)
                return;
        }
}

// The counts and the cells with their pauses; counts the items that have gone out in sent.
void SendSheet(TCommPort &port, const Sheet &sheet, TransferObserver &observer, const std::stop_token &cancel,
               std::int64_t &sent) {
    PortLine line(port);
    ItemWriter writer(line);
    writer.SendCount(sheet.ColCount() - 1);
    ++sent;
    port.Pause(kColumnCountPause);
    writer.SendCount(sheet.RowCount() - 1);
    ++sent;
    port.Pause(kRowCountPause);
    observer.CellsToGo(static_cast<std::int64_t>(sheet.ColCount() - 1) * (sheet.RowCount() - 1));
    SendCells(writer, port, sheet, observer, cancel, sent);
}

TransferOutcome Upload(TCommPort &port, const TransferPort &where, const Sheet &sheet,
                       TransferObserver &observer, const TransferStop &stop) {
    // Only a halt wakes an upload: Cancel lets the cell under way and its pause finish.
    const StopWake onHalt(stop.halt, WakePort{&port});
    if (port.Woken())
        return {TransferOutcome::Cancelled, {}};
    try {
        port.OpenDevice(where.devicePath);
    } catch (...) {
        return Failed(where);
    }
    observer.Opened();
    std::int64_t sent = 0;
    try {
        SendSheet(port, sheet, observer, stop.cancel, sent);
    } catch (const PortWoken &) {
        // A halt in the pause after the last item leaves the sheet whole on the device.
    } catch (...) {
        CloseAfter(port, CloseReason::Failed);
        return Failed(where);
    }
    const bool whole = sent == 2 + static_cast<std::int64_t>(sheet.ColCount() - 1) * (sheet.RowCount() - 1);
    try {
        port.Close(whole ? CloseReason::Done : CloseReason::Cancelled);
    } catch (...) {
        return Failed(where);
    }
    return {whole ? TransferOutcome::Done : TransferOutcome::Cancelled, {}};
}

} // namespace

std::string StillSendingStatus(const std::string &port, std::string_view stopKeys) {
    return "Waiting for the device on " + port + " to finish sending ... " + std::string(stopKeys) +
           " stops the wait.";
}

std::string SilentDeviceStatus(const std::string &port, std::string_view stopKeys) {
    return "Waiting for the device on " + port + " ... Is the Velmor on and sending? " +
           std::string(stopKeys) + " stops the wait.";
}

void TakeColumnCount(Sheet &sheet, int announced) {
    sheet.SetColCount(announced + 1);
}

void TakeRowCount(Sheet &sheet, int announced) {
    sheet.SetRowCount(announced + 1);
    EraseCells(sheet, sheet.ColCount() - 1, sheet.RowCount() - 1);
}

std::string TooLargeForTheDevice(const Sheet &sheet, bool readWhole) {
    const int cols = sheet.ColCount() - 1, rows = sheet.RowCount() - 1;
    if (cols <= kMaxCount && rows <= kMaxCount)
        return {};
    const std::string limit = std::to_string(kMaxCount);
    const auto count = [&](int n) { return readWhole ? std::to_string(n) : "more than " + limit; };
    std::string held = cols > kMaxCount ? count(cols) + " columns" : "";
    if (rows > kMaxCount)
        held += (held.empty() ? "" : " and ") + count(rows) + " rows";
    return "it holds " + held + "; the device takes at most " + limit + " columns and " + limit + " rows";
}

TransferOutcome RunDownload(const TransferPort &port, TransferObserver &observer, const TransferStop &stop,
                            CommLayer &layer, const TransferOptions &options) {
    try {
        TCommPort comm(layer);
        return Download(comm, port, observer, stop, options);
    } catch (...) {
        return Failed(port);
    }
}

TransferOutcome RunUpload(const TransferPort &port, const Sheet &sheet, TransferObserver &observer,
                          const TransferStop &stop, CommLayer &layer) {
    const std::string tooLarge = TooLargeForTheDevice(sheet);
    if (!tooLarge.empty())
        return {TransferOutcome::Failed, "The sheet is too large for the device: " + tooLarge + "."};
    try {
        TCommPort comm(layer);
        return Upload(comm, port, sheet, observer, stop);
    } catch (...) {
        return Failed(port);
    }
}

} // namespace velmor
