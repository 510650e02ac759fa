#include "FileErrorText.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace velmor {

std::string DescribeFileError(const SheetFileError &error) {
    switch (error.SystemError) {
    case 0: {
        // The bytes themselves are at fault, and the error says how.
        std::string text = error.what();
        if (!text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + ".";
    }
    case ENOSPC:
        return "The disk is full.";
    case EDQUOT:
        return "Your disk quota is used up.";
    case EACCES:
    case EPERM:
        return "Permission denied.";
    case EROFS:
        return "The disk is read-only.";
    case ENOENT:
        return "The file or its folder does not exist.";
    case ENOTDIR:
        return "A part of the path is not a folder.";
    case EISDIR:
        return "It is a folder, not a file.";
    case ENXIO:
        return "It is not a regular file.";
    case EFBIG:
        return "The file would grow larger than the system allows.";
    default: {
        char buffer[256];
        // The GNU strerror_r, which g++ always selects; thread-safe, unlike strerror.
        return std::string(::strerror_r(error.SystemError, buffer, sizeof buffer)) + ".";
    }
    }
}

} // namespace velmor
