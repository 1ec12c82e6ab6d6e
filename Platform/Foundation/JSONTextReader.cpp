/*
 * Reads JSON text into JSValue trees, either all at once or one member of the top-level object at
 * a time. A recursive-descent Parser does the reading: it holds a view of the text and one offset,
 * at_, which each step moves past what it has consumed, so an error can name the place where
 * reading stopped. Errors come back as strings in std::expected, and the first one ends the parse.
 * JSONMemberReader keeps its own offset and a state between calls, and starts a short-lived Parser
 * at that offset for values and escaped strings. Its callers ask for a key first and then for at
 * most one value. Neither owns the text, so the text must outlive them and the views they hand
 * out.
 */
#include "Platform/Foundation/JSONTextReader.h"

#include "Platform/Foundation/JSONPlainRun.h"
#include "Platform/Foundation/StringEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vek {
namespace {

using json::plainRun;

// Skips the four whitespace characters JSON allows and no others. An offset at or past the end
// comes back unchanged, so callers still have to check the bounds before reading a character.
std::size_t pastSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
        ++at;
    }
    return at;
}

// One pass over a text, from the offset given as `at`. The parse functions expect at_ on the first
// character of their construct and leave it just past the last one; callers rely on this to look
// for the next comma, colon or bracket. After a failure at_ stays where reading stopped, and the
// object isn't meant to be resumed.
class Parser {
public:
    Parser(std::string_view text, JSONDates dates, std::size_t maxDepth, std::size_t at = 0)
        : text_(text), dates_(dates), maxDepth_(maxDepth), at_(at)
    {
    }

    [[nodiscard]] std::size_t at() const noexcept { return at_; }

    // Also keeps the text of the value of the top-level member `key`.
    void keepMemberText(std::string_view key)
    {
        // Only a view is stored, so the key's characters must stay alive until the parse is over.
        memberKey_ = key;
        keepMember_ = true;
    }
    [[nodiscard]] std::optional<std::string_view> memberText() const { return memberText_; }

    std::expected<JSValue, std::string> document()
    {
        // Depth counts the containers already open, so a top-level object or array is read at
        // depth 1. The `depth == 1` test in readMembers relies on this.
        auto value = parseValue(0);
        if (!value) {
            return value;
        }
        // A JSON text is one value: whitespace may follow it, but `1 2` is refused at offset 2.
        skipSpace();
        if (at_ != text_.size()) {
            return fail("text after the value");
        }
        return value;
    }

    // The offset is taken from at_ at the time of the call, so at_ has to be on the offending
    // place before failing. It counts bytes from the start of the whole text, also when the parser
    // was started in the middle.
    std::unexpected<std::string> fail(const char* what) const
    {
        return std::unexpected(std::string(what) + " at offset " + std::to_string(at_));
    }

    void skipSpace() { at_ = pastSpace(text_, at_); }

    // Moves at_ only on a match, so a misspelt word is reported at its first letter. What follows
    // the word isn't checked here: in `nullx` the caller meets the `x` and refuses it. at_ must
    // not be past the end, since substr would throw.
    bool literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // Picks the reader by the first character after whitespace. `depth` is the number of
    // containers around the value; objects and arrays add one and compare it with maxDepth_, which
    // bounds the recursion. With a maxDepth of 1, `[1]` is read and `[[1]]` is refused.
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
            // Any other character ends up here, so a stray letter is reported as an invalid
            // number.
            return parseNumber();
        }
        return fail("invalid literal");
    }

private:
    std::expected<JSValue, std::string> parseObject(std::size_t depth)
    {
        JSObject object;
        if (auto read = readMembers(object, depth); !read) {
            return std::unexpected(std::move(read.error()));
        }
        // The members are complete by now, nested ones included, so dates are recognised from the
        // innermost object outwards. When one is found the date replaces the whole object.
        if (auto date = dateInJSONObject(object, dates_)) {
            return JSValue(*date);
        }
        // Made in place: GCC 12 at -O3 takes the inactive alternatives of a
        // moved temporary for uninitialised reads.
        return std::expected<JSValue, std::string>(std::in_place, std::move(object));
    }

