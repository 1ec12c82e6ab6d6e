/*
 * Writes JSValue trees as JSON text and reads JSON text back into them. The writers are templates
 * over the output: a std::string copies everything, while JSONPieces may refer to long plain runs
 * in the source strings, which must then outlive its views. Objects, arrays and values recurse
 * down to writeString and appendNumber. Reading is one forward pass by a Parser, used for a single
 * document, whose offset is quoted in the error that stops it. Both directions pass over ordinary
 * characters in bulk with plainRun and look closely only at the rest.
 */
#include "Platform/Foundation/JSONText.h"

#include "Platform/Foundation/StringEncoding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace vek {
namespace {

// Bytes a JSON string may carry as they are: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> table{};
    // 0x7F counts as plain too: JSON demands escapes only for the quote, the backslash and bytes
    // below 0x20.
    for (std::size_t c = 0x20; c < 0x80; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

// The length of the run of plain bytes at `at`. Eight bytes at a time: a word
// has a byte below 0x20, a quote, a backslash or a byte of 0x80 and up exactly
// when the expression below has a high bit set.
std::size_t plainRun(std::string_view text, std::size_t at)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const char* data = text.data();
    std::size_t i = at;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // XOR turns a matching byte into 0, and (x - 1) & ~x then sets its high bit: 0x22 ^ 0x22
        // is 0x00, minus 1 is 0xFF, and ~0x00 keeps all of it.
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // For the control byte 0x0A, subtracting 0x20 wraps to 0xEA and ~0x0A is 0xF5, so the high
        // bit stays; 'A' gives 0x21 and no high bit. OR-ing in word itself catches bytes from
        // 0x80. A borrow can also flag the byte above a special one, so the result tells that the
        // word holds one, not where.
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                      ((backslash - ones) & ~backslash) | word;
        if ((special & highs) != 0) {
            break;
        }
    }
    // Finds the exact end inside the word that stopped the loop, and covers a tail shorter than 8
    // bytes.
    while (i < text.size() && plainBytes[static_cast<unsigned char>(data[i])]) {
        ++i;
    }
    return i - at;
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Clean runs of source text: copied into a string, possibly referenced by pieces.
void appendRun(std::string& out, std::string_view run)
{
    out.append(run);
}

void appendRun(JSONPieces& out, std::string_view run)
{
    // A long run may be kept as a pointer, so this is only for text that outlives the pieces.
    // Numbers and escapes built in local buffers go through += instead, which copies.
    out.appendShared(run);
}

template <class Out>
void appendNumber(Out& out, std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out += std::string_view(buffer, result.ptr);
}

template <class Out>
void appendNumber(Out& out, double value)
{
    // JSON has no form for infinity or NaN; written as null, they do not read back as numbers.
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
        // to_chars writes 5.0 as 5, which parseNumber would take for an integer; 1e+300 already
        // has its e.
        out += std::string_view(".0");
    }
}

