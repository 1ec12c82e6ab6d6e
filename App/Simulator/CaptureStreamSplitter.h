#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vek {

// Splits the captured standard output stream into lines and drain markers,
// whatever pieces it arrives in. A marker also ends the line it interrupts:
// the text before it is handed over as a line of its own.
class CaptureStreamSplitter {
public:
    struct Handlers {
        std::function<void(std::string line)> line;  // without its newline
        std::function<void(std::uint64_t number)> marker;
    };

    // The bytes that stand for drain marker `number` in the stream. Output
    // that contains them on purpose is not a concern; nothing else writes \x1e.
    [[nodiscard]] static std::string marker(std::uint64_t number);

    // Takes the next piece of the stream.
    void feed(std::string_view bytes, const Handlers& handlers);

    // The stream has ended: an unfinished last line is handed over as it stands.
    void finish(const Handlers& handlers);

private:
    std::string buffer_;
    // How far earlier calls searched the bytes left in buffer_: a long line
    // comes in many pieces, and searching it from the start each time is quadratic.
    std::size_t scanned_ = 0;
};

}  // namespace vek
