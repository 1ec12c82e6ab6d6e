#include "App/Simulator/SimulatorSession.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/JSValue.h"

#include <unistd.h>

#include <cerrno>

namespace vek {

SimulatorSession::SimulatorSession(SimulatorChannel& channel, StdoutCapture& capture, std::function<void(int)> stopLoop)
    : channel_(channel), capture_(capture), stopLoop_(std::move(stopLoop))
{
}

SimulatorSession::~SimulatorSession()
{
    // The reader ends at the end of the input, which is also what ends the loop.
    if (reader_.joinable()) {
        reader_.join();
    }
}

void SimulatorSession::pageAttached(const std::shared_ptr<Bridge>& bridge)
{
    pages_.push_back(bridge);
}

void SimulatorSession::startReading(int fd)
{
    reader_ = std::thread([this, fd] {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t newline; (newline = buffer.find('\n', start)) != std::string::npos;
                 start = newline + 1) {
                DispatchQueue::main().async(
                    [this, line = buffer.substr(start, newline - start)] { handleLine(line); });
            }
            buffer.erase(0, start);
        }
        if (!buffer.empty()) {
            DispatchQueue::main().async([this, line = std::move(buffer)] { handleLine(line); });
        }
        DispatchQueue::main().async([this] { endOfInput(); });
    });
}

void SimulatorSession::handleLine(const std::string& line)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        return;  // blank lines carry nothing
    }
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        channel_.error("input line is not a JSON object");
        return;
    }
    if (!json.contains("type") || !json["type"].is_string()) {
        channel_.error("input line has no \"type\" string");
        return;
    }
    const std::string type = json["type"].get<std::string>();
    if (type == "call") {
        handleCall(json);
    } else if (type == "user") {
        handleUser(json);
    } else if (type == "flush") {
        handleFlush(json);
    } else {
        channel_.error("unknown input line type \"" + type + "\"");
    }
}

std::vector<std::shared_ptr<Bridge>> SimulatorSession::openPages()
{
    std::vector<std::shared_ptr<Bridge>> open;
    std::erase_if(pages_, [](const std::weak_ptr<Bridge>& page) { return page.expired(); });
    for (const auto& page : pages_) {
        if (auto bridge = page.lock()) {
            open.push_back(std::move(bridge));
        }
    }
    return open;
}

void SimulatorSession::handleCall(const nlohmann::json& line)
{
    auto pages = openPages();
    if (pages.empty()) {
        channel_.error("no page is open to take the call");
        return;
    }
    // The bridge reads "id", "plugin", "method" and "options", and answers
    // every message, malformed ones included.
    pages.front()->handleMessage(fromJSON(line));
}

void SimulatorSession::handleUser(const nlohmann::json& line)
{
    if (!line.contains("action") || !line["action"].is_string()) {
        channel_.error("user line has no \"action\" string");
        return;
    }
    auto done = channel_.performAction(line["action"].get<std::string>(), line);
    if (!done) {
        channel_.error(done.error());
    }
}

void SimulatorSession::handleFlush(const nlohmann::json& line)
{
    nlohmann::json id = line.contains("id") ? line["id"] : nlohmann::json(nullptr);
    whenIdle([this, id] { channel_.write({{"type", "flushed"}, {"id", id}}); });
}

void SimulatorSession::endOfInput()
{
    whenIdle([this] { DispatchQueue::main().async([this] { stopLoop_(0); }); });
}

void SimulatorSession::whenIdle(std::function<void()> done)
{
    auto drainOutput = [this, done = std::move(done)]() mutable { capture_.drain(std::move(done)); };
    auto pages = openPages();
    if (pages.empty()) {
        DispatchQueue::main().async(std::move(drainOutput));
        return;
    }
    // One page after the other: each whenIdle ends on the main queue.
    std::function<void()> next = std::move(drainOutput);
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        next = [bridge = *it, next = std::move(next)]() mutable { bridge->whenIdle(std::move(next)); };
    }
    next();
}

}  // namespace vek