public:
    // The members of the object whose '{' is at hand, read into `object`; no
    // date is made of it.
    std::expected<void, std::string> readMembers(JSObject& object, std::size_t depth)
    {
        if (depth > maxDepth_) {
            return fail("nesting too deep");
        }
        ++at_;
        skipSpace();
        // The empty object is handled before the loop, because inside it a key is required. That
        // is also why a comma before the closing brace fails with "expected a key".
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return {};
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
            // Taken after the whitespace is skipped, so the kept text begins with the value's
            // first character.
            const std::size_t valueStart = at_;
            // Must be worked out before the key is moved into the object below. Depth 1 keeps
            // members of the same name in nested objects from matching.
            const bool kept = keepMember_ && depth == 1 && *key == memberKey_;
            // The value is read into its place in the object; a repeated key
            // keeps its last value, as JSON.parse does.
            JSValue& slot = object.try_emplace(std::move(*key)).first->second;
            if (at_ < text_.size() && text_[at_] == '"') {
                // Most members are strings: no JSValue is returned in between.
                auto string = parseString();
                if (!string) {
                    return std::unexpected(std::move(string.error()));
                }
                slot = JSValue(std::move(*string));
            } else {
                auto value = parseValue(depth);
                if (!value) {
                    return std::unexpected(std::move(value.error()));
                }
                slot = std::move(*value);
            }
            if (kept) {
                // A repeated key overwrites the earlier text, so the kept text belongs to the same
                // occurrence as the value in the object. It is a slice of the input as written:
                // for `{"a": [1, 2] }` and key `a` it is `[1, 2]`.
                memberText_ = text_.substr(valueStart, at_ - valueStart);
            }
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
        return {};
    }

private:
    // Works like readMembers, with at_ on the opening bracket. The empty array is settled before
    // the loop, so `[1,]` fails when parseValue meets the bracket where a value is due.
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
        if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) {
            return fail("bad \\u escape");
        }
        at_ += 4;
        return code;
    }

public:
    // Expects at_ on the opening quote and returns the text with escapes resolved, encoded as
    // UTF-8. If the quick path doesn't end on a quote, at_ is still just after the opening one, so
    // the loop starts over from there and finds either the escape, the non-ASCII bytes or the
    // error.
    std::expected<std::string, std::string> parseString()
    {
        ++at_;  // the opening quote
        // Most strings hold neither escapes nor bytes past ASCII: made at once.
        if (const std::size_t end = at_ + plainRun(text_, at_); end < text_.size() && text_[end] == '"') {
            std::string plain(text_.substr(at_, end - at_));
            at_ = end + 1;
            return plain;
        }
        std::string out;
        for (;;) {
            const std::size_t start = at_;
            // Gathers the longest stretch that can be copied unchanged: plain runs joined with
            // whole, valid UTF-8 sequences. It stops at the end of the text or at an ASCII byte
            // that plainRun won't pass, which the code below takes to be a quote, a backslash or a
            // control character.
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
                // Characters beyond U+FFFF are written as two escapes, a high surrogate and a low
                // one. After a high surrogate the next escape is therefore read at once, and a
                // malformed one fails the whole string.
                if (point >= 0xD800 && point <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    auto low = hex4();
                    if (!low) {
                        return std::unexpected(low.error());
                    }
                    if (*low >= 0xDC00 && *low <= 0xDFFF) {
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

private:
    // Checks the JSON grammar by hand first, since from_chars is both looser and stricter than it,
    // and converts the accepted span afterwards. Numbers without fraction or exponent that fit in
    // 64 bits become integers, all others doubles: `100` is an integer and `1e2` a double.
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
        // At least one digit is needed, and a leading 0 must stand alone: `0` and `0.5` pass, `01`
        // and `-` don't.
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) {
            return fail("invalid number");
        }
        bool integral = true;
        if (at_ < text_.size() && text_[at_] == '.') {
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
            std::int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            // An integer beyond the 64-bit range isn't an error. 9223372036854775808, one more
            // than the largest, falls through and is read as a double.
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
            // Too large becomes infinity, too small zero, as JSON.parse reads them.
            const double sign = *first == '-' ? -1.0 : 1.0;
            // from_chars reports the same error for both ends of the range and leaves `value`
            // untouched, so the result is made here. `-1e400` becomes negative infinity and
            // `-1e-400` negative zero.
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
            // In `123e400` the first digit stands for hundreds, so place is 2 and the magnitude
            // 402. A minus sign doesn't count, because the distance is measured from the first
            // nonzero digit to the end of the whole part.
            place = static_cast<long long>(whole.size() - lead) - 1;
        } else if (point != std::string_view::npos) {
            const std::string_view fraction = mantissa.substr(point + 1);
            const std::size_t first = fraction.find_first_of("123456789");
            if (first == std::string_view::npos) {
                return false;  // zero itself is never out of range
            }
            // In `0.001e400` two zeros come before the 1, so place is -3 and the magnitude 397,
            // still too large.
            place = -static_cast<long long>(first) - 1;
        }
        // Without an exponent the digits alone decide: a very long whole number is too large, a
        // fraction with very many leading zeros too small.
        if (e == std::string_view::npos) {
            return place > 0;
        }
        std::string_view exponent = number.substr(e + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
            exponent.remove_prefix(1);
        }
        // Leading zeros go first so that the length below reflects the exponent's size. If it is
        // all zeros, find_first_not_of gives npos, the min removes everything, and from_chars
        // leaves power at 0.
        exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
        // Past 18 digits the exponent alone decides.
        if (exponent.size() > 18) {
            return !negative;
        }
        // Up to 18 digits fit in a long long with room to spare, so neither the conversion nor
        // adding place to it overflows for texts of any realistic length.
        long long power = 0;
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        return place + (negative ? -power : power) > 0;
    }

    std::string_view text_;
    JSONDates dates_;
    std::size_t maxDepth_;
    std::string_view memberKey_;
    // A flag of its own, because the empty string is a valid JSON key and can't stand for "no key
    // wanted".
    bool keepMember_ = false;
    // Stays empty if the top-level value isn't an object or has no such member.
    std::optional<std::string_view> memberText_;
    std::size_t at_;
};

// Out of line: inlined, GCC 12's -O3 flow analysis takes the moved value's
// inactive alternatives for uninitialised reads.
[[gnu::noinline]] JSONWithMemberText withMemberText(JSValue value, std::optional<std::string_view> memberText)
{
    return JSONWithMemberText{std::move(value), memberText};
}

}  // namespace

