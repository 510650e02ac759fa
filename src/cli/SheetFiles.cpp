#include "cli/SheetFiles.h"

#include "cli/Cli.h"
#include "cli/StreamFiles.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"
#include "transfer/Transfer.h"

#include <iostream>

namespace velmor::cli {

namespace {

std::string Named(const std::string &path) {
    return path == kStandardStream ? "standard input" : path;
}

// Lays the input into the sheet: a regular file as Open does, a pipe or standard input as the
// stream it is. False when Ctrl+C came while a pipe waited for its writer.
bool LoadToSend(Sheet &sheet, const std::string &path) {
    if (path != kStandardStream && !IsPipe(path)) {
        LoadSheetFile(sheet, path);
        return true;
    }
    std::optional<FileHandle> pipe;
    if (path != kStandardStream && !(pipe = OpenPipe(path)))
        return false;
    SheetReader(pipe ? pipe->Get() : StandardInput()).Load(sheet);
    return true;
}

std::string TooLarge(const Sheet &sheet) {
    const std::string reason = TooLargeForTheDevice(sheet);
    return reason.empty() ? reason : reason + "; nothing was sent";
}

// Only an input without a byte loads without a row; the device would take the sheet without
// cells for its new sheet and lose the one it holds.
std::string Empty(const Sheet &sheet) {
    if (sheet.ColCount() > 1 && sheet.RowCount() > 1)
        return {};
    return "it is empty; nothing was sent (--allow-empty sends an empty sheet)";
}

} // namespace

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

std::optional<Sheet> OpenSheet(const std::string &path) {
    std::string reason;
    if (path != kStandardStream)
        reason = Unreadable(path);
    if (reason.empty()) {
        Sheet sheet = StartSheet();
        try {
            if (path == kStandardStream)
                SheetReader(STDIN_FILENO).Load(sheet);
            else
                LoadSheetFile(sheet, path);
            return sheet;
        } catch (const SheetFileError &e) {
            reason = DescribeFileError(e);
        }
    }
    std::cerr << "velmor: cannot read " << Named(path) << ": " << reason << "\n";
    return std::nullopt;
}

std::optional<Sheet> OpenSheetToSend(const std::string &path, bool allowEmpty) {
    Sheet sheet = StartSheet();
    std::string reason = path == kStandardStream ? "" : Unreadable(path);
    try {
        if (reason.empty() && !LoadToSend(sheet, path)) {
            std::cerr << "velmor: upload interrupted; nothing was sent\n";
            return std::nullopt;
        }
    } catch (const SheetFileError &e) {
        reason = DescribeFileError(e);
    }
    if (!reason.empty()) {
        std::cerr << "velmor: cannot read " << Named(path) << ": " << reason << "\n";
        return std::nullopt;
    }
    std::string refused = TooLarge(sheet);
    if (refused.empty() && !allowEmpty)
        refused = Empty(sheet);
    if (refused.empty())
        return sheet;
    std::cerr << "velmor: cannot upload " << Named(path) << ": " << refused << "\n";
    return std::nullopt;
}

bool CanSave(const std::string &path) {
    if (path == kStandardStream) {
        const std::string fault = StandardOutputFault();
        if (!fault.empty())
            std::cerr << "velmor: cannot write standard output: " << fault << "\n";
        return fault.empty();
    }
    try {
        CheckSaveTarget(path);
        return true;
    } catch (const SheetFileError &e) {
        std::cerr << "velmor: cannot save " << path << ": " << DescribeFileError(e) << "\n";
        return false;
    }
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
        std::cerr << "velmor: cannot " << (path == kStandardStream ? "write standard output" : "save " + path)
                  << ": " << DescribeFileError(e) << "\n";
        return false;
    }
}

} // namespace velmor::cli
