#include "sheet/FileRoutines.h"

#include "platform/Win32LongPath.h"

#include <windows.h>

namespace velmor {

bool FileExists(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace velmor
