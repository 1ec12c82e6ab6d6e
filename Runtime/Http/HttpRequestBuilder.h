#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Runtime/Http/HttpRequest.h"
#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Builds a request step by step: the address, the method, query parameters, then the
// request itself, whose headers, timeout and body are set on the HttpRequest that
// build() gives.
class HttpRequestBuilder {
public:
    // Fails with the bad-URL error when the text is not a URL.
    [[nodiscard]] std::expected<void, Error> setUrl(std::string_view url);
    // Sent as given; build() refuses one that is not an HTTP token.
    void setMethod(std::string method);
    // Appends each parameter to the URL's query as key=value, after any query it already
    // has, in key order. A string is used as it is, a number or Boolean as its text, an
    // array as one pair per element (strings, numbers, Booleans); other values are
    // skipped. With `encode`, every byte of keys and values other than letters, digits
    // and -._~ is percent-escaped, so "&", "=" and "+" stay part of the value.
    void setUrlParams(const JSObject& params, bool encode);
    // Joins the address and the parameters into the request URL.
    [[nodiscard]] std::expected<void, Error> openConnection();
    // The request, GET unless a method was set; fails before setUrl or for a bad method.
    [[nodiscard]] std::expected<HttpRequest, Error> build() const;

private:
    std::optional<URL> url_;
    std::string method_ = "GET";
    std::string query_;
    std::optional<URL> connectionURL_;
};

}  // namespace vek
