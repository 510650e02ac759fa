#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace velmor::cli {

// The moment a sheet arrived, in local time and as seconds since 1970.
struct TimeOfDownload {
    std::tm local{};
    std::int64_t unixSeconds = 0;
};

TimeOfDownload TimeNow();

// The fields a time name may hold, as strftime writes them in the C locale. Fields that would
// put a folder separator, a colon, a space or the locale's words into a file name are left out.
inline constexpr const char *kTimeFields = "%Y %y %m %d %j %H %M %S %F %s %a %b";

// Throws UsageError unless the pattern holds at least one field and only the fields above, with
// %% for a literal %.
void CheckTimeName(const std::string &pattern);
std::string ExpandTimeName(const std::string &pattern, const TimeOfDownload &time);

// "2025-03-04 10:11:12", for reports.
std::string TimeText(const TimeOfDownload &time);

// The n-th name for a file that must not replace another: sheet.csv gives sheet-2.csv, sheet-3.csv
// and so on; a name without an extension takes the number at its end.
std::string NumberedName(const std::string &name, int n);

} // namespace velmor::cli
