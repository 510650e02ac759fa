#pragma once

#include "platform/FileHandle.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmor {

// Old content up to this size is kept in memory while a file is rewritten in place; larger content
// goes to an unnamed temporary file.
inline constexpr std::uint64_t kOldContentKeptInMemory = 1 << 20;

// Writes a file's new content over its old content, in the same file: the route for a file that a
// new file cannot replace. write puts the new bytes at the file's start, about size of them; the
// file is then cut where the writing ended, flushed and closed. Space is reserved and the old
// content kept aside before the first byte is written, and a failure part-way puts the old content
// back before it is thrown. A file whose content cannot be read first is refused unless it is
// empty. A crash or a power loss part-way still leaves the file half written.
void RewriteInPlace(FileHandle &file, const std::string &path, std::uint64_t size,
                    const std::function<void(int handle)> &write);

} // namespace velmor
