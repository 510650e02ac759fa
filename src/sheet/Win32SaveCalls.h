#pragma once

#include "sheet/Sheet.h"

#include <windows.h>

#include <restartmanager.h>

#include <string>

namespace velmor {

// The Win32 calls by which a save puts its file in place, waits for a program that holds it, and
// asks Restart Manager which program that is, one pointer each. ReplaceFileW's half-done failures
// (the old file gone or renamed, the new one not moved) come from antivirus and backup programs
// on real disks, never on demand, so the tests put a stand-in here.
struct Win32SaveCalls {
    decltype(&::ReplaceFileW) ReplaceFileW = ::ReplaceFileW;
    decltype(&::MoveFileExW) MoveFileExW = ::MoveFileExW;
    decltype(&::Sleep) Sleep = ::Sleep;
    decltype(&::RmStartSession) RmStartSession = ::RmStartSession;
    decltype(&::RmRegisterResources) RmRegisterResources = ::RmRegisterResources;
    decltype(&::RmGetList) RmGetList = ::RmGetList;
    decltype(&::RmEndSession) RmEndSession = ::RmEndSession;
};

// SaveSheetFile on these calls.
void SaveSheetFile(const Win32SaveCalls &calls, const Sheet &sheet, const std::string &path);

// The programs that Restart Manager finds holding the file, by the names Windows shows for them,
// joined with ", "; empty when it finds none or cannot tell.
std::string ProgramsHolding(const Win32SaveCalls &calls, const std::string &path);

} // namespace velmor
