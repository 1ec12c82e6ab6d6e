/*
 * Fills in a prepared request: headers, timeout and body are written into one wrapped URLRequest.
 * Headers and body are checked before anything is stored, so a call that fails leaves the request
 * as it was. Call setRequestHeaders() before setRequestBody(), because the body step adds its
 * content type only when no Content-Type header is there yet.
 */
#include "Runtime/Http/HttpRequest.h"

#include "Runtime/Http/HttpError.h"
#include "Runtime/Http/HttpValueText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek {
namespace {

// Searches arrays and objects to any depth. The check is needed because nlohmann's dump() writes
// NaN and infinity as null instead of failing.
bool hasNonFiniteNumber(const JSValue& value)
{
    if (value.isDouble()) {
        return !std::isfinite(*value.asNumber());
    }
    if (const auto* array = value.asArray()) {
        return std::any_of(array->begin(), array->end(), hasNonFiniteNumber);
    }
    if (const auto* object = value.asObject()) {
        return std::any_of(object->begin(), object->end(), [](const auto& entry) { return hasNonFiniteNumber(entry.second); });
    }
    return false;
}

}  // namespace

bool isHttpToken(std::string_view text) noexcept
{
    if (text.empty()) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

std::expected<void, Error> HttpRequest::setRequestHeaders(const JSObject& headers)
{
    // Collected first and set in a second loop, so a bad header late in the object can't leave
    // earlier ones applied.
    std::vector<std::pair<std::string, std::string>> accepted;
    for (const auto& [name, value] : headers) {
        auto text = httpValueText(value);
        if (!text) {
            continue;
        }
        // The explicit length 3 keeps the NUL in the search set; a plain literal would end before
        // it.
        if (!isHttpToken(name) || text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return std::unexpected(
                httpError(HttpErrorCode::invalidHeader, "The request header '" + name + "' isn't a valid HTTP header."));
        }
        accepted.emplace_back(name, std::move(*text));
    }
    for (auto& [name, value] : accepted) {
        request_.headers.set(std::move(name), std::move(value));
    }
    return {};
}

void HttpRequest::setTimeout(double seconds)
{
    request_.timeoutInterval = seconds;
}

std::expected<void, Error> HttpRequest::setRequestBody(const JSValue& body,
                                                       const std::optional<std::string>& contentType)
{
    std::string bytes;
    if (const auto* text = body.asString()) {
        bytes = *text;
    } else {
        // JSON has no NaN or infinity, and its text must be UTF-8.
        bool writable = !hasNonFiniteNumber(body);
        if (writable) {
            try {
                // dump() throws for a string that isn't valid UTF-8, which becomes the invalidBody
                // error below.
                bytes = toJSON(body).dump();
            } catch (const nlohmann::json::exception&) {
                writable = false;
            }
        }
        if (!writable) {
            return std::unexpected(httpError(HttpErrorCode::invalidBody, "The request body can't be written as JSON."));
        }
    }
    request_.httpBody = std::move(bytes);
    if (contentType && !request_.headers.contains("Content-Type")) {
        request_.headers.set("Content-Type", *contentType);
    }
    return {};
}

}  // namespace vek
