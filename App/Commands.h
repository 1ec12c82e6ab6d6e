#pragma once

#include <string>
#include <vector>

namespace vek {

// One command of the vekshell program: `vekshell <name> [options]`.
struct Command {
    const char* name;
    // The options, as the help text shows them; none for a command of the
    // build's own (docs/apps.md), which the help leaves out.
    const char* usage;
    // Gets the program's argument vector and the options after the command name.
    int (*run)(int argc, char** argv, const std::vector<std::string>& options);
};

// `vekshell run`: the application in its window.
int runWindowCommand(int argc, char** argv, const std::vector<std::string>& options);
// `vekshell sim`: the headless simulator (docs/simulator.md).
int runSimulatorCommand(int argc, char** argv, const std::vector<std::string>& options);

// `vekshell init DIR`: a new app folder.
int runInitCommand(int argc, char** argv, const std::vector<std::string>& options);
// `vekshell bundle`: the app of ./vekshell.json as a Debian package.
int runBundleCommand(int argc, char** argv, const std::vector<std::string>& options);

// `vekshell desktop-entry`: the build tree's desktop entry of a configuration.
int runDesktopEntryCommand(int argc, char** argv, const std::vector<std::string>& options);

// The exit status of a command line that could not be understood.
inline constexpr int usageStatus = 2;

}  // namespace vek
