#pragma once

#include <windows.h>

#include <string>

namespace velmor::cli {

// The console calls under ConsoleText and ClearedLine, one pointer each, so that the tests can
// stand in for consoles that Wine has not (a classic one without escape sequences, code page 850).
struct Win32ConsoleCalls {
    decltype(&::GetStdHandle) GetStdHandle = ::GetStdHandle;
    decltype(&::GetConsoleMode) GetConsoleMode = ::GetConsoleMode;
    decltype(&::GetConsoleOutputCP) GetConsoleOutputCP = ::GetConsoleOutputCP;
    decltype(&::SetConsoleOutputCP) SetConsoleOutputCP = ::SetConsoleOutputCP;
    decltype(&::GetConsoleScreenBufferInfo) GetConsoleScreenBufferInfo = ::GetConsoleScreenBufferInfo;
};

// Sets the console that standard output or error shows in to UTF-8: the code page to put back
// with RestoreConsoleText, or 0 when nothing was changed.
UINT UseUtf8Console(const Win32ConsoleCalls &calls);
void RestoreConsoleText(const Win32ConsoleCalls &calls, UINT codePage);
std::string ClearedLine(const Win32ConsoleCalls &calls);

} // namespace velmor::cli