// Alternates between a bulk run of plain bytes and one character that needs a decision: a UTF-8
// sequence or an escape. Invalid UTF-8 does not fail here, as it does in parseString, but is
// written as U+FFFD.
template <class Out>
void writeString(Out& out, std::string_view text)
{
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t run = plainRun(text, at);
        if (run > 0) {
            appendRun(out, text.substr(at, run));
            at += run;
        }
        if (at >= text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const UTF8Sequence sequence = utf8SequenceAt(text, at);
            if (!sequence.valid) {
                out += replacement;
            } else if (sequence.length == 3 && c == 0xE2 && text[at + 1] == '\x80' &&
                       (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
                // U+2028 and U+2029 (E2 80 A8 and E2 80 A9) are legal in JSON strings but ended a
                // line in JavaScript source before ES2019; escaped, the text can stand there too.
                // The test may read two bytes past c because a valid sequence of length 3 lies
                // inside text.
                out += std::string_view(text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            } else {
                // Valid sequences are copied even into JSONPieces; only plain ASCII runs can be
                // referenced.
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
            const char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
            out += std::string_view(escape, sizeof escape);
        }
        }
        ++at;
    }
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
    // visit picks the overload for the stored alternative. Booleans, integers and doubles stay
    // apart, so true, 1 and 1.0 are written differently.
    struct Writer {
        Out& out;
        void operator()(JSNull) const { out += std::string_view("null"); }
        void operator()(bool b) const { out += std::string_view(b ? "true" : "false"); }
        void operator()(std::int64_t n) const { appendNumber(out, n); }
        void operator()(double d) const { appendNumber(out, d); }
        void operator()(const std::string& s) const { writeString(out, s); }
        void operator()(const JSDate& date) const
        {
            // A date becomes an object with one member. jsonDateKey is written without escaping,
            // so it must hold plain bytes only.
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

// Recursive descent over text_. A parse method starts with at_ on the first character of its item
// (parseValue skips blanks first) and, on success, leaves it just past the last one.
class Parser {
public:
    Parser(std::string_view text, JSONDates dates, std::size_t maxDepth)
        : text_(text), dates_(dates), maxDepth_(maxDepth)
    {
    }

    // Also keeps the text of the value of the top-level member `key`.
    void keepMemberText(std::string_view key)
    {
        // Must be set before document() runs. The key is held as a view, so it has to live until
        // parsing ends; the separate flag lets an empty key be asked for.
        memberKey_ = key;
        keepMember_ = true;
    }
    // None when the top level is not an object or lacks the key.
    [[nodiscard]] std::optional<std::string_view> memberText() const { return memberText_; }

    std::expected<JSValue, std::string> document()
    {
        // Depth 0 is outside any container, so a top-level object or array is parsed at depth 1.
        auto value = parseValue(0);
        if (!value) {
            return value;
        }
        skipSpace();
        // Only blanks may follow: "1 x" fails with "text after the value at offset 2".
        if (at_ != text_.size()) {
            return fail("text after the value");
        }
        return value;
    }

private:
    std::unexpected<std::string> fail(const char* what) const
    {
        return std::unexpected(std::string(what) + " at offset " + std::to_string(at_));
    }

    void skipSpace()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    bool literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    std::expected<JSValue, std::string> parseValue(std::size_t depth)
    {
        skipSpace();
        if (at_ >= text_.size()) {
            return fail("unexpected end");
        }
        switch (text_[at_]) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"': {
            auto text = parseString();
            if (!text) {
                return std::unexpected(text.error());
            }
            return JSValue(std::move(*text));
        }
        case 't':
            if (literal("true")) {
                return JSValue(true);
            }
            break;
        case 'f':
            if (literal("false")) {
                return JSValue(false);
            }
            break;
        case 'n':
            if (literal("null")) {
                return JSValue();
            }
            break;
        default:
            // Any other character lands here too, so a stray ] or x is reported as an invalid
            // number.
            return parseNumber();
        }
        return fail("invalid literal");
    }

    std::expected<JSValue, std::string> parseObject(std::size_t depth)
    {
        // The limit bounds the recursion. With maxDepth_ 1, {} passes, but the inner object of
        // {"a":{}} is at depth 2 and fails.
        if (depth > maxDepth_) {
            return fail("nesting too deep");
        }
        ++at_;
        JSObject object;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return JSValue(std::move(object));
        }
        for (;;) {
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != '"') {
                return fail("expected a key");
            }
            auto key = parseString();
            if (!key) {
                return std::unexpected(key.error());
            }
            skipSpace();
            if (at_ >= text_.size() || text_[at_] != ':') {
                return fail("expected ':'");
            }
            ++at_;
            skipSpace();
            // Blanks are skipped first so that the kept text starts at the value itself;
            // parseValue stops right after the value, so trailing blanks stay out as well.
            const std::size_t valueStart = at_;
            auto value = parseValue(depth);
            if (!value) {
                return value;
            }
            // Compared before key is moved away below, and after its escapes were decoded. Only
            // the outermost object has depth 1. For {"a": 12 } and the key a, the text is 12; a
            // repeated key overwrites it, in step with the value that is kept.
            if (keepMember_ && depth == 1 && *key == memberKey_) {
                memberText_ = text_.substr(valueStart, at_ - valueStart);
            }
            // A repeated key keeps its last value, as JSON.parse does.
            object.insert_or_assign(std::move(*key), std::move(*value));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                break;
            }
            return fail("expected ',' or '}'");
        }
        // Asked once the object is complete, when all its members are known. Nested objects have
        // been through this already and may be dates by now.
        if (auto date = dateInJSONObject(object, dates_)) {
            return JSValue(*date);
        }
        return JSValue(std::move(object));
    }

    std::expected<JSValue, std::string> parseArray(std::size_t depth)
    {
        if (depth > maxDepth_) {
            return fail("nesting too deep");
        }
        ++at_;
        JSArray array;
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return JSValue(std::move(array));
        }
        for (;;) {
            // [1,] is refused here: parseValue meets the ] and reports an invalid number.
            auto value = parseValue(depth);
            if (!value) {
                return value;
            }
            array.push_back(std::move(*value));
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                break;
            }
            return fail("expected ',' or ']'");
        }
        return JSValue(std::move(array));
    }

    std::expected<std::uint32_t, std::string> hex4()
    {
        if (at_ + 4 > text_.size()) {
            return fail("short \\u escape");
        }
        std::uint32_t code = 0;
        // For an unsigned type from_chars takes no sign, and in base 16 no 0x prefix. The pointer
        // check refuses a partial match such as 12G4, where it stops after two digits.
        auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) {
            return fail("bad \\u escape");
        }
        at_ += 4;
        return code;
    }

    std::expected<std::string, std::string> parseString()
    {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            // Plain runs and valid UTF-8 sequences up to the next escape or quote form one
            // stretch, appended in a single copy. In a\nb the stretches are a and b.
            const std::size_t start = at_;
            for (;;) {
                at_ += plainRun(text_, at_);
                if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) < 0x80) {
                    break;
                }
                const UTF8Sequence sequence = utf8SequenceAt(text_, at_);
                if (!sequence.valid) {
                    return fail("text that is not UTF-8 in a string");
                }
                at_ += sequence.length;
            }
            out.append(text_.data() + start, at_ - start);
            if (at_ >= text_.size()) {
                return fail("unterminated string");
            }
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c != '\\') {
                return fail("control character in a string");
            }
            if (++at_ >= text_.size()) {
                return fail("unterminated escape");
            }
            const char escape = text_[at_++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code = hex4();
                if (!code) {
                    return std::unexpected(code.error());
                }
                std::uint32_t point = *code;
                if (point >= 0xD800 && point <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    auto low = hex4();
                    if (!low) {
                        return std::unexpected(low.error());
                    }
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
                        // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
                    } else {
                        appendUTF8(out, 0xFFFD);
                        point = *low >= 0xD800 && *low <= 0xDFFF ? 0xFFFD : *low;
                    }
                } else if (point >= 0xD800 && point <= 0xDFFF) {
                    // A lone surrogate has no UTF-8 form.
                    point = 0xFFFD;
                }
                appendUTF8(out, point);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
    }

    std::expected<JSValue, std::string> parseNumber()
    {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        // Refuses a lone minus and leading zeros: 01 has two digits starting with 0, while 0 and
        // 0.5 pass.
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) {
            return fail("invalid number");
        }
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            // A point or an exponent makes a double even of a whole value, so 1.0 and 1e2 are not
            // integers. appendNumber relies on this when it adds ".0".
            integral = false;
            const std::size_t fraction = ++at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            if (at_ == fraction) {
                return fail("invalid number");
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            integral = false;
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            const std::size_t exponent = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            if (at_ == exponent) {
                return fail("invalid number");
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (integral) {
            // An integer outside 64 bits, such as 9223372036854775808, falls through and is read
            // as a double.
            std::int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            if (result.ec == std::errc() && result.ptr == last) {
                return JSValue(value);
            }
        }
        double value = 0;
        auto result = std::from_chars(first, last, value);
        // Out of range is let through: from_chars has then matched the whole number but left value
        // as it was, so it is worked out below.
        if (result.ptr != last || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
            return fail("invalid number");
        }
        if (result.ec == std::errc::result_out_of_range) {
            // Too large becomes infinity, too small zero, as JSON.parse reads them.
            const double sign = *first == '-' ? -1.0 : 1.0;
            // copysign keeps the sign of a zero too: -1e-400 gives -0.0, and -1e400 gives minus
            // infinity.
            value = std::copysign(beyondLargest(std::string_view(first, last)) ? std::numeric_limits<double>::infinity()
                                                                                : 0.0,
                                  sign);
        }
        return JSValue(value);
    }

    // For a number out of the double range: whether it lies above it (rather
    // than below). Its decimal magnitude is the place of its first digit
    // other than 0 plus its exponent; the exponent's digits may be many.
    static bool beyondLargest(std::string_view number)
    {
        const std::size_t e = number.find_first_of("eE");
        const std::string_view mantissa = number.substr(0, e);
        long long place = 0;  // of the first significant digit: 0 for the units
        const std::size_t point = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, point);
        const std::size_t lead = whole.find_first_of("123456789");
        if (lead != std::string_view::npos) {
            // A minus sign is part of whole but does not shift the place: -123 has size 4 and lead
            // 1, so place is 2, the hundreds.
            place = static_cast<long long>(whole.size() - lead) - 1;
        } else if (point != std::string_view::npos) {
            const std::string_view fraction = mantissa.substr(point + 1);
            const std::size_t first = fraction.find_first_of("123456789");
            if (first == std::string_view::npos) {
                return false;  // zero itself is never out of range
            }
            // 0.001 has first = 2, so place is -3.
            place = -static_cast<long long>(first) - 1;
        }
        if (e == std::string_view::npos) {
            return place > 0;
        }
        std::string_view exponent = number.substr(e + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
            exponent.remove_prefix(1);
        }
        // Leading zeros go before the digits are counted, so that a long but zero-padded 400 is
        // not taken for a huge power. min covers an exponent of zeros only, where the search gives
        // npos.
        exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
        // Past 18 digits the exponent alone decides.
        if (exponent.size() > 18) {
            return !negative;
        }
        long long power = 0;
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        // The sign of the sum is enough, as the caller knows the number is out of range: 123e400
        // gives 2 + 400, above it; 0.001e-400 gives -3 - 400, below it.
        return place + (negative ? -power : power) > 0;
    }

    std::string_view text_;
    JSONDates dates_;
    std::size_t maxDepth_;
    std::string_view memberKey_;
    bool keepMember_ = false;
    std::optional<std::string_view> memberText_;
    // Offset of the next unread byte. It only grows and never passes text_.size(), which the
    // substr calls rely on.
    std::size_t at_ = 0;
};

