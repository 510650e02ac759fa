#include "cli/SheetNames.h"

#include "cli/Cli.h"
#include "cli/FolderFiles.h"

#include <chrono>
#include <cstdio>
#include <string_view>

namespace velmor::cli {

namespace {

constexpr std::string_view kFieldLetters = "YymdjHMSFsab";

std::string Digits(long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    return text;
}

std::string Field(char letter, const TimeOfDownload &time) {
    static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm &t = time.local;
    switch (letter) {
    case 'Y':
        return Digits(t.tm_year + 1900LL, 4);
    case 'y':
        return Digits((t.tm_year + 1900LL) % 100, 2);
    case 'm':
        return Digits(t.tm_mon + 1, 2);
    case 'd':
        return Digits(t.tm_mday, 2);
    case 'j':
        return Digits(t.tm_yday + 1, 3);
    case 'H':
        return Digits(t.tm_hour, 2);
    case 'M':
        return Digits(t.tm_min, 2);
    case 'S':
        return Digits(t.tm_sec, 2);
    case 'F':
        return Field('Y', time) + "-" + Field('m', time) + "-" + Field('d', time);
    case 's':
        return std::to_string(time.unixSeconds);
    case 'a':
        return kDays[(t.tm_wday % 7 + 7) % 7];
    default: // 'b'
        return kMonths[(t.tm_mon % 12 + 12) % 12];
    }
}

} // namespace

TimeOfDownload TimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return {LocalTime(now), static_cast<std::int64_t>(now)};
}

void CheckTimeName(const std::string &pattern) {
    bool hasField = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        const char letter = i + 1 < pattern.size() ? pattern[++i] : '\0';
        if (letter == '%')
            continue;
        if (letter == '\0' || kFieldLetters.find(letter) == std::string_view::npos)
            throw UsageError{
                "--time-name takes the fields " + std::string(kTimeFields) + " and %% for a % itself, not " +
                (letter ? "%" + std::string(1, letter) : "a % at the end") + " in '" + pattern + "'"};
        hasField = true;
    }
    if (!hasField)
        throw UsageError{"--time-name: FILE holds no time field such as %F or %H%M%S: '" + pattern + "'"};
}

std::string ExpandTimeName(const std::string &pattern, const TimeOfDownload &time) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size())
            name += pattern[i + 1] == '%' ? "%" : Field(pattern[i + 1], time);
        else
            name += pattern[i];
        i += pattern[i] == '%' ? 1 : 0;
    }
    return name;
}

std::string TimeText(const TimeOfDownload &time) {
    return ExpandTimeName("%F %H:%M:%S", time);
}

std::string NumberedName(const std::string &name, int n) {
    std::size_t base = name.size();
    while (base > 0 && !IsFolderSeparator(name[base - 1]))
        --base;
    std::size_t dot = name.rfind('.');
    // A dot that starts the name (.sheet) or stands in a folder's name is no extension's.
    if (dot == std::string::npos || dot <= base)
        dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

} // namespace velmor::cli
