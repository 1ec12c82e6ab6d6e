#include "App/Simulator/StdoutCapture.h"

#include "App/Simulator/CaptureStreamSplitter.h"
#include "Platform/Foundation/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vek {

std::expected<std::unique_ptr<StdoutCapture>, std::string> StdoutCapture::redirect()
{
    std::fflush(stdout);
    UniqueFd protocolFd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!protocolFd) {
        return std::unexpected(std::string("cannot keep standard output: ") + std::strerror(errno));
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("cannot make the standard output pipe: ") + std::strerror(errno));
    }
    UniqueFd readEnd(fds[0]);
    // Standard output becomes the write end; this copy of it goes at once.
    const UniqueFd writeEnd(fds[1]);
    if (::dup2(writeEnd.get(), STDOUT_FILENO) < 0) {
        return std::unexpected(std::string("cannot redirect standard output: ") + std::strerror(errno));
    }
    // Plugins' lines should come out as they are written, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return std::unique_ptr<StdoutCapture>(new StdoutCapture(std::move(protocolFd), std::move(readEnd)));
}

StdoutCapture::~StdoutCapture()
{
    stop();
}

void StdoutCapture::start(LineHandler onLine)
{
    onLine_ = std::move(onLine);
    reader_ = std::thread([this] { readLoop(); });
}

void StdoutCapture::drain(std::function<void()> done)
{
    std::uint64_t marker = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            done();
            return;
        }
        marker = nextMarker_++;
        pending_.emplace(marker, std::move(done));
    }
    // Whatever stdio still buffers goes into the pipe ahead of the marker.
    std::fflush(stdout);
    const std::string text = CaptureStreamSplitter::marker(marker);
    // A marker that cannot be written leaves its drain waiting for stop(), which still runs it.
    (void)writeFully(STDOUT_FILENO, text.data(), text.size());
}

void StdoutCapture::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    std::fflush(stdout);
    // Closes the pipe's last write end, so the reader sees the end of it.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    if (reader_.joinable()) {
        reader_.join();
    }
}

void StdoutCapture::readLoop()
{
    CaptureStreamSplitter splitter;
    const CaptureStreamSplitter::Handlers handlers{
        [this](std::string line) {
            if (onLine_) {
                onLine_(std::move(line));
            }
        },
        [this](std::uint64_t marker) { fire(marker); },
    };
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t n = ::read(readFd_.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), handlers);
    }
    splitter.finish(handlers);
    std::map<std::uint64_t, std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(pending_);
    }
    for (auto& [marker, done] : left) {
        done();
    }
}

void StdoutCapture::fire(std::uint64_t marker)
{
    std::function<void()> done;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(marker);
        if (it == pending_.end()) {
            return;
        }
        done = std::move(it->second);
        pending_.erase(it);
    }
    done();
}

}  // namespace vek
