#pragma once

#include <string>
#include <string_view>

namespace velmor {

// Text from outside (a file or port name, a USB string) as a terminal may show it, on one line:
// valid UTF-8 stays, control bytes (C1 ones too, and the line end) and bytes that are no UTF-8
// become \xNN. A name holding ESC can then neither move the cursor nor retitle the window.
std::string Printable(std::string_view text);

} // namespace velmor
