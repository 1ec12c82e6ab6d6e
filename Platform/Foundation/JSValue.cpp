/*
 * Holds the number conversions of JSValue and the way between JSValue and nlohmann-json trees.
 * toJSON and fromJSON walk their trees recursively; a date travels as an object with one reserved
 * key, which dateInJSONObject recognises on the way back. serializeJSON goes through toJSON, so it
 * builds a whole second tree before it makes any text.
 */
#include "Platform/Foundation/JSValue.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vek {
namespace {

// Up to 2^63 - 1 the value stays an integer; from 2^63 on it becomes the nearest double, so 2^63 +
// 1 turns into 2^63. The casts pick the signed and double constructors: an unsigned argument would
// lead back here without end.
JSValue fromUnsigned(unsigned long long value)
{
    if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        return JSValue(static_cast<std::int64_t>(value));
    }
    return JSValue(static_cast<double>(value));
}

}  // namespace

JSValue::JSValue(unsigned long value) : JSValue(fromUnsigned(value)) {}
JSValue::JSValue(unsigned long long value) : JSValue(fromUnsigned(value)) {}

std::optional<std::int64_t> JSValue::asInteger() const noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&storage_)) {
        // 2^63 is exactly representable; anything at or above it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // The lower bound is included because -2^63 is itself an int64_t. The range is checked
        // before the cast, which is undefined for a value that does not fit. 3.0 gives 3; 3.5 and
        // NaN give none.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -limit && *d < limit) {
            return static_cast<std::int64_t>(*d);
        }
    }
    return std::nullopt;
}

std::optional<double> JSValue::asNumber() const noexcept
{
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) {
        // Beyond 2^53 this may round: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&storage_)) {
        return *d;
    }
    return std::nullopt;
}

nlohmann::json toJSON(const JSObject& object)
{
    auto json = nlohmann::json::object();
    for (const auto& [key, value] : object) {
        json[key] = toJSON(value);
    }
    return json;
}

nlohmann::json toJSON(const JSValue& value)
{
    struct Visitor {
        nlohmann::json operator()(JSNull) const { return nullptr; }
        nlohmann::json operator()(bool b) const { return b; }
        nlohmann::json operator()(std::int64_t i) const { return i; }
        nlohmann::json operator()(double d) const
        {
            // JSON has no NaN or infinity; they travel as null, as in JavaScript.
            return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
        }
        nlohmann::json operator()(const std::string& s) const { return s; }
        nlohmann::json operator()(const JSDate& date) const
        {
            // nlohmann-json reads a brace list made of pairs led by a string as an object, so this
            // is one member and not a nested array.
            return {{jsonDateKey, date.millisecondsSince1970}};
        }
        nlohmann::json operator()(const JSArray& array) const
        {
            auto json = nlohmann::json::array();
            for (const auto& element : array) {
                json.push_back(toJSON(element));
            }
            return json;
        }
        nlohmann::json operator()(const JSObject& object) const { return toJSON(object); }
    };
    return std::visit(Visitor{}, value.storage());
}

std::optional<JSDate> dateInJSONObject(const JSObject& object, JSONDates dates)
{
    if (dates != JSONDates::bridge || object.size() != 1) {
        return std::nullopt;
    }
    auto it = object.find(jsonDateKey);
    // A sole member that is not a number leaves the object an object; so does a date whose
    // milliseconds were written as null.
    if (it == object.end() || !it->second.isNumber()) {
        return std::nullopt;
    }
    return JSDate{*it->second.asNumber()};
}

JSValue fromJSON(const nlohmann::json& json, JSONDates dates)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return JSValue();
    case nlohmann::json::value_t::boolean:
        return JSValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return JSValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        // The library's parser gives non-negative integers this type, so a plain 5 comes through
        // here and is stored as a signed integer.
        return JSValue(json.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return JSValue(json.get<double>());
    case nlohmann::json::value_t::string:
        return JSValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        JSArray array;
        array.reserve(json.size());
        for (const auto& element : json) {
            array.push_back(fromJSON(element, dates));
        }
        return JSValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        JSObject object;
        for (const auto& [key, element] : json.items()) {
            object.emplace(key, fromJSON(element, dates));
        }
        // Members are converted first, so in a date key nested in a date key the inner object
        // becomes a date and the outer one stays an object.
        if (auto date = dateInJSONObject(object, dates)) {
            return JSValue(*date);
        }
        return JSValue(std::move(object));
    }
    case nlohmann::json::value_t::binary:
        break;
    }
    return JSValue();
}

std::string serializeJSON(const JSValue& value)
{
    // Compact, with non-ASCII text left unescaped; the replace handler puts U+FFFD for ill-formed
    // UTF-8, where the default would throw.
    return toJSON(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vek
