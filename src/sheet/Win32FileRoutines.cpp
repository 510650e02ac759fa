#include "sheet/FileRoutines.h"

#include "platform/Utf16.h"

#include <windows.h>

namespace velmor {

bool FileExists(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace velmor
