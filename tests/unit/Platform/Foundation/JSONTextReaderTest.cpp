#include "Platform/Foundation/JSONTextReader.h"
#include "Platform/Foundation/JSONTextWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek {
namespace {

// The general JSON library is the reference: both readers must agree on every
// valid text, and what is written must read back as the same value.
TEST(JSONText, AgreesWithTheReferenceReaderAndRoundTrips)
{
    const char* texts[] = {
        R"({"id":"a.1","plugin":"Share","method":"share","options":{"text":"x","files":["file:///a",1,null]}})",
        R"([true,false,null,0,-0,3,-17,3.0,1e2,-2.5E-3,9007199254740993,9223372036854775807])",
        R"(9223372036854775808)",
        R"("quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0001 \u00e9 \u20ac \ud83d\ude00")",
        R"({"when":{"$date":1700000000123},"notADate":{"$date":"x"},"twoKeys":{"$date":1,"b":2}})",
        R"({"dup":1,"dup":2})",
        " \n\t {\"spaced\" : [ 1 , 2 ] } \r\n",
        R"("")",
        R"({})",
        R"([[[[]]]])",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto ours = parseJSONText(text);
        ASSERT_TRUE(ours.has_value()) << ours.error();
        EXPECT_EQ(*ours, fromJSON(nlohmann::json::parse(text), JSONDates::bridge));
        std::string rewritten;
        appendJSON(rewritten, *ours);
        auto again = parseJSONText(rewritten);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(*again, *ours);
    }
}

TEST(JSONText, RefusesWhatIsNotJSON)
{
    const char* texts[] = {
        "", "   ", "{", "[1,]", "{\"a\":}", "{\"a\" 1}", "{a:1}", "[1 2]", "01", "1.", ".5", "-", "1e", "+1",
        "tru", "nul", "\"unterminated", "\"bad \\x escape\"", "\"\\u12\"", "\"\\u12g4\"", "\"tab\tinside\"",
        "1 2", "{} x", "[\"a\",]",
        // JSON text is UTF-8; strings that are not are refused, not repaired.
        "\"a\xFF\"", "\"\xE2\x82\"", "\"\xED\xA0\x80\"", "{\"\xC0\xAF\":1}",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(parseJSONText(text).has_value()) << text;
    }
}

TEST(JSONText, NestingBeyondTheLimitIsRefused)
{
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    EXPECT_TRUE(parseJSONText(deep, 300).has_value());
    auto refused = parseJSONText(deep, 256);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("nesting too deep"), std::string::npos);
    // Far deeper than any stack would take: refused, not a crash.
    const std::string abyss = std::string(1 << 20, '[');
    EXPECT_FALSE(parseJSONText(abyss).has_value());
}

