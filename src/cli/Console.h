#pragma once

#include <string>

namespace velmor::cli {

// Standard output and error as a person reads them. The program writes UTF-8, which a Linux
// terminal takes as it is. A Windows console shows bytes in its output code page, the OEM one
// (437, 850 ...) unless changed, in which "Gerät" comes out as "GerÃ¤t": while this object
// lives, a console that either stream shows in reads UTF-8, and it gets its own code page back at
// the end. Output to a file or a pipe is left alone: it is UTF-8 bytes either way.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;
};

// Puts the console's own code page back now, for an end that skips ConsoleText's destructor (a
// stop before the transfer, a second Ctrl+C). Once only; a handler's thread may call it.
void PutConsoleBack();

// What takes standard error's cursor back to the start of the progress line and blanks it:
// "\r\033[K" where escape sequences work, else (a Windows console without virtual terminal
// processing, which would show "←[K") a carriage return, blanks across the console and another
// carriage return.
std::string ClearedLine();

} // namespace velmor::cli
