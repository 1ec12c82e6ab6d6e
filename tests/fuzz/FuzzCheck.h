#pragma once

#include "Platform/Foundation/JSValue.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace vek::fuzz {

// A property the harness found broken: said on standard error, then a trap,
// which libFuzzer reports as a crash and keeps the input of.
[[noreturn]] inline void violated(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
}

inline void check(bool holds, const char* what)
{
    if (!holds) {
        violated(what);
    }
}

// Whether `read` is what reading `written`'s JSON text gives back. The writer
// has no form for a number that is not finite and writes null in its place, so
// a date holding one comes back as the object {"$date": null}.
inline bool sameAfterWriting(const JSValue& written, const JSValue& read)
{
    if (written.isDouble() && !std::isfinite(*written.asNumber())) {
        return read.isNull();
    }
    if (const JSDate* date = written.asDate(); date != nullptr && !std::isfinite(date->millisecondsSince1970)) {
        const JSObject* object = read.asObject();
        return object != nullptr && object->size() == 1 && object->contains("$date") && object->at("$date").isNull();
    }
    if (const JSArray* array = written.asArray()) {
        const JSArray* other = read.asArray();
        if (other == nullptr || other->size() != array->size()) {
            return false;
        }
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!sameAfterWriting((*array)[i], (*other)[i])) {
                return false;
            }
        }
        return true;
    }
    if (const JSObject* object = written.asObject()) {
        const JSObject* other = read.asObject();
        if (other == nullptr || other->size() != object->size()) {
            return false;
        }
        for (const auto& [key, value] : *object) {
            auto it = other->find(key);
            if (it == other->end() || !sameAfterWriting(value, it->second)) {
                return false;
            }
        }
        return true;
    }
    return written == read;
}

// JSON values as a page sees them: every number a double, and one that is
// not finite written as null.
inline bool sameData(const nlohmann::json& a, const nlohmann::json& b)
{
    if (a.is_number() && b.is_number()) {
        return a.get<double>() == b.get<double>();
    }
    if (a.is_number() && !std::isfinite(a.get<double>())) {
        return b.is_null();
    }
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array() || a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        auto other = b.begin();
        for (auto it = a.begin(); it != a.end(); ++it, ++other) {
            if ((a.is_object() && it.key() != other.key()) || !sameData(*it, *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

}  // namespace vek::fuzz
