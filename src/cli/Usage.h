#pragma once

#include <string>

namespace velmor::cli {

// The program's usage, shown with --help and after wrong usage.
extern const char *const kUsageText;

void PrintDownloadHelp();
void PrintUploadHelp();
void PrintPortsHelp();
void PrintSimHelp();

} // namespace velmor::cli
