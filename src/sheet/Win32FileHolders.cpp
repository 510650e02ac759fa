#include "platform/Utf16.h"
#include "platform/Win32LongPath.h"
#include "sheet/Win32SaveCalls.h"

#include <vector>

namespace velmor {

namespace {

std::string JoinedNames(const std::vector<RM_PROCESS_INFO> &programs) {
    std::string names;
    for (const RM_PROCESS_INFO &program : programs) {
        const std::string name = Narrow(program.strAppName);
        if (name.empty() || (", " + names + ", ").find(", " + name + ", ") != std::string::npos)
            continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

} // namespace

std::string ProgramsHolding(const Win32SaveCalls &calls, const std::string &path) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (calls.RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return {};
    // Restart Manager records files by their full paths.
    const std::wstring full = WideFullPath(path);
    LPCWSTR files[] = {full.c_str()};
    std::vector<RM_PROCESS_INFO> programs;
    if (!full.empty() &&
        calls.RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // The list may grow between the two calls; a few tries are enough.
        DWORD status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < 3 && status == ERROR_MORE_DATA; ++attempt) {
            UINT needed = 0, count = static_cast<UINT>(programs.size());
            DWORD reasons = 0;
            status = calls.RmGetList(session, &needed, &count, programs.data(), &reasons);
            programs.resize(status == ERROR_MORE_DATA ? needed : status == ERROR_SUCCESS ? count : 0);
        }
        if (status != ERROR_SUCCESS)
            programs.clear();
    }
    calls.RmEndSession(session);
    return JoinedNames(programs);
}

} // namespace velmor
