#include "cli/Console.h"

namespace velmor::cli {

// A terminal takes UTF-8 and escape sequences as they are.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;
void PutConsoleBack() {}

std::string ClearedLine() {
    return "\r\033[K";
}

} // namespace velmor::cli
