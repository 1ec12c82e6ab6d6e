#include "Platform/Foundation/JSONTextWriter.h"

#include "Platform/Foundation/JSONTextReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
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
// escaping at every place in a block of the fast scan.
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
    // Two blocks of the fast scan and a tail: each place in a block, and in the tail.
    constexpr std::size_t scanned = 2 * 64 + 10;
    for (char special : {'\0', '\x1f', ' ', '"', '\\', '\x7f', '\x80', '\xC3'}) {
        for (std::size_t at = 0; at < scanned; ++at) {
            std::string text(scanned, 'a');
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

// Streaming pieces give the same text as the whole string, split into parts
// of about a batch each: a long string is scanned no more than a batch ahead
// of what went out, escapes and all (some next to where a batch ends, a UTF-8
// character across it).
TEST(JSONText, StreamingPiecesGoOutABatchAtATime)
{
    constexpr std::size_t batch = 4 * JSONPieces::referenceFrom;
    std::string text(10 * batch + 123, 'x');
    text[3] = '\n';
    text[batch - 1] = '"';
    text.replace(2 * batch - 1, 3, "\xE2\x82\xAC");
    text[5 * batch] = '\x01';
    const JSValue value(JSObject{{"data", text}, {"list", JSArray{1, "two", 3.5}}});
    std::string streamed;
    std::vector<std::size_t> parts;
    JSONPieces pieces(
        [&](const std::vector<std::string_view>& views) {
            parts.push_back(0);
            for (std::string_view view : views) {
                streamed += view;
                parts.back() += view.size();
            }
        },
        batch);
    appendJSON(pieces, value);
    const std::size_t passed = streamed.size();
    for (std::string_view view : pieces.views()) {
        streamed += view;
    }
    EXPECT_EQ(streamed, written(value));
    EXPECT_EQ(pieces.size(), streamed.size());
    EXPECT_LT(streamed.size() - passed, batch);
    ASSERT_GE(parts.size(), 10u);
    for (std::size_t part : parts) {
        EXPECT_GE(part, batch);
        EXPECT_LT(part, 2 * batch);
    }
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

}  // namespace
}  // namespace vek
