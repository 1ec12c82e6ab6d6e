#pragma once

#include "Platform/Foundation/UniqueFd.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vek {

// Takes the process's standard output away from the simulator's protocol
// stream: file descriptor 1 becomes a pipe whose lines a thread of its own
// hands to `onLine`, and the original standard output stays open, under
// another descriptor, for the protocol alone.
class StdoutCapture {
public:
    using LineHandler = std::function<void(std::string line)>;

    // Redirects descriptor 1; the reader starts with `start`.
    [[nodiscard]] static std::expected<std::unique_ptr<StdoutCapture>, std::string> redirect();
    ~StdoutCapture();

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // The original standard output.
    [[nodiscard]] int protocolFd() const noexcept { return protocolFd_.get(); }

    // Starts the reader thread; lines come to `onLine` on it, without their newline.
    void start(LineHandler onLine);

    // Runs `done`, on the reader thread, once everything written to standard
    // output before this call has reached `onLine`; an unfinished last line is
    // handed over as it stands.
    void drain(std::function<void()> done);

    // Points descriptor 1 at standard error, hands over what is left and ends the reader.
    void stop();

private:
    StdoutCapture(UniqueFd protocolFd, UniqueFd readFd)
        : protocolFd_(std::move(protocolFd)), readFd_(std::move(readFd))
    {
    }
    void readLoop();
    void fire(std::uint64_t marker);

    UniqueFd protocolFd_;
    UniqueFd readFd_;
    LineHandler onLine_;
    std::thread reader_;
    std::mutex mutex_;
    std::uint64_t nextMarker_ = 1;
    std::map<std::uint64_t, std::function<void()>> pending_;
    bool stopped_ = false;
};

}  // namespace vek
