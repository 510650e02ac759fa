#pragma once

#include <cstddef>
#include <string_view>

namespace velmor {

// COMn's number for "COM3", "com12" and the like (any case, 1 to 4 digits, no leading zero), or -1
// for a name that is no COM port (LPT1 sits in the same device class). The one rule for the
// names that the chooser and --port take and for those that discovery lists.
inline int ComNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 7 || name[4 - 1] == '0')
        return -1;
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != "com"[i])
            return -1;
    int number = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace velmor
