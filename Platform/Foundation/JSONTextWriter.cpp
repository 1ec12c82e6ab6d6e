/*
 * Turns JS values into JSON text through one set of templates that append to a std::string or a
 * JSONPieces. writeValue picks a form by the stored type and recurses through arrays and objects;
 * strings reach writeStringContents, which alternates between plain runs taken whole and single
 * characters it escapes or replaces. The overloads of appendRun and runLimit hold what differs
 * between the outputs: plain runs may be referenced, everything else goes through += and is
 * copied. JSONPieces keeps both kinds in one ordered list and, given a sink, hands the list on
 * whenever a batch has gathered.
 */
#include "Platform/Foundation/JSONTextWriter.h"

#include "Platform/Foundation/JSONPlainRun.h"
#include "Platform/Foundation/StringEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vek {
namespace {

using json::plainRun;

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Clean runs of source text: copied into a string, possibly referenced by pieces.
void appendRun(std::string& out, std::string_view run)
{
    out.append(run);
}

void appendRun(JSONPieces& out, std::string_view run)
{
    out.appendShared(run);
}

std::size_t runLimit(const std::string&)
{
    return std::string_view::npos;
}

std::size_t runLimit(const JSONPieces& out)
{
    return out.runLimit();
}

template <class Out>
void appendNumber(Out& out, std::int64_t value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The digits lie in a local array, so they must go through +=, which copies them.
    out += std::string_view(buffer, result.ptr);
}

template <class Out>
void appendNumber(Out& out, double value)
{
    if (!std::isfinite(value)) {
        out += std::string_view("null");
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, result.ptr);
    out += text;
    // A whole floating-point number keeps its kind when read back.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        // 3.0 leaves to_chars as "3" and is written 3.0; 1e+30 already shows its kind.
        out += std::string_view(".0");
    }
}

template <class Out>
void writeStringContents(Out& out, std::string_view text)
{
    const std::size_t limit = runLimit(out);
    std::size_t at = 0;
    while (at < text.size()) {
        // Taking the minimum first keeps the sum from wrapping when the limit is npos. With a
        // batch of 16384, 40000 plain bytes go out as runs of 16384, 16384 and 7232, each appended
        // before the next is scanned.
        const std::size_t run = plainRun(text.substr(0, at + std::min(limit, text.size() - at)), at);
        if (run > 0) {
            appendRun(out, text.substr(at, run));
            at += run;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // Looked up in the whole text, not in the window above, so a character that the
            // window's end cuts through is still read complete.
            const UTF8Sequence sequence = utf8SequenceAt(text, at);
            if (!sequence.valid) {
                out += replacement;
            } else if (sequence.length == 3 && c == 0xE2 && text[at + 1] == '\x80' &&
                       (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
                out += std::string_view(text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            } else {
                out += text.substr(at, sequence.length);
            }
            at += sequence.length;
            continue;
        }
        switch (c) {
        case '"':
            out += std::string_view("\\\"");
            break;
        case '\\':
            out += std::string_view("\\\\");
            break;
        case '\n':
            out += std::string_view("\\n");
            break;
        case '\r':
            out += std::string_view("\\r");
            break;
        case '\t':
            out += std::string_view("\\t");
            break;
        case '\b':
            out += std::string_view("\\b");
            break;
        case '\f':
            out += std::string_view("\\f");
            break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            // Byte 0x1B, for one, ends in 1b: its high four bits pick '1', its low four 'b'.
            const char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
            out += std::string_view(escape, sizeof escape);
        }
        }
        ++at;
    }
}

template <class Out>
void writeString(Out& out, std::string_view text)
{
    out += '"';
    writeStringContents(out, text);
    out += '"';
}

template <class Out>
void writeValue(Out& out, const JSValue& value);

template <class Out>
void writeObject(Out& out, const JSObject& object)
{
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) {
            out += ',';
        }
        first = false;
        writeString(out, key);
        out += ':';
        writeValue(out, value);
    }
    out += '}';
}

