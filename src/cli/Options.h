#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace velmor::cli {

// One option a command takes: --name, or -letter when it has one.
struct KnownOption {
    const char *name;
    bool takesValue;
    char letter = 0;
};

struct ParsedOptions {
    std::vector<std::pair<std::string, std::string>> options; // name without dashes, value
    std::vector<std::string> operands;                        // in their order
};

// Reads a command's arguments with getopt_long: options may stand anywhere, "--name=value" and
// "--name value" alike, and "--" ends them. Wrong usage throws UsageError.
ParsedOptions ParseOptions(const std::vector<std::string> &args, std::initializer_list<KnownOption> known);

// The name, or UsageError when it is empty: an empty name is no file, and would fail only after
// the work (a save after the whole transfer), or go nowhere without a word (a trace, a copy).
// what says where it was given: "FILE", "--trace".
std::string NonEmpty(const std::string &what, const std::string &name);

} // namespace velmor::cli