// {"$date": n} is a date only in the bridge's form; read as plain data it is
// an object like any other, with both readers.
TEST(JSONText, DatesAreReadOnlyInTheBridgeForm)
{
    const struct {
        const char* text;
        JSValue bridge;
        JSValue plain;
    } cases[] = {
        {R"({"$date":1})", JSDate{1}, JSObject{{"$date", 1}}},
        {R"({"$date":-2.5})", JSDate{-2.5}, JSObject{{"$date", -2.5}}},
        {R"([{"$date":3}])", JSArray{JSDate{3}}, JSArray{JSObject{{"$date", 3}}}},
        {R"({"a":{"$date":4}})", JSObject{{"a", JSDate{4}}}, JSObject{{"a", JSObject{{"$date", 4}}}}},
        {R"({"$date":"x"})", JSObject{{"$date", "x"}}, JSObject{{"$date", "x"}}},
        {R"({"$date":1,"b":2})", JSObject{{"$date", 1}, {"b", 2}}, JSObject{{"$date", 1}, {"b", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto json = nlohmann::json::parse(c.text);
        EXPECT_EQ(parseJSONText(c.text), c.bridge);
        EXPECT_EQ(parseJSONText(c.text, JSONDates::bridge), c.bridge);
        EXPECT_EQ(fromJSON(json, JSONDates::bridge), c.bridge);
        EXPECT_EQ(parseJSONText(c.text, JSONDates::plain), c.plain);
        EXPECT_EQ(fromJSON(json), c.plain);
    }
}

TEST(JSONText, KeepsTheSourceTextOfOneTopLevelMember)
{
    const struct {
        const char* text;
        std::optional<std::string_view> idText;
    } cases[] = {
        {R"({"id": 1.50 ,"x":2})", "1.50"},
        {R"({"id":18446744073709551617})", "18446744073709551617"},
        {R"({"id":"aA"})", R"("aA")"},
        {R"({"id":{"b":[1, 2]}})", R"({"b":[1, 2]})"},
        // The last of a repeated key, as the value keeps it; not a nested one.
        {R"({"id":1,"id":-0})", "-0"},
        {R"({"a":{"id":1}})", std::nullopt},
        {R"([{"id":1}])", std::nullopt},
        {R"("id")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseJSONTextKeepingMember(c.text, "id");
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->memberText, c.idText);
        EXPECT_EQ(parsed->value, *parseJSONText(c.text));
    }
    EXPECT_FALSE(parseJSONTextKeepingMember(R"({"id":1,)", "id").has_value());
}

// Beyond the double range a number reads as the C library reads it (and as
// JSON.parse does): infinity above it, zero (keeping its sign) below it.
TEST(JSONText, NumbersOutOfRangeReadAsTheCLibraryReadsThem)
{
    const char* texts[] = {
        "1e400", "-1e400", "1e-400", "-2E-999", "0.0001e-320", "123456e-330", "1e-310", "4.9e-324", "2e-324",
        "1.7976931348623157e308", "1.8e308", "0.000000001e317", "100000000000000000000e300",
        "1e99999999999999999999999", "-1e-99999999999999999999999", "0.0e99999999999999999999999",
        "1000e-99999999999999999999999",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto value = parseJSONText(text);
        ASSERT_TRUE(value.has_value()) << value.error();
        const double expected = std::strtod(text, nullptr);
        const auto read = value->asNumber();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, expected);
        EXPECT_EQ(std::signbit(*read), std::signbit(expected));
    }
}

TEST(JSONText, LoneSurrogateEscapesBecomeReplacementCharacters)
{
    EXPECT_EQ(*parseJSONText(R"("\ud800x")"), JSValue("\xEF\xBF\xBDx"));
    EXPECT_EQ(*parseJSONText(R"("\udc00")"), JSValue("\xEF\xBF\xBD"));
    EXPECT_EQ(*parseJSONText(R"("\ud800\u0041")"), JSValue("\xEF\xBF\xBD" "A"));
}


// Every member read, strings through stringValue() where they are strings,
// objects through objectValue() and the rest through value(): the object
// parseJSONText reads, or an error.
std::expected<JSObject, std::string> readMembers(std::string_view text)
{
    JSONMemberReader reader(text);
    JSObject object;
    for (;;) {
        auto key = reader.nextKey();
        if (!key) {
            return std::unexpected(key.error());
        }
        if (!*key) {
            return object;
        }
        auto string = reader.stringValue();
        if (!string) {
            return std::unexpected(string.error());
        }
        if (*string) {
            object.insert_or_assign(std::string(**key), JSValue(**string));
            continue;
        }
        JSObject member;
        auto isObject = reader.objectValue(member);
        if (!isObject) {
            return std::unexpected(isObject.error());
        }
        if (*isObject) {
            // The member stays an object where the whole text reads a date.
            auto date = dateInJSONObject(member, JSONDates::bridge);
            object.insert_or_assign(std::string(**key), date ? JSValue(*date) : JSValue(std::move(member)));
            continue;
        }
        auto value = reader.value();
        if (!value) {
            return std::unexpected(value.error());
        }
        object.insert_or_assign(std::string(**key), std::move(*value));
    }
}

TEST(JSONMemberReader, ReadsAnObjectAsTheWholeTextReaderDoes)
{
    const char* texts[] = {
        R"({"secret":"s","id":"a.1","plugin":"Share","method":"share","options":{"text":"x","files":["file:///a",1,null]}})",
        R"({"when":{"$date":1700000000123},"notADate":{"$date":"x"},"n":-2.5E-3,"t":true,"f":false,"z":null})",
        R"({"escaped \"key\"":"\u00e9\n\ud83d\ude00","dup":1,"dup":"two"})",
        " \n\t {\"spaced\" : [ 1 , 2 ] , \"s\" : \"x\" } \r\n",
        R"({})",
        " { } ",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto read = readMembers(text);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(JSValue(std::move(*read)), *parseJSONText(text));
    }
    // The object itself stays an object, where the whole text reads a date.
    auto date = readMembers(R"({"$date":5})");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->at("$date"), JSValue(std::int64_t{5}));
}

TEST(JSONMemberReader, RefusesWhatIsNoObjectText)
{
    const char* texts[] = {
        "", "[1]", "\"s\"", "{", "{\"a\"", "{\"a\":", "{\"a\":}", "{\"a\" 1}", "{a:1}", "{\"a\":1,}", "{\"a\":1 \"b\":2}",
        "{\"a\":1} x", "{\"a\":1}}", "{\"a\":\"unterminated}", "{\"a\":\"tab\tinside\"}", "{\"a\":\"\xFF\"}",
        "{\"\xC0\xAF\":1}", "{\"a\":[1,]}", "{\"a\":tru}", "{\"a\":{\"b\":1,}}", "{\"a\":{\"b\"}}", "{\"a\":{\"b\":1}",
        "{\"a\":{1:2}}",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(readMembers(text).has_value()) << text;
    }
}

TEST(JSONMemberReader, ValuesNotAskedForAreSkippedAndErrorsStick)
{
    JSONMemberReader reader(R"({"skipped":{"deep":[1,{"x":"}"}]},"kept":"yes","last":[]})");
    EXPECT_EQ(**reader.nextKey(), "skipped");
    EXPECT_EQ(**reader.nextKey(), "kept");
    EXPECT_EQ(**reader.stringValue(), "yes");
    EXPECT_EQ(**reader.nextKey(), "last");
    // Not a string nor an object: nothing is read, and value() still reads it.
    EXPECT_FALSE(reader.stringValue()->has_value());
    JSObject none;
    EXPECT_FALSE(*reader.objectValue(none));
    EXPECT_EQ(*reader.value(), JSValue(JSArray{}));
    EXPECT_FALSE(reader.nextKey()->has_value());
    EXPECT_FALSE(reader.nextKey()->has_value());

    JSONMemberReader broken(R"({"a":1,,"b":2})");
    EXPECT_EQ(**broken.nextKey(), "a");
    EXPECT_FALSE(broken.nextKey().has_value());
    EXPECT_FALSE(broken.nextKey().has_value());
    EXPECT_FALSE(broken.value().has_value());
}

}  // namespace
}  // namespace vek
