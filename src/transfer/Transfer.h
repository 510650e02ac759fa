#pragma once

#include "serial/CommLayer.h"
#include "sheet/Sheet.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmor {

// The port a transfer opens, and how the person named it: every text that names the port uses
// the name (ShownPortName), and only the open uses the path.
struct TransferPort {
    std::string devicePath;
    std::string shownName; // empty: the device path
    const std::string &Shown() const { return shownName.empty() ? devicePath : shownName; }
};

// What ends a transfer before its end. cancel is the window's Cancel and Escape: a download ends
// at once, an upload after the cell it is sending and that cell's pause (a cancel during the
// counts or their pauses still lets the first cell go). halt is Ctrl+C, SIGTERM, SIGHUP or the
// window closing: every wait ends at once and nothing more is sent.
struct TransferStop {
    std::stop_token cancel;
    std::stop_token halt;
};

// What a transfer tells of itself, on its own thread, in the order of its steps. A transfer never
// waits for anyone to show what it tells: an observer that acts on a window hands the events on
// and returns at once.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    // The port is open, with the device's line.
    virtual void Opened() = 0;
    // A download found the device still sending an earlier sheet and waits for the line to go
    // quiet, until Receiving.
    virtual void WaitingForQuietLine() = 0;
    // A download has heard nothing of its sheet for kSilenceNotice and waits for the device,
    // until Receiving.
    virtual void WaitingForDevice() = 0;
    // A download reads its sheet: once the line is quiet after the open, and after each wait.
    virtual void Receiving() = 0;
    // A download's counts as they arrive, each checked before it is told (a bad row count leaves
    // the column count told): the sheet's rules make ColCount announced + 1, and the cells that
    // follow are max(columns, 0) x max(rows, 0).
    virtual void ColumnCount(int announced) = 0;
    virtual void RowCount(int announced) = 0;
    // How many cells the transfer is to receive or send.
    virtual void CellsToGo(std::int64_t cells) = 0;
    // A cell received (download) or sent (upload); columns and rows from 1.
    virtual void Cell(int col, int row, std::string_view text) = 0;
};

inline constexpr const char *kDownloadedStatus = "File Downloaded.";
inline constexpr const char *kDownloadCancelledStatus = "Download cancelled.";
inline constexpr const char *kDownloadingStatus = "Downloading ...";
inline constexpr const char *kUploadingStatus = "Uploading ...";
inline constexpr const char *kUploadedStatus = "File Uploaded.";
inline constexpr const char *kUploadCancelledStatus = "Upload cancelled.";

// What a download waiting for the device says, with the port as shown and what ends the wait:
// "Cancel or Escape", "Ctrl+C".
std::string StillSendingStatus(const std::string &port, std::string_view stopKeys);
std::string SilentDeviceStatus(const std::string &port, std::string_view stopKeys);

// What a download's counts do to the sheet it fills, by the sheet's rules: ColCount announced + 1,
// RowCount announced + 1, and with the row count the cells inside the new counts erased, so that
// what the sheet holds inside them, after a stop or a failure too, came from the device.
void TakeColumnCount(Sheet &sheet, int announced);
void TakeRowCount(Sheet &sheet, int announced);

// Why the device cannot hold this sheet ("it holds 70000 rows; the device takes at most 65535
// columns and 65535 rows"), or empty when it can. Every upload asks before its port is opened.
// A sheet read only until it passed the limit holds "more than 65535" rows or columns.
std::string TooLargeForTheDevice(const Sheet &sheet, bool readWhole = true);

struct TransferOptions {
    // A download that hears nothing of its sheet for this long ends as TimedOut; without a
    // limit it waits until it is stopped.
    std::optional<std::chrono::duration<double>> silenceLimit;
};

// How a transfer ended. A failure's reason says in plain words what went wrong, naming the port
// as shown; it may be empty when nothing more is known. A time-out's reason says what it waited
// for.
struct TransferOutcome {
    enum Kind { Done, Cancelled, TimedOut, Failed };
    Kind kind = Done;
    std::string reason;
};

// Receives a sheet from the device and tells it, count by count and cell by cell. A stop ends it
// at once, keeping the cells told; so does a failure, which is returned with its reason.
TransferOutcome RunDownload(const TransferPort &port, TransferObserver &observer, const TransferStop &stop,
                            CommLayer &layer = SystemCommLayer(), const TransferOptions &options = {});
// Sends the sheet at the stream's pace, all of it unless stopped (TransferStop says when). A
// sheet beyond the device's limits fails before the port is opened; a halt before the first byte
// sends nothing.
TransferOutcome RunUpload(const TransferPort &port, const Sheet &sheet, TransferObserver &observer,
                          const TransferStop &stop, CommLayer &layer = SystemCommLayer());

} // namespace velmor
