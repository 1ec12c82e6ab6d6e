/*
 * Checks how a request is put together from its URL, method, parameters, headers and body, by
 * reading the resulting URLRequest back. The builder takes the URL, method and parameters, and its
 * build call yields an HttpRequest that then takes headers and a body. Headers go before the body,
 * because the content type given with a body yields to one already set. Bad input comes back as an
 * error value, and for methods, headers and bodies the tests compare its text exactly.
 */
#include "Platform/Foundation/URLSession/URLError.h"
#include "Runtime/Http/HttpError.h"
#include "Runtime/Http/HttpRequestBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vek {
namespace {

// Uses EXPECT throughout because a failed ASSERT returns without a value, which a function with a
// result can't do.
HttpRequest buildRequest(const std::string& url, const JSObject& params = {}, const std::string& method = "GET")
{
    HttpRequestBuilder builder;
    EXPECT_TRUE(builder.setUrl(url).has_value()) << url;
    builder.setMethod(method);
    builder.setUrlParams(params, true);
    EXPECT_TRUE(builder.openConnection().has_value());
    auto request = builder.build();
    EXPECT_TRUE(request.has_value());
    return std::move(*request);
}

TEST(HttpRequestBuilder, ParamsJoinTheQueryEncodedInKeyOrder)
{
    struct Case {
        std::string url;
        JSObject params;
        std::string expected;
    };
    // Parameters follow the key order of the object, not the order written here. A query that is
    // present but empty gets no "&", and a fragment stays behind the query. An array repeats its
    // key for each element, leaving out null, and objects and nulls give no parameter, so not even
    // a "?" is added. A space becomes %20, and "é" is two UTF-8 bytes, hence %C3%A9.
    const Case cases[] = {
        {"http://h/p", {}, "http://h/p"},
        {"http://h/p", {{"b", "2"}, {"a", "1"}}, "http://h/p?a=1&b=2"},
        {"http://h/p?x=0", {{"a", "1"}}, "http://h/p?x=0&a=1"},
        {"http://h/p?", {{"a", "1"}}, "http://h/p?a=1"},
        {"http://h/p#frag", {{"a", "1"}}, "http://h/p?a=1#frag"},
        // Delimiters inside a value stay part of it.
        {"http://h/", {{"q", "a&b=c d+e/é"}}, "http://h/?q=a%26b%3Dc%20d%2Be%2F%C3%A9"},
        {"http://h/", {{"k y", "v"}}, "http://h/?k%20y=v"},
        {"http://h/", {{"n", 3}, {"f", 1.5}, {"t", true}}, "http://h/?f=1.5&n=3&t=true"},
        {"http://h/", {{"m", JSArray{"1", 2, JSNull{}}}}, "http://h/?m=1&m=2"},
        {"http://h/", {{"skip", JSObject{}}, {"nil", JSNull{}}}, "http://h/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildRequest(c.url, c.params).urlRequest().url.absoluteString(), c.expected) << c.url;
    }
}

TEST(HttpRequestBuilder, UnencodedParamsAreUsedAsGiven)
{
    HttpRequestBuilder builder;
    ASSERT_TRUE(builder.setUrl("http://h/").has_value());
    // The value is already encoded; encoding it again would turn its "%" into %25 and give
    // x%2520y.
    builder.setUrlParams({{"a", "x%20y"}}, false);
    ASSERT_TRUE(builder.openConnection().has_value());
    EXPECT_EQ(builder.build()->urlRequest().url.absoluteString(), "http://h/?a=x%20y");
}

TEST(HttpRequestBuilder, MalformedURLAndMethodFail)
{
    HttpRequestBuilder builder;
    auto set = builder.setUrl("http://h/a b");
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error(), urlError(URLErrorCode::badURL));
    // A refused URL leaves the builder without one, so build fails as well.
    EXPECT_FALSE(builder.build().has_value());

    // setMethod reports nothing; the method is checked in build. A line break in it would
    // otherwise add lines of its own to the request's head, and a space would shift the parts of
    // the request line.
    for (const std::string method : {"GET / HTTP/1.1\r\nX: y", "", "PO ST"}) {
        HttpRequestBuilder b;
        ASSERT_TRUE(b.setUrl("http://h/").has_value());
        b.setMethod(method);
        auto built = b.build();
        ASSERT_FALSE(built.has_value()) << method;
        EXPECT_EQ(built.error().domain(), httpErrorDomain);
        EXPECT_EQ(built.error().localizedDescription(), "The request method '" + method + "' isn't a valid HTTP method.");
    }
    HttpRequestBuilder custom;
    ASSERT_TRUE(custom.setUrl("http://h/").has_value());
    // A method needn't be one of the common ones, only well formed.
    custom.setMethod("PROPFIND");
    EXPECT_EQ(custom.build()->urlRequest().httpMethod, "PROPFIND");
}

TEST(HttpRequest, HeadersTakeScalarsAndRefuseFieldInjection)
{
    auto request = buildRequest("http://h/");
    // A value that is an object is skipped without an error, unlike a malformed name or value,
    // which fails the call.
    ASSERT_TRUE(request.setRequestHeaders({{"X-A", "1"}, {"X-N", 2}, {"X-B", false}, {"X-O", JSObject{}}}).has_value());
    const auto& headers = request.urlRequest().headers;
    EXPECT_EQ(headers.value("x-a"), "1");
    EXPECT_EQ(headers.value("X-N"), "2");
    EXPECT_EQ(headers.value("X-B"), "false");
    EXPECT_FALSE(headers.contains("X-O"));

    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"X-Ok", "a\r\nInjected: 1"}, {"X-Ok", "a\nb"}, {"X-Ok", std::string("a\0b", 3)}, {"Bad Name", "v"},
             {"Bad:Name", "v"}}) {
        auto fresh = buildRequest("http://h/");
        // In key order "X-First" comes before "X-Ok", so for those cases a good header precedes
        // the refused one, and it still must not be set.
        auto set = fresh.setRequestHeaders({{"X-First", "kept?"}, {name, value}});
        ASSERT_FALSE(set.has_value()) << name;
        EXPECT_EQ(set.error().localizedDescription(), "The request header '" + name + "' isn't a valid HTTP header.");
        EXPECT_TRUE(fresh.urlRequest().headers.empty()) << "no header is set when one is refused";
    }
}

