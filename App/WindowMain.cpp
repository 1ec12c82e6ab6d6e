#include "App/Commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The window program of a shell. The shell's `run` command execs it with its
// own argument vector, so argv[1] is "run" and argv[0] the shell's name.
int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "%s: the window program of a shell; its `run` command starts it\n",
                     argc > 0 ? argv[0] : "vekshell-window");
        return vek::usageStatus;
    }
    return vek::runWindowCommand(argc, argv, std::vector<std::string>(argv + 2, argv + argc));
}
