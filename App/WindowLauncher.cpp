/*
 * Replaces the running process with the window program, which it looks for starting from its own
 * path. Each step that fails prints its reason to standard error and gives status 1.
 */
#include "App/WindowProgram.h"
#include "Platform/Foundation/RunningProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vek {

int execWindowProgram(int, char** argv, const std::vector<std::string>&)
{
    const auto self = runningProgramPath();
    if (!self) {
        std::fprintf(stderr, "vekshell run: cannot find this program's own path: %s\n", self.error().message().c_str());
        return 1;
    }
    auto program = findWindowProgram(*self, windowProgramFileName(), windowProgramInstalledFolder());
    if (!program) {
        std::fprintf(stderr, "vekshell run: %s\n", program.error().c_str());
        return 1;
    }
    ::execv(program->c_str(), argv);
    // Reached only when execv has failed, since a successful call does not return; errno holds its
    // reason.
    std::fprintf(stderr, "vekshell run: cannot start %s: %s\n", program->c_str(), std::strerror(errno));
    return 1;
}

}  // namespace vek
