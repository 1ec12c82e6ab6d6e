#include "App/Simulator/CaptureStreamSplitter.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace vek {
namespace {

// Record separator, prefix, number, record separator.
constexpr std::string_view markerPrefix = "\x1evekshell-drain:";
constexpr char markerEnd = '\x1e';

}  // namespace

std::string CaptureStreamSplitter::marker(std::uint64_t number)
{
    return std::string(markerPrefix) + std::to_string(number) + markerEnd;
}

void CaptureStreamSplitter::feed(std::string_view bytes, const Handlers& handlers)
{
    buffer_.append(bytes);
    std::size_t start = 0;
    // What earlier calls searched holds no newline and no marker, except a
    // marker whose end had not come yet, or the start of one in its last bytes.
    const std::size_t from = std::min(scanned_, buffer_.size());
    std::optional<std::size_t> unfinishedMarker;
    for (;;) {
        const std::size_t searchFrom = std::max(start, from);
        const std::size_t newline = buffer_.find('\n', searchFrom);
        const std::size_t at = buffer_.find(markerPrefix, searchFrom);
        if (at != std::string::npos && (newline == std::string::npos || at < newline)) {
            const std::size_t end = buffer_.find(markerEnd, at + markerPrefix.size());
            if (end == std::string::npos) {
                unfinishedMarker = at;  // the rest of it is still on its way
                break;
            }
            if (at > start && handlers.line) {
                handlers.line(buffer_.substr(start, at - start));
            }
            const std::string number = buffer_.substr(at + markerPrefix.size(), end - at - markerPrefix.size());
            start = end + 1;
            if (handlers.marker) {
                handlers.marker(std::strtoull(number.c_str(), nullptr, 10));
            }
            continue;
        }
        if (newline == std::string::npos) {
            break;
        }
        if (handlers.line) {
            handlers.line(buffer_.substr(start, newline - start));
        }
        start = newline + 1;
    }
    buffer_.erase(0, start);
    const std::size_t overlap = markerPrefix.size() - 1;
    scanned_ = unfinishedMarker ? *unfinishedMarker - start
                                : (buffer_.size() > overlap ? buffer_.size() - overlap : 0);
}

void CaptureStreamSplitter::finish(const Handlers& handlers)
{
    if (!buffer_.empty() && handlers.line) {
        handlers.line(std::move(buffer_));
    }
    buffer_.clear();
    scanned_ = 0;
}

}  // namespace vek
