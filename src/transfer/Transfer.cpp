#include "Transfer.h"

#include "CommErrorText.h"
#include "Stream.h"
#include "TCommPort.h"

#include <exception>

namespace velmor {

namespace {

// The port has taken its name from the chooser's text before anything can fail on the line.
std::string Describe(std::exception_ptr failure, const TCommPort &port) {
    const std::string path = DevicePath(port.PortName());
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

// The last step of either transfer, after success and failure alike.
void GiveTheWindowBack(TransferView &view) {
    view.SetTransferButtons(true);
    view.ShowProgress(false);
    view.SetCancelEnabled(false);
}

} // namespace

void RunDownload(TransferView &view) {
    TCommPort port;
    view.SetTransferButtons(false);
    view.SetCancelEnabled(true);
    try {
        port.OpenForDevice(view.PortChoice());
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
        for (std::int64_t j = 1; !cancelled && j < view.RowCount(); ++j) {
            for (std::int64_t k = 1; k < view.ColCount(); ++k) {
                view.SetCells(static_cast<int>(k), static_cast<int>(j), reader.ReadItem());
                view.StepProgress();
                if (view.Terminated()) {
                    cancelled = true;
                    break;
                }
            }
        }
        port.Close();
        view.SetStatus(cancelled ? kDownloadCancelledStatus : kDownloadedStatus);
    } catch (const TransferCancelled &) {
        view.SetStatus(kDownloadCancelledStatus);
    } catch (...) {
        view.ShowError(Describe(std::current_exception(), port));
    }
    GiveTheWindowBack(view);
}

void RunUpload(TransferView &view) {
    TCommPort port;
    view.SetTransferButtons(false);
    view.SetStatus(kUploadingStatus);
    view.SetCancelEnabled(true);
    view.SetProgressPosition(0);
    view.ShowProgress(true);
    try {
        port.OpenForDevice(view.PortChoice());
        PortLine line(port);
        ItemWriter writer(line);
        writer.SendCount(view.ColCount() - 1);
        writer.Pause(kColumnCountPause);
        writer.SendCount(view.RowCount() - 1);
        writer.Pause(kRowCountPause);
        view.SetProgressMax(static_cast<std::int64_t>(view.ColCount() - 1) * (view.RowCount() - 1));
        bool last = false;
        for (std::int64_t i = 1; !last && i < view.RowCount(); ++i) {
            for (std::int64_t j = 1; !last && j < view.ColCount(); ++j) {
                writer.SendItem(view.Cells(static_cast<int>(j), static_cast<int>(i)));
                view.StepProgress();
                // A cancel ends the upload after this cell and its pause.
                last = view.Terminated();
                writer.Pause(kCellPause);
            }
        }
        port.Close();
        view.SetStatus(kUploadedStatus);
    } catch (...) {
        view.ShowError(Describe(std::current_exception(), port));
    }
    GiveTheWindowBack(view);
}

} // namespace velmor
