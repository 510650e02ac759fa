#include "platform/Win32LongPath.h"

#include "platform/Utf16.h"

#include <windows.h>

namespace velmor {

namespace {

// CreateDirectoryW's bound, the lower one: a folder needs room for an 8.3 name inside it.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

std::wstring FullPath(const std::wstring &path) {
    std::wstring full(MAX_PATH, L'\0');
    // A second call is enough unless the current folder changes in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0)
            return {};
        if (n < full.size())
            return full.substr(0, n);
        full.resize(n);
    }
    return {};
}

} // namespace

std::wstring WideFullPath(const std::string &path) {
    return path.empty() ? std::wstring() : FullPath(Wide(path));
}

std::wstring WidePath(const std::string &path) {
    const std::wstring wide = Wide(path);
    // Device names (\\.\COM1) and paths already extended are left alone.
    if (wide.starts_with(LR"(\\?\)") || wide.starts_with(LR"(\\.\)"))
        return wide;
    const std::wstring full = wide.empty() ? wide : FullPath(wide);
    if (full.size() < kShortPathLimit)
        return wide;
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

} // namespace velmor
