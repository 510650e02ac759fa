#pragma once

#include "serial/CommLayer.h"
#include "sheet/Sheet.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmor {

// The sheet a transfer fills or sends. The window answers on its own thread; the command line
// and the tests from a plain Sheet.
class SheetAccess {
public:
    virtual ~SheetAccess() = default;
    virtual int ColCount() = 0;
    virtual int RowCount() = 0;
    virtual void SetColCount(int n) = 0;
    virtual void SetRowCount(int n) = 0;
    virtual void SetCells(int c, int r, std::string_view text) = 0;
    // The whole sheet as it is now, for an upload that must send what it announces.
    virtual Sheet Snapshot() = 0;
};

// What a transfer shows of itself, one action a call, in the order of its steps: the Download
// and Upload buttons, Cancel, the progress bar, the status line and the message box.
class TransferView {
public:
    virtual ~TransferView() = default;
    virtual void SetTransferButtons(bool enabled) = 0;
    virtual void SetCancelEnabled(bool enabled) = 0;
    virtual void SetStatus(const std::string &text) = 0;
    // What a download is doing now ("Downloading ...", or waiting for the device); empty when it
    // has stopped, which puts back the status line it found if nothing else has been said since.
    virtual void ShowActivity(const std::string &text) = 0;
    // Shown, the bar starts again at 0.
    virtual void ShowProgress(bool visible) = 0;
    virtual void SetProgressMax(std::int64_t max) = 0;
    virtual void StepProgress() = 0;
    // "Check the serial port"; detail says in plain words what the system reported, if anything.
    virtual void ShowError(const std::string &detail) = 0;
};

inline constexpr const char *kDownloadedStatus = "File Downloaded.";
inline constexpr const char *kDownloadCancelledStatus = "Download cancelled.";
inline constexpr const char *kDownloadingStatus = "Downloading ...";
inline constexpr const char *kUploadingStatus = "Uploading ...";
inline constexpr const char *kUploadedStatus = "File Uploaded.";

std::string StillSendingStatus(const std::string &devicePath);
std::string SilentDeviceStatus(const std::string &devicePath);

struct TransferOptions {
    // Another transfer of this program holds the window: the first steps wait until the port is
    // open, and a port that cannot be opened leaves the window as that transfer has it.
    bool besideAnother = false;
    // A download that hears nothing of its sheet for this long ends as TimedOut; without a
    // limit it waits until it is cancelled.
    std::optional<std::chrono::duration<double>> silenceLimit;
};

// How a transfer ended. A failure's reason is what its message box says below "Check the serial
// port"; it may be empty when nothing more is known. A time-out's reason says what it waited for.
struct TransferOutcome {
    enum Kind { Done, Cancelled, TimedOut, Failed };
    Kind kind = Done;
    std::string reason;
};

// The last step of a transfer, after success and failure alike: Download and Upload back,
// the bar hidden, Cancel off. The window takes it too when several transfers ran and the last
// of them has ended.
void GiveTheWindowBack(TransferView &view);

// Receives a sheet from the device at devicePath into the sheet. A stop request ends it between
// two reads or after a cell, keeping the cells received. Any failure is shown with ShowError
// before it is returned.
TransferOutcome RunDownload(TransferView &view, SheetAccess &sheet, const std::string &devicePath,
                            std::stop_token stop = {}, CommLayer &layer = PosixCommLayer(),
                            const TransferOptions &options = {});
// Sends the sheet, as it is when the port has opened, at the stream's pace; a stop request ends
// it after a cell. An upload that a stop ended before its last cell is Cancelled, though the
// status line says "File Uploaded." as for any upload that ran to its end.
TransferOutcome RunUpload(TransferView &view, SheetAccess &sheet, const std::string &devicePath,
                          std::stop_token stop = {}, CommLayer &layer = PosixCommLayer(),
                          const TransferOptions &options = {});

} // namespace velmor