// Out of line: inlined, GCC 12's -O3 flow analysis takes the moved value's
// inactive alternatives for uninitialised reads.
[[gnu::noinline]] JSONWithMemberText withMemberText(JSValue value, std::optional<std::string_view> memberText)
{
    return JSONWithMemberText{std::move(value), memberText};
}

}  // namespace

JSONPieces& JSONPieces::operator+=(char c)
{
    return *this += std::string_view(&c, 1);
}

JSONPieces& JSONPieces::operator+=(std::string_view text)
{
    if (text.empty()) {
        return *this;
    }
    // Copied text that follows copied text extends the same piece. Shared pieces leave buffer_
    // alone, so a last piece of our own ends where buffer_ ends and can simply grow.
    if (!pieces_.empty() && pieces_.back().shared == nullptr) {
        pieces_.back().length += text.size();
    } else {
        // The offset must be taken before the append below. Unlike a pointer, it stays right when
        // buffer_ reallocates.
        pieces_.push_back({nullptr, buffer_.size(), text.size()});
    }
    buffer_.append(text);
    size_ += text.size();
    return *this;
}

void JSONPieces::appendShared(std::string_view text)
{
    // Runs shorter than referenceFrom are copied, so only longer ones tie the pieces to the
    // caller's text.
    if (text.size() < referenceFrom) {
        *this += text;
        return;
    }
    pieces_.push_back({text.data(), 0, text.size()});
    size_ += text.size();
}

