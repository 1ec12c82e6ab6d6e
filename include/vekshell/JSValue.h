#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vek {

class JSValue;

// A JS object: string keys to JS values.
using JSObject = std::map<std::string, JSValue, std::less<>>;
using JSArray = std::vector<JSValue>;

struct JSNull {
    friend bool operator==(JSNull, JSNull) { return true; }
};

// A date, as milliseconds since 1970-01-01 00:00 UTC.
struct JSDate {
    double millisecondsSince1970 = 0;
    friend bool operator==(const JSDate&, const JSDate&) = default;
};

// A value that crosses the bridge: string, integer or floating-point number,
// Boolean, null, date, array or object. Integers and floating-point numbers are
// kept apart so that a value read as an integer is never silently rounded.
class JSValue {
public:
    using Storage = std::variant<JSNull, bool, std::int64_t, double, std::string, JSDate, JSArray, JSObject>;

    JSValue() = default;
    JSValue(std::nullptr_t) {}
    JSValue(JSNull) {}
    JSValue(bool value) : storage_(value) {}
    JSValue(int value) : storage_(std::int64_t{value}) {}
    JSValue(long value) : storage_(std::int64_t{value}) {}
    JSValue(long long value) : storage_(static_cast<std::int64_t>(value)) {}
    JSValue(unsigned value) : storage_(std::int64_t{value}) {}
    // Unsigned 64-bit values above the signed range become floating point.
    JSValue(unsigned long value);
    JSValue(unsigned long long value);
    JSValue(double value) : storage_(value) {}
    JSValue(const char* value) : storage_(std::string(value)) {}
    JSValue(std::string value) : storage_(std::move(value)) {}
    JSValue(std::string_view value) : storage_(std::string(value)) {}
    JSValue(JSDate value) : storage_(value) {}
    JSValue(JSArray value) : storage_(std::move(value)) {}
    JSValue(JSObject value) : storage_(std::move(value)) {}

    [[nodiscard]] bool isNull() const noexcept { return std::holds_alternative<JSNull>(storage_); }
    [[nodiscard]] bool isBool() const noexcept { return std::holds_alternative<bool>(storage_); }
    [[nodiscard]] bool isInteger() const noexcept { return std::holds_alternative<std::int64_t>(storage_); }
    [[nodiscard]] bool isDouble() const noexcept { return std::holds_alternative<double>(storage_); }
    [[nodiscard]] bool isNumber() const noexcept { return isInteger() || isDouble(); }
    [[nodiscard]] bool isString() const noexcept { return std::holds_alternative<std::string>(storage_); }
    [[nodiscard]] bool isDate() const noexcept { return std::holds_alternative<JSDate>(storage_); }
    [[nodiscard]] bool isArray() const noexcept { return std::holds_alternative<JSArray>(storage_); }
    [[nodiscard]] bool isObject() const noexcept { return std::holds_alternative<JSObject>(storage_); }

    // Typed views: null when the value is of another kind.
    [[nodiscard]] const bool* asBool() const noexcept { return std::get_if<bool>(&storage_); }
    [[nodiscard]] const std::string* asString() const noexcept { return std::get_if<std::string>(&storage_); }
    [[nodiscard]] const JSDate* asDate() const noexcept { return std::get_if<JSDate>(&storage_); }
    [[nodiscard]] const JSArray* asArray() const noexcept { return std::get_if<JSArray>(&storage_); }
    [[nodiscard]] const JSObject* asObject() const noexcept { return std::get_if<JSObject>(&storage_); }
    [[nodiscard]] JSArray* asArray() noexcept { return std::get_if<JSArray>(&storage_); }
    [[nodiscard]] JSObject* asObject() noexcept { return std::get_if<JSObject>(&storage_); }

    // An integer, or a floating-point number with no fractional part that fits
    // in 64 bits (JSON gives no other way to tell 3 from 3.0).
    [[nodiscard]] std::optional<std::int64_t> asInteger() const noexcept;
    // Any number, as floating point.
    [[nodiscard]] std::optional<double> asNumber() const noexcept;

    [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

    friend bool operator==(const JSValue& a, const JSValue& b) { return a.storage_ == b.storage_; }

private:
    Storage storage_;
};

// How a JSON object of exactly one key "$date" holding a number is read.
// Only where both ends are ours (the page's bridge script, which writes a Date
// so, and the simulator's call lines, which stand in for it) is it a date;
// anywhere else (a push, a notification's user info, a configuration file) it
// is data like any other object, and reading it as a date would change it.
enum class JSONDates {
    plain,
    bridge,
};

// The key of a date's JSON form, {"$date": milliseconds since 1970}.
inline constexpr std::string_view jsonDateKey = "$date";

// The date an object read as JSON stands for: one under `JSONDates::bridge` when it
// has exactly the one key holding a number, none otherwise.
[[nodiscard]] std::optional<JSDate> dateInJSONObject(const JSObject& object, JSONDates dates);

// JSON form of JS values. A date goes out as {"$date": milliseconds}.
[[nodiscard]] nlohmann::json toJSON(const JSValue& value);
[[nodiscard]] nlohmann::json toJSON(const JSObject& object);
// An object stays an object (and an array an array) whatever `dates` says,
// except that with `JSONDates::bridge` a {"$date": n} object becomes a date.
[[nodiscard]] JSValue fromJSON(const nlohmann::json& json, JSONDates dates = JSONDates::plain);
[[nodiscard]] std::string serializeJSON(const JSValue& value);

}  // namespace vek
