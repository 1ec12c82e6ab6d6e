#pragma once

#include <nlohmann/json.hpp>

#include <sys/uio.h>

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// The simulator's link to whoever drives it (see docs/simulator.md).
//
// Output: one JSON object per line on the protocol stream, written in one piece
// and flushed at once; any thread may write, lines never interleave.
//
// Input: user actions by name. A simulated backend registers the actions it
// serves ("share.finish", "scene.connect", ...) while the simulator starts, before
// input is read; the simulator runs an action on the main queue with the whole
// input line, and reports an action's error as an {"type":"error"} line.
class SimulatorChannel {
public:
    // Runs one user action; an error is the message of the "error" line.
    using Action = std::function<std::expected<void, std::string>(const nlohmann::json& line)>;

    // Writes to `fd`, which the channel neither owns nor closes.
    explicit SimulatorChannel(int fd) : fd_(fd) {}

    SimulatorChannel(const SimulatorChannel&) = delete;
    SimulatorChannel& operator=(const SimulatorChannel&) = delete;

    // Writes one line. Text that is not UTF-8 is written with replacement characters.
    void write(const nlohmann::json& line);

    // Writes one line given as JSON text in pieces (one JSON object, no
    // newline), gathered into as few system calls as the stream takes.
    void writeLine(const std::vector<std::string_view>& pieces);

    // Takes the next pieces of a line; they may go out before it returns.
    using LinePieces = std::function<void(const std::vector<std::string_view>&)>;

    // Writes one line whose text is made while it goes out: `make` hands the
    // line's pieces, in order and without the newline, to the function it gets,
    // as often as it likes. Nothing else is written until `make` returns, so the
    // line stays whole (and `make` must not write to the channel itself); a
    // short line is held and gathered as writeLine's are.
    void writeLine(const std::function<void(const LinePieces&)>& make);

    // Writes one short line whose text `make` appends to the string it is
    // given (no newline): the line is made in place behind the lines gathered
    // before it, with no pieces to list and no buffer of its own, and goes out
    // as writeLine's do. `make` must not write to the channel itself.
    template <class Make>
    void appendLine(Make&& make)
    {
        std::lock_guard lock(writeMutex_);
        make(gathered_);
        endGatheredLine(false);
    }

    // While held, lines are gathered and written together when the last hold
    // is released (or once they fill a pipe's worth), in the order they came:
    // a writer that knows more lines follow at once saves a system call and a
    // wake-up of the reader per line. Holds nest; any thread; every hold must
    // be released promptly, since every thread's lines wait for it.
    void hold();
    void release();

    // Writes {"type":"platform","what":what, ...fields}: what the platform was asked to do.
    void platform(const std::string& what, nlohmann::json fields = nlohmann::json::object());

    // {"type":"error","message":message}: input that could not be understood or served.
    void error(const std::string& message);

    // {"type":"log","text":text}: a line of the runtime's log.
    void log(const std::string& text);

    // A later registration under the same name replaces the earlier one.
    void registerAction(std::string name, Action action);

    // Runs the action named `name`; an error when no action has that name or the action fails.
    [[nodiscard]] std::expected<void, std::string> performAction(const std::string& name,
                                                                 const nlohmann::json& line) const;

private:
    // Ends the line at the end of the gathered text, and writes what is
    // gathered now, or when no hold keeps it (writeMutex_ held).
    void endGatheredLine(bool writeNow);
    // Writes what is gathered (writeMutex_ held).
    void writeGathered();
    // Writes `parts` whole (writeMutex_ held).
    void writeAll(std::span<iovec> parts);
    // Writes what is gathered (whole lines, perhaps the start of the line being
    // written), then `pieces` (writeMutex_ held).
    void writeAfterGathered(const std::vector<std::string_view>& pieces);

    int fd_;
    std::mutex writeMutex_;
    int holds_ = 0;        // writeMutex_
    std::string gathered_;  // writeMutex_: whole lines, newlines included (and while a line
                            // is written, its start)
    mutable std::mutex actionsMutex_;
    std::map<std::string, Action, std::less<>> actions_;
};

}  // namespace vek
