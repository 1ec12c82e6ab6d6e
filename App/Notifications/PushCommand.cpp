/*
 * Sends one push from the command line: it parses its own arguments, works out the application's
 * socket, reads the payload from a file or standard input, checks it and sends it. The default
 * file manager has to be configured before the socket path is asked for, since
 * pushSocketPathForApp reads its layout. A bad command line or socket path gives usageStatus; a
 * failure to read, check or send gives 1.
 */
#include "App/Notifications/PushCommand.h"

#include "App/Commands.h"
#include "App/Notifications/PushSetup.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"
#include "Platform/UserNotifications/Desktop/PushSocket.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace vek {
namespace {

// Stops once the text passes maximumPushPayloadSize, so endless input does not fill memory. The
// text returned can exceed the limit by up to one buffer, which is not reported here.
std::optional<std::string> readLimited(std::istream& in)
{
    std::string text;
    char buffer[8192];
    // The last, short block fails the read but still has a count, so the second test keeps it:
    // 10000 bytes arrive as 8192 and then 1808.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > maximumPushPayloadSize) {
            break;
        }
    }
    // End of input is not bad, so empty input gives an empty string and not nullopt.
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

int runPushCommand(const std::vector<std::string>& arguments)
{
    std::optional<std::string> dataRoot;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // As the last argument, with no value after it, --data-root falls through to the unknown
        // option error.
        if (argument == "--data-root" && i + 1 < arguments.size()) {
            dataRoot = arguments[++i];
        } else if (argument.rfind("--data-root=", 0) == 0) {
            dataRoot = argument.substr(12);
        } else if (argument.size() > 2 && argument.rfind("--", 0) == 0) {
            std::fprintf(stderr, "vekshell push: unknown option %s\n", argument.c_str());
            return usageStatus;
        } else {
            // A lone "-" lands here too, as the name of standard input.
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: vekshell push [--data-root DIR] <app-id> <payload.json | ->\n");
        return usageStatus;
    }
    const std::string& appId = positional[0];
    const std::string& source = positional[1];
    // The option wins over the environment, and an empty variable counts as unset.
    if (!dataRoot) {
        if (const char* root = std::getenv("VEKSHELL_DATA_ROOT"); root != nullptr && *root != '\0') {
            dataRoot = root;
        }
    }

    // The same folders the application works them out from.
    FileManager::configureDefault(SandboxLayout{appId, dataRoot});
    auto path = pushSocketPathForApp(appId);
    if (!path) {
        std::fprintf(stderr, "vekshell push: %s\n", path.error().c_str());
        return usageStatus;
    }

    std::optional<std::string> payload;
    if (source == "-") {
        payload = readLimited(std::cin);
    } else {
        std::ifstream file(source, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "vekshell push: cannot read %s\n", source.c_str());
            return 1;
        }
        payload = readLimited(file);
    }
    if (!payload) {
        std::fprintf(stderr, "vekshell push: cannot read the payload\n");
        return 1;
    }
    if (auto parsed = parsePushPayload(*payload); !parsed) {
        std::fprintf(stderr, "vekshell push: %s\n", parsed.error().c_str());
        return 1;
    }

    if (auto sent = sendPush(*path, *payload); !sent) {
        std::fprintf(stderr, "vekshell push: %s\n", sent.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace vek
