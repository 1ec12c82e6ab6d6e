#pragma once

#include "Platform/Foundation/JSValue.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// JSON text as a list of pieces for a gathered write: what the writer makes
// itself is kept in a buffer of its own, and long runs of a source string that
// need no escaping are referenced where they are. A file's contents as Base64
// is one string of many megabytes; referencing it spares a copy of it.
//
// Referenced text must outlive the pieces: write them before the value they
// were made from changes or goes away.
class JSONPieces {
public:
    // Runs at least this long are referenced; shorter ones are copied.
    static constexpr std::size_t referenceFrom = 16 * 1024;

    // Takes the pieces made so far, in order; they are dropped once it returns.
    using Sink = std::function<void(const std::vector<std::string_view>&)>;

    JSONPieces() = default;
    // Pieces that go out while they are made: whenever they hold `batch` bytes
    // (at least referenceFrom) they go to `sink` and are dropped, and a long
    // string is scanned for what to escape at most `batch` bytes ahead of what
    // went out. A large answer thus streams while it is written, and each part
    // of it is still in the cache from its scan when it is copied out. What is
    // left at the end, views() gives.
    JSONPieces(Sink sink, std::size_t batch);

    JSONPieces& operator+=(char c);
    JSONPieces& operator+=(std::string_view text);
    // Text that may be referenced, under the rule above.
    void appendShared(std::string_view text);
    // Hands what is made so far to the sink now (when streaming), so that no
    // piece refers to a source that is about to change or go away.
    void passOn();

    // The whole text, in order (what is left of it when streaming). Valid
    // until the pieces change.
    [[nodiscard]] std::vector<std::string_view> views() const;
    // All the text made, also what went to the sink.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // The longest run of a source string to take at once.
    [[nodiscard]] std::size_t runLimit() const noexcept { return sink_ ? batch_ : std::string_view::npos; }

private:
    // Hands the pieces to the sink once they hold a batch.
    void passOnWhenFull();

    // Own text is a range of `buffer_` (which may move as it grows); shared
    // text is a pointer to the source.
    struct Piece {
        const char* shared;
        std::size_t offset;
        std::size_t length;
    };
    std::string buffer_;
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
    Sink sink_;
    std::size_t batch_ = 0;
    std::size_t passedOn_ = 0;  // of size_, what went to the sink
};

// JSON text of JS values, written in one pass with long strings copied (or
// referenced) in bulk. For an answer carrying 32 MiB of Base64 (bench/json)
// nlohmann-json takes three to four times as long to write the text into one
// string; the pieces, which reference the payload, take about a tenth of that
// string's time. Same forms as toJSON/fromJSON: a date is written
// {"$date": milliseconds}, an integer stays an integer, a number that is not
// finite is written as null.
//
// Writing replaces text that is not UTF-8 with U+FFFD, one for each maximal
// ill-formed part (a cut sequence is one, a byte that cannot start or continue
// one is one), as a browser's decoder and the JSON library do; it escapes
// U+2028 and U+2029 so that the text is also a valid JavaScript literal.
void appendJSON(std::string& out, const JSValue& value);
void appendJSON(std::string& out, const JSObject& object);
void appendJSONString(std::string& out, std::string_view text);
void appendJSON(JSONPieces& out, const JSValue& value);
void appendJSON(JSONPieces& out, const JSObject& object);
void appendJSONString(JSONPieces& out, std::string_view text);
// The same string without its quotes: a string written in parts, each of
// which ends between two characters.
void appendJSONStringContents(std::string& out, std::string_view text);
void appendJSONStringContents(JSONPieces& out, std::string_view text);

}  // namespace vek
