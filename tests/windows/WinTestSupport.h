#pragma once

#include "platform/Utf16.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// Wine lacks some of what Windows does; the tests that need it say so and skip.
inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A folder of its own for each test, removed afterwards. Names are UTF-8, as the program's are.
class WinTempDir {
public:
    WinTempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("velmor-test-" + std::to_string(random()));
        std::filesystem::create_directory(path_);
    }
    ~WinTempDir() {
        // In the extended form, so that folders nested past MAX_PATH go too.
        std::error_code ec;
        std::filesystem::remove_all(LR"(\\?\)" + path_.wstring(), ec);
    }
    WinTempDir(const WinTempDir &) = delete;
    WinTempDir &operator=(const WinTempDir &) = delete;
    std::string File(const std::string &name) const {
        return velmor::Narrow((path_ / velmor::Wide(name)).wstring());
    }
    std::string Path() const { return velmor::Narrow(path_.wstring()); }
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};

inline void WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(std::filesystem::path(velmor::Wide(path)), std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(std::filesystem::path(velmor::Wide(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
