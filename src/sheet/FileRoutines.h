#pragma once

#include <cstdint>
#include <string>

namespace velmor {

// The sheet's questions to the file system, on the handles of platform/FileHandle.h. Files are
// opened by SheetFileIO.h, which refuses what would block.
// True when something other than a folder is at path, as Open and Save take an existing file; a
// FIFO or a device counts, and the open then refuses it.
bool FileExists(const std::string &path);

// False when a file of size bytes would pass the process's file size limit (ulimit -f).
bool FitsFileSizeLimit(std::uint64_t size);

// True for a file of /proc, /sys and their kin: it looks like a regular file, but it shows the
// running system, and writing it changes the system. False when the system cannot tell.
bool IsOnPseudoFileSystem(int handle);
bool IsOnPseudoFileSystem(const std::string &path);

// Gives file `to` every extended attribute of file `from`; false when one cannot be given.
bool CopyExtendedAttributes(int from, int to);

} // namespace velmor
