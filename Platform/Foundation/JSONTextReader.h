#pragma once

#include "Platform/Foundation/JSValue.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Reads one JSON value (surrounded by optional white space) in one pass, the
// runs of a string that need no unescaping copied in bulk; an integer stays an
// integer. For an answer carrying 32 MiB of Base64 (bench/json) nlohmann-json
// takes more than ten times as long; simdjson parses it in a third or a
// quarter of the time into a document of its own, and takes about as long as
// this, or longer, once the payload is copied out of it into a string of the
// caller's, as a JSValue holds it. Nesting deeper than `maxDepth` is refused rather than risking the
// stack, and so is a string that is not UTF-8: JSON text is UTF-8. `dates` as
// for fromJSON; without it the text is read in the bridge's form, as the
// page's messages are.
[[nodiscard]] std::expected<JSValue, std::string> parseJSONText(std::string_view text, std::size_t maxDepth = 256);
[[nodiscard]] std::expected<JSValue, std::string> parseJSONText(std::string_view text, JSONDates dates,
                                                                std::size_t maxDepth = 256);

// A value read as parseJSONText reads it, with the text of one member of the
// top-level object as it stands in the source (a number's own digits, a
// string with its quotes and escapes): the last one of that key, as the value
// keeps the last. None when the value is no object or has no such member.
struct JSONWithMemberText {
    JSValue value;
    std::optional<std::string_view> memberText;
};
[[nodiscard]] std::expected<JSONWithMemberText, std::string> parseJSONTextKeepingMember(
    std::string_view text, std::string_view key, JSONDates dates = JSONDates::bridge, std::size_t maxDepth = 256);

// Reads the members of one JSON object text in order, each value as the
// caller asks for it: a string as it stands (no JSValue made around it), or
// any value as parseJSONText reads it. The object itself stays an object
// whatever its members; nothing but white space may follow it. After an
// error every call fails. A key or string without escapes is a view of the
// text itself; one with escapes is unescaped into the reader, and its view
// holds until the next call of the same function.
class JSONMemberReader {
public:
    explicit JSONMemberReader(std::string_view text, JSONDates dates = JSONDates::bridge, std::size_t maxDepth = 256);

    // The next member's key; none once the object has ended. A value the
    // caller did not ask for is read and dropped.
    [[nodiscard]] std::expected<std::optional<std::string_view>, std::string> nextKey();
    // The value of the member whose key nextKey() gave.
    [[nodiscard]] std::expected<JSValue, std::string> value();
    // The same when that value is a string; none, with nothing read, when it is
    // not (value() then reads it).
    [[nodiscard]] std::expected<std::optional<std::string_view>, std::string> stringValue();
    // The same when that value is an object: its members read into `into`
    // (given empty) as value() reads them, the object itself staying an
    // object where value() would read a date; false, with nothing read, when
    // it is not an object.
    [[nodiscard]] std::expected<bool, std::string> objectValue(JSObject& into);

private:
    enum class State { start, beforeValue, afterValue, ended, failed };

    // The string whose opening quote is at at_, read past its closing one.
    std::expected<std::string_view, std::string> readString(std::string& unescaped);
    std::unexpected<std::string> stop(const char* what);

    std::string_view text_;
    JSONDates dates_;
    std::size_t maxDepth_;
    std::size_t at_ = 0;
    State state_ = State::start;
    std::string key_;
    std::string string_;
};

}  // namespace vek
