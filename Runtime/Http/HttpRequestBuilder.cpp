/*
 * Gathers an address, a method and query parameters, then turns them into an HttpRequest.
 * Parameters pile up as text in query_, openConnection() joins them to the address as
 * connectionURL_, and build() prefers that joined URL. Parameters therefore have to be added
 * before openConnection() to reach the request.
 */
#include "Runtime/Http/HttpRequestBuilder.h"

#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/URLSession/URLError.h"
#include "Runtime/Http/HttpError.h"
#include "Runtime/Http/HttpValueText.h"

namespace vek {

std::expected<void, Error> HttpRequestBuilder::setUrl(std::string_view url)
{
    auto parsed = URL::fromString(url);
    if (!parsed) {
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    url_ = std::move(parsed);
    // The joined URL belongs to the old address, so it is dropped. The parameters in query_ stay
    // and join the new address at the next openConnection().
    connectionURL_.reset();
    return {};
}

void HttpRequestBuilder::setMethod(std::string method)
{
    method_ = std::move(method);
}

void HttpRequestBuilder::setUrlParams(const JSObject& params, bool encode)
{
    // With encode, key "q" and value "a&b" add "q=a%26b"; without it the "&" would start another
    // parameter.
    auto addPair = [&](const std::string& key, const std::string& value) {
        if (!query_.empty()) {
            query_.push_back('&');
        }
        query_.append(encode ? percentEncode(key, urlUnreservedAllowed) : key)
            .append("=")
            .append(encode ? percentEncode(value, urlUnreservedAllowed) : value);
    };
    for (const auto& [key, value] : params) {
        if (const auto* array = value.asArray()) {
            for (const auto& element : *array) {
                if (auto text = httpValueText(element)) {
                    addPair(key, *text);
                }
            }
        } else if (auto text = httpValueText(value)) {
            addPair(key, *text);
        }
    }
}

std::expected<void, Error> HttpRequestBuilder::openConnection()
{
    if (!url_) {
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    if (query_.empty()) {
        connectionURL_ = url_;
        return {};
    }
    // Rebuilt as text: the query goes before any fragment.
    const std::string& text = url_->absoluteString();
    const auto hash = text.find('#');
    std::string head = text.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : text.substr(hash);
    head.append(url_->query() ? (url_->query()->empty() ? "" : "&") : "?").append(query_);
    auto joined = URL::fromString(head + fragment);
    if (!joined) {
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    connectionURL_ = std::move(joined);
    return {};
}

std::expected<HttpRequest, Error> HttpRequestBuilder::build() const
{
    // Without openConnection() the plain address is used, and query_ has no part in it.
    if (!connectionURL_ && !url_) {
        return std::unexpected(urlError(URLErrorCode::badURL));
    }
    if (!isHttpToken(method_)) {
        return std::unexpected(
            httpError(HttpErrorCode::invalidMethod, "The request method '" + method_ + "' isn't a valid HTTP method."));
    }
    URLRequest request(connectionURL_ ? *connectionURL_ : *url_);
    request.httpMethod = method_;
    return HttpRequest(std::move(request));
}

}  // namespace vek
