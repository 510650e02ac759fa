#include "transfer/Transfer.h"

#include "serial/CommErrorText.h"
#include "serial/TCommPort.h"
#include "transfer/Stream.h"

#include <exception>
#include <optional>
#include <thread>

namespace velmor {

namespace {

// Where the failures of a transfer come from: the port's (ECommError, from the errno values of
// the system layer), the stream's (StreamError), and anything else that derives from
// std::exception. A cancel (TransferCancelled) is caught before it gets here.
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

// Alone, a transfer takes the window's first steps and then opens its port, so that nothing
// stands between the open and the download's discard read. Beside another transfer of this
// program the window is busy already, and one that cannot have its port must leave it so: the
// port is opened before the window is touched, and the first steps are left to the caller
// (startLater) for a point where they cost the stream nothing.
std::optional<TransferOutcome> OpenOrFail(TCommPort &port, const std::string &path, TransferView &view,
                                          void (*start)(TransferView &), bool &startLater) {
    const OtherTransfer others = view.OthersRunning(path);
    if (others == OtherTransfer::None)
        start(view);
    try {
        port.OpenDevice(path);
    } catch (...) {
        const std::string reason =
            Describe(std::current_exception(), path, others == OtherTransfer::OnThisDevice);
        if (others == OtherTransfer::None)
            return Failure(view, reason);
        view.ShowError(reason);
        return TransferOutcome{TransferOutcome::Failed, reason};
    }
    startLater = others != OtherTransfer::None;
    return std::nullopt;
}

} // namespace

void GiveTheWindowBack(TransferView &view) {
    view.SetTransferButtons(true);
    view.ShowProgress(false);
    view.SetCancelEnabled(false);
}

TransferOutcome RunDownload(TransferView &view, const std::string &devicePath, CommLayer &layer) {
    TCommPort port(layer);
    bool startLater = false;
    if (auto failed = OpenOrFail(port, devicePath, view, StartDownload, startLater))
        return *failed;
    TransferOutcome outcome;
    try {
        PortLine line(port);
        ItemReader reader(line, [&view] { return view.Terminated(); });
        reader.Discard();
        if (startLater)
            StartDownload(view);
        view.SetProgressPosition(0);
        view.ShowProgress(true);
        // Each count is checked before it is applied: a bad one leaves the sheet as it was.
        view.SetColCount(reader.ReadCount() + 1);
        view.SetRowCount(reader.ReadCount() + 1);
        view.SetProgressMax(static_cast<std::int64_t>(view.ColCount() - 1) * (view.RowCount() - 1));
        bool cancelled = false;
        // Both counts are asked of the window again at every test, each a call onto its thread, as
        // the original does: a file opened during the transfer can change them, and the loops must
        // follow the grid as it is now. The call costs little next to a byte on the line.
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
    bool startLater = false;
    if (auto failed = OpenOrFail(port, devicePath, view, StartUpload, startLater))
        return *failed;
    if (startLater)
        StartUpload(view);
    TransferOutcome outcome;
    try {
        PortLine line(port);
        ItemWriter writer(line);
        writer.SendCount(view.ColCount() - 1);
        std::this_thread::sleep_for(kColumnCountPause);
        writer.SendCount(view.RowCount() - 1);
        std::this_thread::sleep_for(kRowCountPause);
        view.SetProgressMax(static_cast<std::int64_t>(view.ColCount() - 1) * (view.RowCount() - 1));
        bool last = false;
        // The counts are asked afresh at every test, as in the download, here against a 50 ms
        // pause per cell.
        for (std::int64_t row = 1; !last && row < view.RowCount(); ++row) {
            for (std::int64_t col = 1; !last && col < view.ColCount(); ++col) {
                writer.SendItem(view.Cells(static_cast<int>(col), static_cast<int>(row)));
                view.StepProgress();
                // A cancel ends the upload after this cell and its pause; after the sheet's
                // last cell it came too late to leave anything out.
                last = view.Terminated();
                if (last && (row + 1 < view.RowCount() || col + 1 < view.ColCount()))
                    outcome.kind = TransferOutcome::Cancelled;
                std::this_thread::sleep_for(kCellPause);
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
