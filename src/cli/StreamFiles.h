#pragma once

#include "platform/FileHandle.h"

#include <string>

// What the command line asks of the system about its files and standard streams; each system
// has its own file.
namespace velmor::cli {

// Why the file at path cannot be read, or nothing when a read may be tried: a missing file, or a
// path the system will not look at.
std::string Unreadable(const std::string &path);
bool IsPipe(const std::string &path);
// Whether a file of one byte or more is at path (through a link).
bool HoldsBytes(const std::string &path);
// A pipe given by its path, ready to read: a writer has come.
FileHandle OpenPipe(const std::string &path);
// Why standard output cannot take a sheet, found without writing a byte of it; nothing when it
// may.
std::string StandardOutputFault();
// The standard streams' descriptors, made ready to carry a sheet's bytes unchanged.
int StandardInput();
int StandardOutput();

} // namespace velmor::cli
