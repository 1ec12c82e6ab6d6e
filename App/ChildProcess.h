#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vek {

// Runs a program found on PATH with these arguments (the first is its name),
// with the shell's standard streams, and waits for it. The exit status, or
// why it could not run or did not exit normally.
[[nodiscard]] std::expected<int, std::string> runChildProcess(const std::vector<std::string>& arguments);

}  // namespace vek
