#pragma once

#include "serial/CommLayer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Whether another transfer of the same program runs beside this one, and on which device.
enum class OtherTransfer { None, OnAnotherDevice, OnThisDevice };

// What a transfer does to the window, one action a call, in the order of its steps. The window
// carries each action out on its own thread; the command line carries them out directly.
class TransferView {
public:
    virtual ~TransferView() = default;
    virtual void SetTransferButtons(bool enabled) = 0; // Download and Upload
    virtual void SetCancelEnabled(bool enabled) = 0;
    virtual void SetStatus(const std::string &text) = 0;
    virtual void ShowProgress(bool visible) = 0;
    virtual void SetProgressPosition(std::int64_t position) = 0;
    virtual void SetProgressMax(std::int64_t max) = 0;
    virtual void StepProgress() = 0;
    virtual int ColCount() = 0;
    virtual int RowCount() = 0;
    virtual void SetColCount(int n) = 0;
    virtual void SetRowCount(int n) = 0;
    virtual std::string Cells(int c, int r) = 0;
    virtual void SetCells(int c, int r, std::string_view text) = 0;
    // "Check the serial port"; detail says in plain words what the system reported, if anything.
    virtual void ShowError(const std::string &detail) = 0;
    // The cancel request; not a window action, so it is asked directly.
    virtual bool Terminated() = 0;
    // Asked before the port is opened: a transfer that never has its port leaves the window's
    // buttons, Cancel, bar and status to one that is running.
    virtual OtherTransfer OthersRunning(const std::string & /*devicePath*/) { return OtherTransfer::None; }
};

inline constexpr const char *kDownloadedStatus = "File Downloaded.";
inline constexpr const char *kDownloadCancelledStatus = "Download cancelled.";
inline constexpr const char *kUploadingStatus = "Uploading ...";
inline constexpr const char *kUploadedStatus = "File Uploaded.";

// How a transfer ended. A failure's reason is what its message box says below "Check the serial
// port"; it may be empty when nothing more is known.
struct TransferOutcome {
    enum Kind { Done, Cancelled, Failed };
    Kind kind = Done;
    std::string reason;
};

// The last step of a transfer, after success and failure alike: Download and Upload back,
// the bar hidden, Cancel off. The window takes it too when several transfers ran and the last
// of them has ended.
void GiveTheWindowBack(TransferView &view);

// Receives a sheet from the device at devicePath into the view's sheet. Any failure is shown
// with ShowError before it is returned.
TransferOutcome RunDownload(TransferView &view, const std::string &devicePath,
                            CommLayer &layer = SystemCommLayer());
// Sends the view's sheet to the device at the stream's pace; Terminated ends it after a cell.
// An upload that a cancel ended before its last cell is Cancelled, though the status line
// says "File Uploaded." as for any upload that ran to its end.
TransferOutcome RunUpload(TransferView &view, const std::string &devicePath,
                          CommLayer &layer = SystemCommLayer());

} // namespace velmor
