#include "App/Simulator/SimulatorSession.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/CallMessage.h"
#include "Platform/Foundation/JSONTextReader.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vek {

SimulatorSession::SimulatorSession(SimulatorChannel& channel, StdoutCapture& capture,
                                   std::shared_ptr<WorkInFlight> transfers, std::function<void(int)> stopLoop)
    : channel_(channel), capture_(capture), transfers_(std::move(transfers)), stopLoop_(std::move(stopLoop))
{
}

SimulatorSession::~SimulatorSession() = default;

void SimulatorSession::pageAttached(const std::shared_ptr<Bridge>& bridge)
{
    pages_.push_back(bridge);
}

void SimulatorSession::startReading(int fd)
{
    chunk_.resize(1 << 20);
    input_.emplace(fd, [this, fd] { return readInput(fd); });
}

bool SimulatorSession::readInput(int fd)
{
    ssize_t n = ::read(fd, chunk_.data(), chunk_.size());
    while (n < 0 && errno == EINTR) {
        n = ::read(fd, chunk_.data(), chunk_.size());
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;  // a descriptor someone made non-blocking: wait for more
    }
    if (n <= 0) {
        if (!buffer_.empty()) {
            serveLine(std::move(buffer_), Bridge::Backlog::none);
            buffer_.clear();
        }
        serveInOrder([this] { endOfInput(); });
        return false;
    }
    // Every whole line of the read is served before the next read.
    buffer_.append(chunk_.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    std::size_t newline = buffer_.find('\n', scanned_);
    while (newline != std::string::npos) {
        const std::size_t next = buffer_.find('\n', newline + 1);
        serveLine(buffer_.substr(start, newline - start),
                  next == std::string::npos ? Bridge::Backlog::none : Bridge::Backlog::waiting);
        start = newline + 1;
        newline = next;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    return true;
}

void SimulatorSession::serveLine(std::string line, Bridge::Backlog backlog)
{
    if (!flushing_ && waiting_.empty()) {
        handleLine(line, backlog);
        return;
    }
    // Held back by a flush: served in a row with the others once it is answered.
    waiting_.push_back([this, line = std::move(line)] { handleLine(line, Bridge::Backlog::waiting); });
}

void SimulatorSession::serveInOrder(std::function<void()> task)
{
    waiting_.push_back(std::move(task));
    serveWaiting();
}

void SimulatorSession::serveWaiting()
{
    while (!flushing_ && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        next();
    }
}

void SimulatorSession::handleLine(const std::string& line, Bridge::Backlog backlog)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
        return;  // blank lines carry nothing
    }
    // Calls may carry many megabytes (a file's contents to write): read in one
    // pass, which also keeps the text of the id to check that it comes back so.
    auto parsed = parseJSONTextKeepingMember(line, "id");
    JSObject* object = parsed ? parsed->value.asObject() : nullptr;
    if (object == nullptr) {
        channel_.error("input line is not a JSON object");
        return;
    }
    auto type = object->find("type");
    if (type == object->end() || !type->second.isString()) {
        channel_.error("input line has no \"type\" string");
        return;
    }
    const std::string kind = *type->second.asString();
    if (kind == "call") {
        if (auto id = object->find("id");
            id != object->end() && parsed->memberText && !callIdComesBackAsSent(id->second, *parsed->memberText)) {
            channel_.error(unrepresentableCallIdReason);
            return;
        }
        handleCall(std::move(parsed->value), backlog);
        return;
    }
    if (kind != "user" && kind != "flush") {
        channel_.error("unknown input line type \"" + kind + "\"");
        return;
    }
    if (kind == "flush") {
        // Echoed as its own text: any JSON value, every number digit for digit.
        handleFlush(parsed->memberText ? std::string(*parsed->memberText) : std::string("null"));
        return;
    }
    // Actions take the line as the JSON library reads it; these lines are short.
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded()) {
        channel_.error("input line is not a JSON object");
    } else {
        handleUser(json);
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

void SimulatorSession::handleCall(JSValue line, Bridge::Backlog backlog)
{
    auto pages = openPages();
    if (pages.empty()) {
        channel_.error("no page is open to take the call");
        return;
    }
    // The bridge reads "id", "plugin", "method" and "options", and answers
    // every message, malformed ones included.
    pages.front()->handleMessage(std::move(line), backlog);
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

void SimulatorSession::handleFlush(std::string idText)
{
    // Later lines wait for the answer, so that a script of lines sent at once
    // runs as if each flush had been awaited.
    flushing_ = true;
    whenIdle([this, idText = std::move(idText)] {
        channel_.writeLine({R"({"type":"flushed","id":)", idText, "}"});
        flushing_ = false;
        serveWaiting();
    });
}

void SimulatorSession::endOfInput()
{
    whenIdle([this] { stopLoop_(0); });
}

void SimulatorSession::whenIdle(std::function<void()> done)
{
    // Transfers first, then the queues their outcomes went to. A call still
    // queued may start a new transfer meanwhile: then round again.
    transfers_->whenNone([this, done = std::move(done)]() mutable {
        whenPagesIdle([this, done = std::move(done)]() mutable {
            if (transfers_->isRunning()) {
                whenIdle(std::move(done));
                return;
            }
            // The capture reports a drain on its reader thread; the session's
            // state belongs to the main queue, so `done` goes back there.
            capture_.drain([done = std::move(done)]() mutable { DispatchQueue::main().async(std::move(done)); });
        });
    });
}

void SimulatorSession::whenPagesIdle(std::function<void()> done)
{
    auto pages = openPages();
    if (pages.empty()) {
        DispatchQueue::main().async(std::move(done));
        return;
    }
    // One page after the other: each whenIdle ends on the main queue.
    std::function<void()> next = std::move(done);
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        next = [bridge = *it, next = std::move(next)]() mutable { bridge->whenIdle(std::move(next)); };
    }
    next();
}

}  // namespace vek