template <class Out>
void writeValue(Out& out, const JSValue& value)
{
    struct Writer {
        Out& out;
        void operator()(JSNull) const { out += std::string_view("null"); }
        void operator()(bool b) const { out += std::string_view(b ? "true" : "false"); }
        void operator()(std::int64_t n) const { appendNumber(out, n); }
        void operator()(double d) const { appendNumber(out, d); }
        void operator()(const std::string& s) const { writeString(out, s); }
        void operator()(const JSDate& date) const
        {
            // The key is written without escaping, so jsonDateKey must hold nothing that needs it.
            out += std::string_view("{\"");
            out += jsonDateKey;
            out += std::string_view("\":");
            appendNumber(out, date.millisecondsSince1970);
            out += '}';
        }
        void operator()(const JSArray& array) const
        {
            out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (i > 0) {
                    out += ',';
                }
                writeValue(out, array[i]);
            }
            out += ']';
        }
        void operator()(const JSObject& object) const { writeObject(out, object); }
    };
    std::visit(Writer{out}, value.storage());
}

}  // namespace

// The batch is also the run limit: one below referenceFrom would cut each run too short to be
// referenced, so 1000 is raised to 16384.
JSONPieces::JSONPieces(Sink sink, std::size_t batch) : sink_(std::move(sink)), batch_(std::max(batch, referenceFrom))
{
}

void JSONPieces::passOnWhenFull()
{
    // The difference is what the pieces hold now. Without a sink batch_ is 0 and this is true each
    // time, but passOn() then does nothing and the pieces stay.
    if (size_ - passedOn_ >= batch_) {
        passOn();
    }
}

void JSONPieces::passOn()
{
    if (sink_ && size_ > passedOn_) {
        // The views point into buffer_ and the sources, so the sink must be done with them when it
        // returns. Clearing comes after it; size_ runs on, and passedOn_ catches up with it.
        sink_(views());
        pieces_.clear();
        buffer_.clear();
        passedOn_ = size_;
    }
}

JSONPieces& JSONPieces::operator+=(char c)
{
    return *this += std::string_view(&c, 1);
}

JSONPieces& JSONPieces::operator+=(std::string_view text)
{
    if (text.empty()) {
        return *this;
    }
    // Own text is added only at the end of buffer_, so an own piece that is last in the list ends
    // where buffer_ ends and can simply grow. After a shared piece a new one has to start, or the
    // order would be lost.
    if (!pieces_.empty() && pieces_.back().shared == nullptr) {
        pieces_.back().length += text.size();
    } else {
        pieces_.push_back({nullptr, buffer_.size(), text.size()});
    }
    buffer_.append(text);
    size_ += text.size();
    passOnWhenFull();
    return *this;
}

void JSONPieces::appendShared(std::string_view text)
{
    if (text.size() < referenceFrom) {
        *this += text;
        return;
    }
    pieces_.push_back({text.data(), 0, text.size()});
    size_ += text.size();
    passOnWhenFull();
}

std::vector<std::string_view> JSONPieces::views() const
{
    std::vector<std::string_view> views;
    views.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        views.emplace_back(piece.shared != nullptr ? piece.shared : buffer_.data() + piece.offset, piece.length);
    }
    return views;
}

void appendJSONString(std::string& out, std::string_view text)
{
    writeString(out, text);
}

// A character split between two calls is ill-formed in both: C3 and A9, the halves of one letter,
// would each become U+FFFD.
void appendJSONStringContents(std::string& out, std::string_view text)
{
    writeStringContents(out, text);
}

void appendJSONStringContents(JSONPieces& out, std::string_view text)
{
    writeStringContents(out, text);
}

void appendJSON(std::string& out, const JSObject& object)
{
    writeObject(out, object);
}

void appendJSON(std::string& out, const JSValue& value)
{
    writeValue(out, value);
}

void appendJSONString(JSONPieces& out, std::string_view text)
{
    writeString(out, text);
}

void appendJSON(JSONPieces& out, const JSObject& object)
{
    writeObject(out, object);
}

// When streaming, a remainder smaller than a batch is still in the pieces afterwards; the caller
// takes it with views() or sends it with passOn().
void appendJSON(JSONPieces& out, const JSValue& value)
{
    writeValue(out, value);
}

}  // namespace vek
