/*
 * Converts between JS values and JSON text. Writing visits a value's stored kind and appends
 * straight to the caller's string, recursing through arrays and objects. Reading is a recursive
 * descent over one cursor: the first character selects the routine, which leaves the cursor just
 * behind what it consumed, and the first error travels up unchanged with its byte offset. Strings
 * are handled in both directions as runs of ordinary bytes copied at once, with slower work only
 * at the bytes that end a run.
 */
#include "Runtime/WebView/Gtk/JSONText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vek {
namespace {

// Bytes a JSON string may carry as they are: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> table{};
    // Bytes below 0x20 and from 0x80 up stay false, which sends them to the escapes or to the
    // UTF-8 check. DEL (0x7F) is plain, as JSON asks for no escape there.
    for (int c = 0x20; c < 0x80; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at` (2 to 4), or 0.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    // Through unsigned char, since a plain char may be signed and the comparisons below need 0x80
    // to 0xFF.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // neither group is accepted. The mask keeps the payload bits of the lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // within the text.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The byte pattern alone still admits E0 80 AF, an overlong 0x2F, and ED A0 80, the surrogate
    // 0xD800. The decoded code point is needed to refuse them.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

void appendNumber(std::string& out, std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // so the length comes from the returned pointer.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, double value)
{
    // JSON has no form for infinities and NaN, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // to_chars gives the shortest text that reads back to the same double, at most 24 characters.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    // A whole floating-point number keeps its kind when read back.
    if (std::string_view(buffer, result.ptr).find_first_of(".eE") == std::string_view::npos) {
        // 3.0 leaves to_chars as "3", which parseNumber would read as an integer. 1e30 leaves it
        // as "1e+30" and needs no suffix.
        out += ".0";
    }
}

// Reads one document and is then used up, because the cursor is not reset. It only views the text,
// which has to outlive it.
class Parser {
public:
    Parser(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // Anything but white space behind the value is an error: "1 2" fails at offset 2.
    std::expected<JSValue, std::string> document()
    {
        auto value = parseValue(0);
        if (!value) {
            return value;
        }
        skipSpace();
        if (at_ != text_.size()) {
            return fail("text after the value");
        }
        return value;
    }

private:
    // The offset is the cursor's position at the time of the call, counted in bytes, so a caller
    // should not move the cursor on before reporting.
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
        // substr shortens near the end of the text, so a cut-off word compares unequal instead of
        // being read past the end.
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // `depth` is the number of containers already open around this value; only an object or array
    // adds one to it.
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
            // The cursor still stands on the word's first letter here, so the shared error below
            // points at its start.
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
            // Any other character lands here, stray punctuation included, and is refused by
            // parseNumber as an invalid number.
            return parseNumber();
        }
        return fail("invalid literal");
    }

    // Expects the cursor on the opening brace. The outermost container has depth 1, so a limit of
    // 256 admits 256 nested levels and refuses the next before reading into it.
    std::expected<JSValue, std::string> parseObject(std::size_t depth)
    {
        if (depth > maxDepth_) {
            return fail("nesting too deep");
        }
        ++at_;
        JSObject object;
        skipSpace();
        // The empty object is settled before the loop. Inside the loop a key is required after
        // each comma, which is why {"a":1,} is refused.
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
            // Passes this object's own depth, since parseValue adds the level for a nested
            // container.
            auto value = parseValue(depth);
            if (!value) {
                return value;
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
        // An object whose sole member is a numeric "$date" is the written form of a date. With a
        // second member, or with a value of another kind, it stays an ordinary object.
        if (object.size() == 1) {
            auto it = object.find("$date");
            if (it != object.end() && it->second.isNumber()) {
                return JSValue(JSDate{*it->second.asNumber()});
            }
        }
        return JSValue(std::move(object));
    }

    // Expects the cursor on the opening bracket and counts depth as parseObject does.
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
        // A trailing comma fails in parseValue: in "[1,]" the bracket at offset 3 is taken for a
        // number and refused.
        for (;;) {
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
        auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        // from_chars stops quietly at the first character that is no hex digit, so "12G4" would
        // pass as 0x12 without the pointer check.
        if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) {
            return fail("bad \\u escape");
        }
        at_ += 4;
        return code;
    }

    // The reverse of the decoding in utf8Length: 0x20AC becomes E2 82 AC. Surrogates must be
    // replaced by the caller beforehand, as they would be encoded here like other three-byte
    // codes.
    static void appendUTF8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Entered with the cursor on the opening quote; on success it ends behind the closing one.
    // Each round copies a run of ordinary bytes and then handles the byte that stopped it.
    std::expected<std::string, std::string> parseString()
    {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            const std::size_t start = at_;
            while (at_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[at_]);
                // Testing single bytes cannot split a UTF-8 sequence, because all bytes of a
                // multi-byte one are 0x80 or above.
                if (c == '"' || c == '\\' || c < 0x20) {
                    break;
                }
                ++at_;
            }
            // The run is appended in one piece before looking at what ended it, which keeps long
            // strings cheap.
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
                // The run stops at a quote, a backslash or a byte below 0x20, so only the last is
                // left here; JSON allows it only in escaped form.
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
                // Characters beyond U+FFFF are escaped as a high and a low surrogate, so a second
                // escape is read along with the first.
                if (point >= 0xD800 && point <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    auto low = hex4();
                    if (!low) {
                        return std::unexpected(low.error());
                    }
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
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

    // Checks the JSON grammar by hand before converting, because from_chars would also take forms
    // such as "1." and "inf" that JSON forbids.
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
        // Refuses a missing integer part, as in "-", and a leading zero, as in "012"; a single "0"
        // passes.
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) {
            return fail("invalid number");
        }
        // The spelling decides the kind, not the value: "1" becomes an integer, while "1.0" and
        // "1e3" become doubles.
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            integral = false;
            const std::size_t fraction = ++at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            // At least one digit has to follow the point, and likewise the exponent's letter and
            // sign below.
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
        // An integer beyond 64 bits is not an error but falls through to the double:
        // 9223372036854775808 is one too large and is read as 2^63.
        if (integral) {
            std::int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            if (result.ec == std::errc() && result.ptr == last) {
                return JSValue(value);
            }
        }
        double value = 0;
        auto result = std::from_chars(first, last, value);
        if (result.ptr != last || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
            return fail("invalid number");
        }
        if (result.ec == std::errc::result_out_of_range) {
            value = std::copysign(std::numeric_limits<double>::infinity(), *first == '-' ? -1.0 : 1.0);
        }
        return JSValue(value);
    }

    std::string_view text_;
    std::size_t maxDepth_;
    // Never passes the end of the text: each step forward follows a bounds check or a match of the
    // characters it skips.
    std::size_t at_ = 0;
};

}  // namespace

// Copies runs of plain bytes whole and treats each byte between them as an escape or the start of
// a UTF-8 sequence.
void appendJSONString(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        // The cast matters for the table index, as a signed char from 0x80 up would be negative.
        while (at < text.size() && plainBytes[static_cast<unsigned char>(text[at])]) {
            ++at;
        }
        out.append(text.data() + start, at - start);
        if (at >= text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8Length(text, at);
            if (length == 0) {
                // Only one byte is skipped, so reading resumes at the next one. A cut-off E2 82
                // before "b" gives two replacement characters and then "b".
                out += replacement;
                ++at;
            } else if (length == 3 && c == 0xE2 && text[at + 1] == '\x80' &&
                       (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
                // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. The length of 3
                // was established first, so both following bytes exist.
                out += text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                at += 3;
            } else {
                out.append(text.data() + at, length);
                at += length;
            }
            // Both kinds of sequence have moved `at` themselves, so the single step at the loop's
            // end must be passed over.
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        }
        ++at;
    }
    out += '"';
}

// Members are written in the object's own iteration order, and an empty object gives {}.
void appendJSON(std::string& out, const JSObject& object)
{
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendJSONString(out, key);
        out += ':';
        appendJSON(out, value);
    }
    out += '}';
}

// std::visit selects the overload by the stored kind, so integers and doubles keep their separate
// number forms. The writer holds the output by reference, and nested values append to the same
// string without temporaries.
void appendJSON(std::string& out, const JSValue& value)
{
    struct Writer {
        std::string& out;
        void operator()(JSNull) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t n) const { appendNumber(out, n); }
        void operator()(double d) const { appendNumber(out, d); }
        void operator()(const std::string& s) const { appendJSONString(out, s); }
        void operator()(const JSDate& date) const
        {
            // This has to stay the only member, as parseObject recognizes a date by exactly that
            // shape.
            out += "{\"$date\":";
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
                appendJSON(out, array[i]);
            }
            out += ']';
        }
        void operator()(const JSObject& object) const { appendJSON(out, object); }
    };
    std::visit(Writer{out}, value.storage());
}

// The parser lives for this call alone; strings in the result are copies, so the result does not
// depend on `text` afterwards.
std::expected<JSValue, std::string> parseJSONText(std::string_view text, std::size_t maxDepth)
{
    return Parser(text, maxDepth).document();
}

}  // namespace vek
