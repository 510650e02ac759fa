#include "cli/Win32ConsoleCalls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmor::cli;

namespace {

// Standard output and error as a console or a redirection, with the console's code page, its mode
// and its width. One at a time: the calls are plain functions.
class FakeConsole {
public:
    bool outIsConsole = true;
    bool errorIsConsole = true;
    DWORD errorMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    UINT codePage = 850;
    SHORT width = 80;
    std::vector<UINT> codePagesSet;

    FakeConsole() { current = this; }
    ~FakeConsole() { current = nullptr; }
    FakeConsole(const FakeConsole &) = delete;
    FakeConsole &operator=(const FakeConsole &) = delete;

    static Win32ConsoleCalls Calls() {
        Win32ConsoleCalls c;
        c.GetStdHandle = [](DWORD stream) -> HANDLE {
            return stream == STD_OUTPUT_HANDLE ? kOut : stream == STD_ERROR_HANDLE ? kError : nullptr;
        };
        c.GetConsoleMode = [](HANDLE h, LPDWORD mode) -> BOOL {
            const bool console = h == kOut ? current->outIsConsole : h == kError && current->errorIsConsole;
            if (!console)
                return SetLastError(ERROR_INVALID_HANDLE), FALSE;
            *mode = h == kError ? current->errorMode : ENABLE_PROCESSED_OUTPUT;
            return TRUE;
        };
        c.GetConsoleOutputCP = []() -> UINT { return current->codePage; };
        c.SetConsoleOutputCP = [](UINT page) -> BOOL {
            current->codePagesSet.push_back(page);
            current->codePage = page;
            return TRUE;
        };
        c.GetConsoleScreenBufferInfo = [](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) -> BOOL {
            *info = CONSOLE_SCREEN_BUFFER_INFO{};
            info->dwSize.X = current->width;
            info->dwSize.Y = 300;
            return TRUE;
        };
        return c;
    }

private:
    static inline FakeConsole *current = nullptr;
    static inline const HANDLE kOut = reinterpret_cast<HANDLE>(0x10);
    static inline const HANDLE kError = reinterpret_cast<HANDLE>(0x20);
};

} // namespace

// A console that either stream shows in reads UTF-8 while the program runs and gets its own code
// page back; redirected streams and a console already at UTF-8 are left alone.
TEST(Win32Console, Utf8WhileTheProgramRunsAndTheConsolesOwnCodePageAfter) {
    struct Case {
        const char *name;
        bool out, error;
        UINT codePage;
        std::vector<UINT> set;
    } cases[] = {
        {"both on a console", true, true, 850, {CP_UTF8, 850}},
        {"output redirected, errors on a console", false, true, 437, {CP_UTF8, 437}},
        {"errors redirected, output on a console", true, false, 1252, {CP_UTF8, 1252}},
        {"both redirected", false, false, 850, {}},
        {"a console at UTF-8 already", true, true, CP_UTF8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        console.outIsConsole = c.out;
        console.errorIsConsole = c.error;
        console.codePage = c.codePage;
        const UINT restore = UseUtf8Console(FakeConsole::Calls());
        EXPECT_EQ(console.codePage, c.set.empty() ? c.codePage : CP_UTF8);
        RestoreConsoleText(FakeConsole::Calls(), restore);
        EXPECT_EQ(console.codePagesSet, c.set);
        EXPECT_EQ(console.codePage, c.codePage);
    }
}

// The progress line is cleared by an escape sequence only where it is understood; the classic
// console would show it as "←[K", so there the line is written over with blanks.
TEST(Win32Console, TheProgressLineIsClearedByWhatTheConsoleTakes) {
    struct Case {
        const char *name;
        bool console;
        DWORD mode;
        std::string cleared;
    } cases[] = {
        {"a console with escape sequences", true,
         ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING, "\r\033[K"},
        {"the classic console", true, ENABLE_PROCESSED_OUTPUT, "\r" + std::string(79, ' ') + "\r"},
        {"a pipe or a file", false, 0, "\r\033[K"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        console.errorIsConsole = c.console;
        console.errorMode = c.mode;
        EXPECT_EQ(ClearedLine(FakeConsole::Calls()), c.cleared);
    }
}
