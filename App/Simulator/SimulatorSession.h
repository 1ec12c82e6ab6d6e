#pragma once

#include "App/Simulator/StdoutCapture.h"
#include "Platform/Dispatch/MainQueueInput.h"
#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/Simulated/WorkInFlight.h"
#include "Runtime/Bridge.h"
#include "Platform/Foundation/JSValue.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// The simulator's input side (docs/simulator.md): reads JSON lines from
// standard input on the main queue and serves each one there — "call" lines go to the page's bridge, "user" lines to the actions
// registered on the channel, "flush" lines are answered once everything
// earlier has run, and the lines after a flush are served only then. At the
// end of the input it lets pending work finish and ends the loop with status 0.
class SimulatorSession {
public:
    // `stopLoop` ends the application loop with a status (main queue);
    // `transfers` is the work outside the queues that flushes wait for too.
    SimulatorSession(SimulatorChannel& channel, StdoutCapture& capture, std::shared_ptr<WorkInFlight> transfers,
                     std::function<void(int)> stopLoop);
    ~SimulatorSession();

    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    // A page's bridge is ready. Calls go to the first page that is still open;
    // "flush" waits for all of them.
    void pageAttached(const std::shared_ptr<Bridge>& bridge);

    // Starts reading `fd` (standard input) on the main queue.
    void startReading(int fd);

    // Serves one input line (main queue); `backlog` tells whether more lines
    // have been read behind it.
    void handleLine(const std::string& line, Bridge::Backlog backlog = Bridge::Backlog::none);

private:
    // Reads once from `fd` and serves the whole lines read; false at the end of the input.
    bool readInput(int fd);
    // Serves one line now, or after the lines held back by a flush.
    void serveLine(std::string line, Bridge::Backlog backlog);
    // Serves `task` (a line, or the end of input) after those before it,
    // holding everything back while a flush waits for its answer.
    void serveInOrder(std::function<void()> task);
    void serveWaiting();
    void handleCall(JSValue line, Bridge::Backlog backlog);
    void handleUser(const nlohmann::json& line);
    // `idText`: the JSON text of the flush's id, as it was sent.
    void handleFlush(std::string idText);
    void endOfInput();
    // `done` runs on the main queue once running transfers, the pages' plugin
    // queues, the main queue and the standard output pipe have caught up with
    // everything submitted so far.
    void whenIdle(std::function<void()> done);
    void whenPagesIdle(std::function<void()> done);
    [[nodiscard]] std::vector<std::shared_ptr<Bridge>> openPages();

    SimulatorChannel& channel_;
    StdoutCapture& capture_;
    std::shared_ptr<WorkInFlight> transfers_;
    std::function<void(int)> stopLoop_;
    std::vector<std::weak_ptr<Bridge>> pages_;  // main queue only
    std::deque<std::function<void()>> waiting_;  // main queue only
    bool flushing_ = false;                      // main queue only
    std::optional<MainQueueInput> input_;
    std::vector<char> chunk_;  // what one read takes
    std::string buffer_;       // input not yet served: an unfinished line
    // Where the search for the next newline goes on: a long line arrives in
    // many reads, and searching it from the start each time is quadratic.
    std::size_t scanned_ = 0;
};

}  // namespace vek
