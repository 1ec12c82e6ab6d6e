#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vek {

// The window of a shell is a program of its own, so that the shell's other
// commands never load the toolkit. These name it; each command program has
// them generated from ShellWindowProgram.cpp.in.
// The window program's file name.
[[nodiscard]] const char* windowProgramFileName();
// The folder the window program is installed in, relative to the folder of
// the installed command program.
[[nodiscard]] const char* windowProgramInstalledFolder();

// The window program of the command program at `self`: beside it (as in a
// build folder), else in `installedFolder` relative to it. An error names the
// places looked at.
[[nodiscard]] std::expected<std::filesystem::path, std::string> findWindowProgram(const std::filesystem::path& self,
                                                                                const std::string& fileName,
                                                                                const std::string& installedFolder);

// `run`: replaces this process with the window program of this command
// program, with the same argument vector, so that its standard streams,
// signals and exit status are the window's own. Returns only when that fails.
int execWindowProgram(int argc, char** argv, const std::vector<std::string>& options);

}  // namespace vek
