#include "Transfer.h"

#include "CommErrorText.h"
#include "Stream.h"
#include "TCommPort.h"

#include <exception>
#include <optional>

namespace velmor {

namespace {

std::string Describe(std::exception_ptr failure, const std::string &path, bool heldByThisProgram) {
    try {
        std::rethrow_exception(failure);
    } catch (const ECommError &e) {
        return DescribeCommError(e, path, heldByThisProgram);
    } catch (const StreamError &e) {
        return "The device on " + path + " sent what the program cannot take: " + e.what() + ".";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// The last step of either transfer, after success and failure alike.
void GiveTheWindowBack(TransferView &view) {
    view.SetTransferButtons(true);
    view.ShowProgress(false);
    view.SetCancelEnabled(false);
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
    view.SetProgressPosition(0);
    view.ShowProgress(true);
}

// The port is opened before the window is touched, so that a transfer that cannot have its
// port leaves a running one's buttons, Cancel, bar and status alone. Alone, it takes the
// window's steps as if the open had come after them, and fails.
std::optional<TransferOutcome> OpenOrFail(TCommPort &port, const std::string &path, TransferView &view,
                                          void (*start)(TransferView &)) {
    try {
        port.OpenDevice(path);
        start(view);
        return std::nullopt;
    } catch (...) {
        const OtherTransfer others = view.OthersRunning(path);
        const std::string reason =
            Describe(std::current_exception(), path, others == OtherTransfer::OnThisDevice);
        if (others != OtherTransfer::None) {
            view.ShowError(reason);
            return TransferOutcome{TransferOutcome::Failed, reason};
        }
        start(view);
        return Failure(view, reason);
    }
}

} // namespace

TransferOutcome RunDownload(TransferView &view, const std::string &devicePath, CommLayer &layer) {
    TCommPort port(layer);
    if (auto failed = OpenOrFail(port, devicePath, view, StartDownload))
        return *failed;
    TransferOutcome outcome;
    try {
        PortLine line(port);
        ItemReader reader(line, [&view] { return view.Terminated(); });
        reader.Discard();
        view.SetProgressPosition(0);
        view.ShowProgress(true);
        // Each count is checked before it is applied: a bad one leaves the sheet as it was.
        view.SetColCount(reader.ReadCount() + 1);
        view.SetRowCount(reader.ReadCount() + 1);
        view.SetProgressMax(static_cast<std::int64_t>(view.ColCount() - 1) * (view.RowCount() - 1));
        bool cancelled = false;
        for (std::int64_t row = 1; !cancelled && row < view.RowCount(); ++row) {
            for (std::int64_t col = 1; col < view.ColCount(); ++col) {
                view.SetCells(static_cast<int>(col), static_cast<int>(row), reader.ReadItem());
                view.StepProgress();
                if (view.Terminated()) {
                    cancelled = true;
                    break;
                }
            }
        }
        port.Close();
        view.SetStatus(cancelled ? kDownloadCancelledStatus : kDownloadedStatus);
        outcome.kind = cancelled ? TransferOutcome::Cancelled : TransferOutcome::Done;
    } catch (const TransferCancelled &) {
        view.SetStatus(kDownloadCancelledStatus);
        outcome.kind = TransferOutcome::Cancelled;
    } catch (...) {
        return Failure(view, Describe(std::current_exception(), devicePath, false));
    }
    GiveTheWindowBack(view);
    return outcome;
}

TransferOutcome RunUpload(TransferView &view, const std::string &devicePath, CommLayer &layer) {
    TCommPort port(layer);
    if (auto failed = OpenOrFail(port, devicePath, view, StartUpload))
        return *failed;
    TransferOutcome outcome;
    try {
        PortLine line(port);
        ItemWriter writer(line);
        writer.SendCount(view.ColCount() - 1);
        writer.Pause(kColumnCountPause);
        writer.SendCount(view.RowCount() - 1);
        writer.Pause(kRowCountPause);
        view.SetProgressMax(static_cast<std::int64_t>(view.ColCount() - 1) * (view.RowCount() - 1));
        bool last = false;
        for (std::int64_t row = 1; !last && row < view.RowCount(); ++row) {
            for (std::int64_t col = 1; !last && col < view.ColCount(); ++col) {
                writer.SendItem(view.Cells(static_cast<int>(col), static_cast<int>(row)));
                view.StepProgress();
                // A cancel ends the upload after this cell and its pause; after the sheet's
                // last cell it came too late to leave anything out.
                last = view.Terminated();
                if (last && (row + 1 < view.RowCount() || col + 1 < view.ColCount()))
                    outcome.kind = TransferOutcome::Cancelled;
                writer.Pause(kCellPause);
            }
        }
        port.Close();
        view.SetStatus(kUploadedStatus);
    } catch (...) {
        return Failure(view, Describe(std::current_exception(), devicePath, false));
    }
    GiveTheWindowBack(view);
    return outcome;
}

} // namespace velmor