std::expected<JSValue, std::string> parseJSONText(std::string_view text, std::size_t maxDepth)
{
    return Parser(text, JSONDates::bridge, maxDepth).document();
}

std::expected<JSValue, std::string> parseJSONText(std::string_view text, JSONDates dates, std::size_t maxDepth)
{
    return Parser(text, dates, maxDepth).document();
}

// The kept text is a view into the caller's `text`, not into the parser, so it remains usable
// after the parser is gone but no longer than `text` itself. A missing member isn't an error; the
// view is then empty.
std::expected<JSONWithMemberText, std::string> parseJSONTextKeepingMember(std::string_view text, std::string_view key,
                                                                           JSONDates dates, std::size_t maxDepth)
{
    Parser parser(text, dates, maxDepth);
    parser.keepMemberText(key);
    auto value = parser.document();
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return withMemberText(std::move(*value), parser.memberText());
}

JSONMemberReader::JSONMemberReader(std::string_view text, JSONDates dates, std::size_t maxDepth)
    : text_(text), dates_(dates), maxDepth_(maxDepth)
{
}

// Every failure raised here also fixes the state, so later calls can't go on from a half-read
// place. The Parser is made only to word the message with the current offset.
std::unexpected<std::string> JSONMemberReader::stop(const char* what)
{
    state_ = State::failed;
    return Parser(text_, dates_, maxDepth_, at_).fail(what);
}

// Expects at_ on the opening quote. The result views either the input or `unescaped`, which is
// written only when the string needed the slow path; such a view lasts until the same buffer is
// filled again. Keys and values use separate buffers, so reading a value leaves its key intact.
std::expected<std::string_view, std::string> JSONMemberReader::readString(std::string& unescaped)
{
    // Most keys and strings hold neither escapes nor bytes past ASCII: one
    // scan finds the closing quote and the text itself is the string.
    const std::size_t start = at_ + 1;
    const std::size_t end = start + plainRun(text_, start);
    if (end < text_.size() && text_[end] == '"') {
        at_ = end + 1;
        return text_.substr(start, end - start);
    }
    Parser parser(text_, dates_, maxDepth_, at_);
    auto read = parser.parseString();
    at_ = parser.at();
    if (!read) {
        state_ = State::failed;
        return std::unexpected(std::move(read.error()));
    }
    unescaped = std::move(*read);
    return std::string_view(unescaped);
}

