#include "Platform/Simulated/SimulatorChannel.h"

#include <unistd.h>

#include <cerrno>

namespace vek {

void SimulatorChannel::write(const nlohmann::json& line)
{
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    std::lock_guard lock(writeMutex_);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The reader has gone; there is nobody left to tell.
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void SimulatorChannel::platform(const std::string& what, nlohmann::json fields)
{
    nlohmann::json line = {{"type", "platform"}, {"what", what}};
    if (fields.is_object()) {
        for (auto& [key, value] : fields.items()) {
            line[key] = std::move(value);
        }
    }
    write(line);
}

void SimulatorChannel::error(const std::string& message)
{
    write({{"type", "error"}, {"message", message}});
}

void SimulatorChannel::log(const std::string& text)
{
    write({{"type", "log"}, {"text", text}});
}

void SimulatorChannel::registerAction(std::string name, Action action)
{
    std::lock_guard lock(actionsMutex_);
    actions_.insert_or_assign(std::move(name), std::move(action));
}

std::expected<void, std::string> SimulatorChannel::performAction(const std::string& name,
                                                                 const nlohmann::json& line) const
{
    Action action;
    {
        std::lock_guard lock(actionsMutex_);
        auto it = actions_.find(name);
        if (it == actions_.end()) {
            return std::unexpected("unknown user action \"" + name + "\"");
        }
        action = it->second;
    }
    // Run outside the lock: an action may register further actions.
    return action(line);
}

std::vector<std::string> SimulatorChannel::actionNames() const
{
    std::lock_guard lock(actionsMutex_);
    std::vector<std::string> names;
    for (const auto& [name, action] : actions_) {
        names.push_back(name);
    }
    return names;
}

}  // namespace vek
