#include "cli/StreamFiles.h"

#include "platform/Win32LongPath.h"
#include "sheet/FileErrorText.h"
#include "sheet/SheetFile.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace velmor::cli {

std::string Unreadable(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "There is no such file."
                   : DescribeFileError(SheetFileError("", EACCES));
    }
    return {};
}

// Windows has no named pipes in its file system; a pipe comes as standard input.
bool IsPipe(const std::string &) {
    return false;
}

bool HoldsBytes(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) &&
           (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

FileHandle OpenPipe(const std::string &path) {
    throw SheetFileError("cannot read: " + path, ENXIO);
}

std::string StandardOutputFault() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return "it is closed";
    return {};
}

// Binary: text mode would turn each LF into CR LF and stop reading at Ctrl+Z.
int StandardInput() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    return ::_fileno(stdin);
}

int StandardOutput() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    return ::_fileno(stdout);
}

} // namespace velmor::cli
