#include "sheet/FileErrorText.h"

#include <cctype>
#include <cerrno>
#include <system_error>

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
    case ELOOP:
        return "Its symbolic links go round in a loop.";
    case EFBIG:
        return "The file would grow larger than the system allows.";
    default:
        // The system's own words.
        return std::generic_category().message(error.SystemError) + ".";
    }
}

} // namespace velmor
