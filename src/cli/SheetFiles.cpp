#include "SheetFiles.h"

#include "FileErrorText.h"
#include "SheetFile.h"
#include "SheetFileIO.h"

#include <cerrno>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmor::cli {

namespace {

std::string Named(const std::string &path) {
    return path == kStandardStream ? "standard input" : path;
}

void CheckSaveTarget(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw SheetFileError("a folder: " + path, EISDIR);
        if (!S_ISREG(st.st_mode))
            throw SheetFileError("only a regular file can be saved over: " + path, 0);
        if (::access(path.c_str(), W_OK) != 0)
            throw SheetFileError("cannot write " + path, errno);
        return;
    }
    if (errno != ENOENT)
        throw SheetFileError("cannot inspect " + path, errno);
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw SheetFileError("cannot create a file in " + folder, errno);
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
    const bool existed = path == kStandardStream || FileExists(path);
    try {
        if (path == kStandardStream) {
            auto writer = std::make_unique<SheetWriter>(STDOUT_FILENO);
            SaveSheet(sheet, *writer);
            writer->Flush();
        } else {
            SaveSheetFile(sheet, path);
        }
        return true;
    } catch (const SheetFileError &e) {
        // The save makes an empty file before it writes; a sheet that cannot be kept leaves no
        // trace.
        if (!existed)
            ::unlink(path.c_str());
        std::cerr << "velmor: cannot " << (path == kStandardStream ? "write standard output" : "save " + path)
                  << ": " << DescribeFileError(e) << "\n";
        return false;
    }
}

} // namespace velmor::cli