// Moves to the next member and returns its key, or nothing once the object is closed. Repeated
// keys are each returned in turn. Errors further on, text after the closing brace included, come
// to light only if the caller keeps asking until the end.
std::expected<std::optional<std::string_view>, std::string> JSONMemberReader::nextKey()
{
    if (state_ == State::beforeValue) {
        // A value not asked for is read and dropped.
        if (auto skipped = value(); !skipped) {
            return std::unexpected(std::move(skipped.error()));
        }
    }
    if (state_ == State::ended) {
        return std::nullopt;
    }
    if (state_ == State::failed) {
        return stop("nothing to read after an error");
    }
    at_ = pastSpace(text_, at_);
    // At the end of the text the zero character matches none of the expected ones and leads to the
    // error for the current state.
    const char c = at_ < text_.size() ? text_[at_] : '\0';
    bool key = false;
    if (state_ == State::start) {
        if (c != '{') {
            return stop("expected an object");
        }
        at_ = pastSpace(text_, at_ + 1);
        // Only the first member may be missing: `{}` goes straight to the closing step with at_ on
        // the brace. After a comma a key is compulsory.
        key = at_ >= text_.size() || text_[at_] != '}';
    } else if (c == ',') {
        at_ = pastSpace(text_, at_ + 1);
        key = true;
    } else if (c != '}') {
        return stop("expected ',' or '}'");
    }
    if (key) {
        if (at_ >= text_.size() || text_[at_] != '"') {
            return stop("expected a key");
        }
        auto name = readString(key_);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        at_ = pastSpace(text_, at_);
        if (at_ >= text_.size() || text_[at_] != ':') {
            return stop("expected ':'");
        }
        ++at_;
        state_ = State::beforeValue;
        return std::optional<std::string_view>(*name);
    }
    // Here at_ is on the closing brace in both cases, for an empty object and after the last
    // member.
    at_ = pastSpace(text_, at_ + 1);
    if (at_ != text_.size()) {
        return stop("text after the value");
    }
    state_ = State::ended;
    return std::nullopt;
}

// Allowed once after each key. It starts at depth 1 because the surrounding object is already
// open, so a container read here is at depth 2, as it would be in a parse of the whole text.
std::expected<JSValue, std::string> JSONMemberReader::value()
{
    if (state_ != State::beforeValue) {
        state_ = State::failed;
        return std::unexpected(std::string("no key before the value"));
    }
    Parser parser(text_, dates_, maxDepth_, at_);
    auto read = parser.parseValue(1);
    at_ = parser.at();
    state_ = read ? State::afterValue : State::failed;
    return read;
}

// Returns false if the value isn't an object. The state is then still beforeValue, so the caller
// can try stringValue or value for the same member, or let nextKey skip it.
std::expected<bool, std::string> JSONMemberReader::objectValue(JSObject& into)
{
    if (state_ != State::beforeValue) {
        state_ = State::failed;
        return std::unexpected(std::string("no key before the value"));
    }
    at_ = pastSpace(text_, at_);
    if (at_ >= text_.size() || text_[at_] != '{') {
        return false;
    }
    Parser parser(text_, dates_, maxDepth_, at_);
    auto read = parser.readMembers(into, 1);
    at_ = parser.at();
    if (!read) {
        state_ = State::failed;
        return std::unexpected(std::move(read.error()));
    }
    state_ = State::afterValue;
    return true;
}

// An empty optional means the value isn't a string and is still waiting to be read; an empty
// string comes back as a view of length zero instead.
std::expected<std::optional<std::string_view>, std::string> JSONMemberReader::stringValue()
{
    if (state_ != State::beforeValue) {
        state_ = State::failed;
        return std::unexpected(std::string("no key before the value"));
    }
    at_ = pastSpace(text_, at_);
    if (at_ >= text_.size() || text_[at_] != '"') {
        return std::optional<std::string_view>();
    }
    auto read = readString(string_);
    if (!read) {
        // readString has already set the failed state.
        return std::unexpected(std::move(read.error()));
    }
    state_ = State::afterValue;
    return std::optional<std::string_view>(*read);
}

}  // namespace vek
