#pragma once

#include <ctime>
#include <string>

// What names and the files they make need of the system; each system has its own file.
namespace velmor::cli {

std::tm LocalTime(std::time_t time);

// Whether c ends a folder's name in a path: '/', and on Windows '\' too.
bool IsFolderSeparator(char c);

// Creates an empty file at path only when nothing is there, not even a dangling link: 0, or the
// errno value (EEXIST when something is there).
int CreateNewFile(const std::string &path);
// Creates one folder: 0, or the errno value (EEXIST when something is there).
int MakeFolder(const std::string &path);
bool IsFolder(const std::string &path);
// Removes the file at path when it is empty, as a reserved name is until the save lands.
void RemoveIfEmpty(const std::string &path);

} // namespace velmor::cli
