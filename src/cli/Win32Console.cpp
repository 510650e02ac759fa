#include "cli/Console.h"
#include "cli/Win32ConsoleCalls.h"

#include <atomic>

namespace velmor::cli {

namespace {

// The console's code page to put back; 0 when none was changed or it is back.
std::atomic<UINT> ownCodePage{0};

bool IsConsole(const Win32ConsoleCalls &calls, DWORD stream, DWORD *mode = nullptr) {
    DWORD ignored = 0;
    const HANDLE handle = calls.GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           calls.GetConsoleMode(handle, mode ? mode : &ignored);
}

} // namespace

// The code page is the console's, not the program's: cmd and the programs after this one would
// read with it too, so it is put back.
UINT UseUtf8Console(const Win32ConsoleCalls &calls) {
    if (!IsConsole(calls, STD_OUTPUT_HANDLE) && !IsConsole(calls, STD_ERROR_HANDLE))
        return 0;
    const UINT own = calls.GetConsoleOutputCP();
    if (own == 0 || own == CP_UTF8 || !calls.SetConsoleOutputCP(CP_UTF8))
        return 0;
    return own;
}

void RestoreConsoleText(const Win32ConsoleCalls &calls, UINT codePage) {
    if (codePage != 0)
        calls.SetConsoleOutputCP(codePage);
}

std::string ClearedLine(const Win32ConsoleCalls &calls) {
    DWORD mode = 0;
    // Not a console: a file, or a pipe to a terminal (mintty) that takes escapes as Linux's do.
    if (!IsConsole(calls, STD_ERROR_HANDLE, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return "\r\033[K";
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE error = calls.GetStdHandle(STD_ERROR_HANDLE);
    // A character in the last column would move the cursor to the next line.
    const SHORT width = calls.GetConsoleScreenBufferInfo(error, &info) ? info.dwSize.X : 80;
    return "\r" + std::string(static_cast<std::size_t>(width > 1 ? width - 1 : 0), ' ') + "\r";
}

ConsoleText::ConsoleText() {
    ownCodePage = UseUtf8Console(Win32ConsoleCalls{});
}

ConsoleText::~ConsoleText() {
    PutConsoleBack();
}

void PutConsoleBack() {
    RestoreConsoleText(Win32ConsoleCalls{}, ownCodePage.exchange(0));
}

std::string ClearedLine() {
    return ClearedLine(Win32ConsoleCalls{});
}

} // namespace velmor::cli
