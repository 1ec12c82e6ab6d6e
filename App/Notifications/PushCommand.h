#pragma once

#include <string>
#include <vector>

namespace vek {

// `vekshell push [--data-root DIR] <app-id> <payload.json | ->`: sends one
// push to the running application with that id through the local push
// provider's socket. The payload is checked here first, so a malformed one is
// reported without reaching the application. Returns the exit status: 0 once
// the application has taken the push, 1 when it could not, 2 for a command
// line that could not be understood.
int runPushCommand(const std::vector<std::string>& arguments);

}  // namespace vek
