/*
 * Runs one program without a shell in between, so its arguments arrive exactly as given, and waits
 * for its end.
 */
#include "App/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vek {

std::expected<int, std::string> runChildProcess(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return std::unexpected("no program to run");
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The spawned program's argument list must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
        return std::unexpected("cannot run " + arguments[0] + ": " + std::strerror(error));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait; EINTR only means to wait again.
        if (errno != EINTR) {
            return std::unexpected("cannot wait for " + arguments[0] + ": " + std::strerror(errno));
        }
    }
    // WEXITSTATUS has a meaning only after a normal exit.
    if (!WIFEXITED(status)) {
        return std::unexpected(arguments[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return WEXITSTATUS(status);
}

}  // namespace vek
