#pragma once

#include <string>

namespace velmor {

// A UTF-8 path as Windows' file calls take it. A full path of MAX_PATH characters or more (248 for
// a folder) fails unless it is in the extended form (\\?\C:\... or \\?\UNC\server\share\...), which
// Windows takes as it is, so the full path is made first: relative parts, . and .., and / become
// what they mean. A shorter path stays as given, and Windows' own rules for it (NUL and COM1 are
// devices, a trailing dot goes) apply as people expect.
std::wstring WidePath(const std::string &path);

// The full path in UTF-16, in the ordinary form; empty when Windows cannot make one.
std::wstring WideFullPath(const std::string &path);

} // namespace velmor
