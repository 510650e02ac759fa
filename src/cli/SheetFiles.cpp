#include "cli/SheetFiles.h"

#include "cli/Cli.h"
#include "cli/StreamFiles.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"
#include "transfer/Stream.h"
#include "transfer/Transfer.h"

namespace velmor::cli {

namespace {

std::string Named(const std::string &path) {
    return path == kStandardStream ? "standard input" : path;
}

// Lays the input into the sheet: a regular file as Open does, a pipe or standard input as the
// stream it is. Reading stops once the input has passed what the device takes.
void LoadToSend(Sheet &sheet, const std::string &path) {
    FileHandle file;
    if (path != kStandardStream)
        file = IsPipe(path) ? OpenPipe(path) : OpenSheetForReading(path);
    SheetReader(file.IsOpen() ? file.Get() : StandardInput()).Load(sheet, kMaxCount);
}

std::string TooLarge(const Sheet &sheet) {
    const std::string reason = TooLargeForTheDevice(sheet, false); // LoadToSend stops past the limit
    return reason.empty() ? reason : reason + "; nothing was sent";
}

// Only an input without a byte loads without a row; the device would take the sheet without
// cells for its new sheet and lose the one it holds.
std::string Empty(const Sheet &sheet) {
    if (HoldsCells(sheet))
        return {};
    return "it is empty; nothing was sent (--allow-empty sends an empty sheet)";
}

} // namespace

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

bool HoldsCells(const Sheet &sheet) {
    return sheet.ColCount() > 1 && sheet.RowCount() > 1;
}

std::optional<Sheet> OpenSheet(const std::string &path) {
    std::string reason;
    if (path != kStandardStream)
        reason = Unreadable(path);
    if (reason.empty()) {
        Sheet sheet = StartSheet();
        try {
            if (path == kStandardStream)
                SheetReader(StandardInput()).Load(sheet);
            else
                LoadSheetFile(sheet, path);
            return sheet;
        } catch (const SheetFileError &e) {
            reason = DescribeFileError(e);
        }
    }
    Say("cannot read " + Named(path) + ": " + reason);
    return std::nullopt;
}

std::optional<Sheet> OpenSheetToSend(const std::string &path, bool allowEmpty) {
    Sheet sheet = StartSheet();
    std::string reason = path == kStandardStream ? "" : Unreadable(path);
    try {
        if (reason.empty())
            LoadToSend(sheet, path);
    } catch (const SheetFileError &e) {
        reason = DescribeFileError(e);
    }
    if (!reason.empty()) {
        Say("cannot read " + Named(path) + ": " + reason);
        return std::nullopt;
    }
    std::string refused = TooLarge(sheet);
    if (refused.empty() && !allowEmpty)
        refused = Empty(sheet);
    if (refused.empty())
        return sheet;
    Say("cannot upload " + Named(path) + ": " + refused);
    return std::nullopt;
}

bool CanSave(const std::string &path) {
    if (path == kStandardStream) {
        const std::string fault = StandardOutputFault();
        if (!fault.empty())
            Say("cannot write standard output: " + fault);
        return fault.empty();
    }
    try {
        CheckSaveTarget(path);
        return true;
    } catch (const SheetFileError &e) {
        Say("cannot save " + path + ": " + DescribeFileError(e));
        return false;
    }
}

std::string EmptySheetRefusal(const Sheet &received, const std::string &path, bool allowEmpty) {
    if (allowEmpty || HoldsCells(received) || !HoldsBytes(path))
        return {};
    return "the device sent an empty sheet; " + path + " was kept (--allow-empty saves it)";
}

bool MayReplace(const Sheet &received, const std::string &path, bool allowEmpty) {
    const std::string refusal = path == kStandardStream ? "" : EmptySheetRefusal(received, path, allowEmpty);
    if (!refusal.empty())
        Say(refusal);
    return refusal.empty();
}

bool SaveReceived(const Sheet &sheet, const std::string &path) {
    try {
        if (path == kStandardStream) {
            SheetWriter writer(StandardOutput());
            SaveSheet(sheet, writer);
        } else {
            SaveSheetFile(sheet, path);
        }
        return true;
    } catch (const SheetFileError &e) {
        if (path == kStandardStream)
            Say("cannot write standard output: " + StandardOutputFailure(e.SystemError));
        else
            Say("cannot save " + path + ": " + DescribeFileError(e));
        return false;
    }
}

} // namespace velmor::cli
