#include "Platform/Simulated/SimulatorChannel.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vek {

void SimulatorChannel::write(const nlohmann::json& line)
{
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    writeLine({text});
}

namespace {

// What the gathered lines may grow to before they go out while still held: a
// pipe's default capacity, which a reader takes in one read.
constexpr std::size_t gatherLimit = 64 * 1024;

}  // namespace

void SimulatorChannel::writeLine(const std::vector<std::string_view>& pieces)
{
    writeLine([&](const LinePieces& write) { write(pieces); });
}

void SimulatorChannel::writeLine(const std::function<void(const LinePieces&)>& make)
{
    std::lock_guard lock(writeMutex_);
    // The line's start joins the gathered lines while it is short: it may be a
    // whole line to gather, and a short line goes out in one system call. No
    // other line can come between, since the lock is held throughout.
    bool started = false;
    make([&](const std::vector<std::string_view>& pieces) {
        std::size_t size = 0;
        for (std::string_view piece : pieces) {
            size += piece.size();
        }
        if (!started && gathered_.size() + size < gatherLimit) {
            for (std::string_view piece : pieces) {
                gathered_.append(piece);
            }
            return;
        }
        writeAfterGathered(pieces);
        started = true;
    });
    endGatheredLine(started);
}

void SimulatorChannel::endGatheredLine(bool writeNow)
{
    gathered_.push_back('\n');
    if (writeNow || holds_ == 0 || gathered_.size() > gatherLimit) {
        writeGathered();
    }
}

void SimulatorChannel::writeGathered()
{
    iovec whole{gathered_.data(), gathered_.size()};
    writeAll(std::span(&whole, 1));
    gathered_.clear();
}

void SimulatorChannel::writeAfterGathered(const std::vector<std::string_view>& pieces)
{
    // Lines gathered earlier go first, in the same system call.
    std::vector<iovec> parts;
    parts.reserve(pieces.size() + 1);
    if (!gathered_.empty()) {
        parts.push_back({gathered_.data(), gathered_.size()});
    }
    for (std::string_view piece : pieces) {
        if (!piece.empty()) {
            parts.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
    }
    writeAll(parts);
    gathered_.clear();
}

void SimulatorChannel::hold()
{
    std::lock_guard lock(writeMutex_);
    ++holds_;
}

void SimulatorChannel::release()
{
    std::lock_guard lock(writeMutex_);
    if (--holds_ > 0 || gathered_.empty()) {
        return;
    }
    writeGathered();
}

void SimulatorChannel::writeAll(std::span<iovec> parts)
{
    std::size_t next = 0;
    while (next < parts.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
        ssize_t written = ::writev(fd_, &parts[next], count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A stream someone made non-blocking: wait for room rather than
            // leave half a line.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd room{fd_, POLLOUT, 0};
                if (::poll(&room, 1, -1) >= 0 || errno == EINTR) {
                    continue;
                }
            }
            // The reader has gone; there is nobody left to tell.
            return;
        }
        // Skips what went out, which may end inside a part.
        auto left = static_cast<std::size_t>(written);
        while (next < parts.size() && left >= parts[next].iov_len) {
            left -= parts[next].iov_len;
            ++next;
        }
        if (left > 0) {
            parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
            parts[next].iov_len -= left;
        }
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

}  // namespace vek