// Joined in order, the views are the whole text. They point into buffer_ and the shared text, so
// they must be used before more is appended or a source string goes away.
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

void appendJSON(std::string& out, const JSObject& object)
{
    writeObject(out, object);
}

void appendJSON(std::string& out, const JSValue& value)
{
    writeValue(out, value);
}

// Long runs of text may be referenced, so it must stay alive and unchanged until the views have
// been used.
void appendJSONString(JSONPieces& out, std::string_view text)
{
    writeString(out, text);
}

void appendJSON(JSONPieces& out, const JSObject& object)
{
    writeObject(out, object);
}

void appendJSON(JSONPieces& out, const JSValue& value)
{
    writeValue(out, value);
}

std::expected<JSValue, std::string> parseJSONText(std::string_view text, std::size_t maxDepth)
{
    // Without a dates argument the mode is JSONDates::bridge.
    return Parser(text, JSONDates::bridge, maxDepth).document();
}

std::expected<JSValue, std::string> parseJSONText(std::string_view text, JSONDates dates, std::size_t maxDepth)
{
    return Parser(text, dates, maxDepth).document();
}

std::expected<JSONWithMemberText, std::string> parseJSONTextKeepingMember(std::string_view text, std::string_view key,
                                                                           JSONDates dates, std::size_t maxDepth)
{
    Parser parser(text, dates, maxDepth);
    parser.keepMemberText(key);
    auto value = parser.document();
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // The member text points into the caller's text, so it outlives the parser but not that text.
    return withMemberText(std::move(*value), parser.memberText());
}

}  // namespace vek
