#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

// velmor sim: a simulated Velmor on a new pseudo-terminal until Ctrl+C; returns the exit status.
int Sim(const std::vector<std::string> &args);

} // namespace velmor::cli
