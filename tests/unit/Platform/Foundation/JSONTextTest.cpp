#include "Platform/Foundation/JSONText.h"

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

std::string written(const JSValue& value)
{
    std::string out;
    appendJSON(out, value);
    return out;
}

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
        auto again = parseJSONText(written(*ours));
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

TEST(JSONText, WritesEscapesAndRepairsText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f\n\t", R"("\u0001\u001f\n\t")"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        // Line and paragraph separators end a line in older script parsers.
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
        // Not UTF-8: a stray continuation byte, a cut sequence (one part, one
        // replacement), an overlong form, an encoded surrogate, a byte that
        // never starts a sequence.
        {"a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\""},
        {"\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& [text, json] : cases) {
        std::string out;
        appendJSONString(out, text);
        EXPECT_EQ(out, json);
        EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded()) << out;
    }
}

// The JSON library replaces text that is not UTF-8 the same way, one
// character for each maximal ill-formed part, and escapes the same bytes; it
// is the reference here over every two-byte string, sequences of three and
// four bytes around the edges of the valid ranges, and every byte that needs
// escaping at every place in a word of the fast scan.
TEST(JSONText, WritesStringsAsTheReferenceWriterDoes)
{
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    const unsigned char leads[] = {0xC2, 0xDF, 0xE0, 0xE1, 0xE2, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5};
    const unsigned char edges[] = {0x00, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xA8, 0xBF, 0xC0, 0xE2, 0xFF};
    for (unsigned char lead : leads) {
        for (unsigned char b : edges) {
            for (unsigned char c : edges) {
                texts.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                for (unsigned char d : edges) {
                    texts.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c),
                                     static_cast<char>(d)});
                }
            }
        }
    }
    for (char special : {'\0', '\x1f', ' ', '"', '\\', '\x7f', '\x80', '\xC3'}) {
        for (std::size_t at = 0; at < 18; ++at) {
            std::string text(18, 'a');
            text[at] = special;
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        std::string ours;
        appendJSONString(ours, text);
        std::string reference = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Ours escapes the line and paragraph separators as well.
        for (const auto& [raw, escaped] : {std::pair{"\xE2\x80\xA8", "\\u2028"}, std::pair{"\xE2\x80\xA9", "\\u2029"}}) {
            for (std::size_t at; (at = reference.find(raw)) != std::string::npos;) {
                reference.replace(at, 3, escaped);
            }
        }
        ASSERT_EQ(ours, reference) << testing::PrintToString(text);
    }
}

TEST(JSONText, PiecesReferenceLongCleanRunsAndCopyTheRest)
{
    // A long run, an escape inside it, and short text either side.
    std::string text(2 * JSONPieces::referenceFrom, 'x');
    text[JSONPieces::referenceFrom + 7] = '"';
    const JSValue value(JSObject{{"data", text}, {"n", 1}});
    JSONPieces pieces;
    appendJSON(pieces, value);
    const std::string& stored = *value.asObject()->at("data").asString();
    std::string joined;
    std::size_t referenced = 0;
    for (std::string_view piece : pieces.views()) {
        if (piece.data() >= stored.data() && piece.data() < stored.data() + stored.size()) {
            referenced += piece.size();
        }
        joined += piece;
    }
    EXPECT_EQ(joined, written(value));
    EXPECT_EQ(pieces.size(), joined.size());
    // The run after the quote is shorter than the threshold and copied.
    EXPECT_EQ(referenced, JSONPieces::referenceFrom + 7);
}

TEST(JSONText, NumbersKeepTheirKind)
{
    EXPECT_EQ(written(JSValue(JSObject{{"i", 3}, {"d", 2.5}, {"whole", 3.0}, {"nan", std::nan("")},
                                       {"date", JSDate{12.5}}})),
              R"({"d":2.5,"date":{"$date":12.5},"i":3,"nan":null,"whole":3.0})");
    EXPECT_TRUE(parseJSONText("3")->isInteger());
    EXPECT_TRUE(parseJSONText("3.0")->isDouble());
    EXPECT_TRUE(parseJSONText("1e400")->isDouble());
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

}  // namespace
}  // namespace vek