TEST(HttpRequest, BodyIsTheStringAsItIsOrJSON)
{
    struct Case {
        JSValue body;
        std::string expected;
    };
    // A string goes out without quotes, even when empty, while other values are written as JSON. A
    // date becomes an object with a "$date" number.
    const Case cases[] = {
        {"plain {not json}", "plain {not json}"},
        {"", ""},
        {JSObject{{"a", 1}, {"b", JSArray{true, JSNull{}}}}, R"({"a":1,"b":[true,null]})"},
        {JSArray{1, "x"}, R"([1,"x"])"},
        {42, "42"},
        {false, "false"},
        {JSDate{1000}, R"({"$date":1000.0})"},
    };
    for (const auto& c : cases) {
        auto request = buildRequest("http://h/", {}, "POST");
        ASSERT_TRUE(request.setRequestBody(c.body, std::nullopt).has_value());
        EXPECT_EQ(request.urlRequest().httpBody, c.expected);
        EXPECT_FALSE(request.urlRequest().headers.contains("Content-Type"));
    }
}

TEST(HttpRequest, BodyThatJSONCannotHoldFailsWithItsDomain)
{
    // JSON has no NaN or infinity, and its text must be UTF-8; such values are found inside
    // containers too. The bad string sits in an array because a string on its own isn't written as
    // JSON.
    for (const JSValue& body : {JSValue(std::numeric_limits<double>::quiet_NaN()),
                                JSValue(JSObject{{"x", JSArray{std::numeric_limits<double>::infinity()}}}),
                                JSValue(JSArray{std::string("\xff\xfe")})}) {
        auto request = buildRequest("http://h/", {}, "POST");
        auto set = request.setRequestBody(body, std::nullopt);
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error().domain(), httpErrorDomain);
        EXPECT_EQ(set.error().localizedDescription(), "The request body can't be written as JSON.");
        EXPECT_FALSE(request.urlRequest().httpBody.has_value());
    }
}

TEST(HttpRequest, ContentTypeOnlyWhenNoneWasSet)
{
    auto request = buildRequest("http://h/", {}, "POST");
    ASSERT_TRUE(request.setRequestBody("x", "text/plain").has_value());
    EXPECT_EQ(request.urlRequest().headers.value("Content-Type"), "text/plain");

    // The header was set in lower case and is still found, since header names are compared without
    // regard to case.
    auto own = buildRequest("http://h/", {}, "POST");
    ASSERT_TRUE(own.setRequestHeaders({{"content-type", "application/x"}}).has_value());
    ASSERT_TRUE(own.setRequestBody("x", "text/plain").has_value());
    EXPECT_EQ(own.urlRequest().headers.value("Content-Type"), "application/x");
}

}  // namespace
}  // namespace vek
