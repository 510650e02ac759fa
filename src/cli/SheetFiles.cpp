#include "cli/SheetFiles.h"

#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::cli {

namespace {

std::string Named(const std::string &path) {
    return path == kStandardStream ? "standard input" : path;
}

} // namespace

Sheet StartSheet() {
    Sheet sheet;
    LabelHeaders(sheet);
    return sheet;
}

std::optional<Sheet> OpenSheet(const std::string &path) {
    std::string reason;
    if (path != kStandardStream) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            reason = "It is a folder, not a file.";
        else if (!FileExists(path))
            reason = "There is no such file.";
    }
    if (reason.empty()) {
        Sheet sheet = StartSheet();
        try {
            if (path == kStandardStream) {
                // On the heap: the reader carries its 64 KiB buffer inside it, more than a stack
                // frame should hold.
                auto reader = std::make_unique<SheetReader>(STDIN_FILENO);
                LoadSheet(sheet, *reader);
            } else {
                LoadSheetFile(sheet, path);
            }
            return sheet;
        } catch (const SheetFileError &e) {
            reason = DescribeFileError(e);
        }
    }
    std::cerr << "velmor: cannot read " << Named(path) << ": " << reason << "\n";
    return std::nullopt;
}

bool CanSave(const std::string &path) {
    if (path == kStandardStream)
        return true;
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
            // On the heap, as the reader above: the writer carries its buffer inside it.
            auto writer = std::make_unique<SheetWriter>(STDOUT_FILENO);
            SaveSheet(sheet, *writer);
            writer->Flush();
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
