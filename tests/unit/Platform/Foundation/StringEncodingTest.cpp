#include "Platform/Foundation/StringEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace vek {
namespace {

Data bytes(std::initializer_list<int> values)
{
    Data out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::span<const std::uint8_t> spanOf(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(StringEncoding, TextWrittenReadsBackUnchanged)
{
    const std::pair<StringEncoding, std::string> cases[] = {
        {StringEncoding::ascii, ""},
        {StringEncoding::ascii, "plain text\n\twith controls \x01 and NUL"},
        {StringEncoding::utf8, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {StringEncoding::utf16, ""},
        {StringEncoding::utf16, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // A text that itself starts with U+FEFF keeps it: only the mark we add is dropped.
        {StringEncoding::utf16, "\xEF\xBB\xBFstarts with a ZWNBSP"},
        {StringEncoding::utf8, "\xEF\xBB\xBFkept as a character"},
    };
    for (const auto& [encoding, text] : cases) {
        SCOPED_TRACE(std::string(name(encoding)) + ": " + text);
        auto encoded = encodeString(text, encoding);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(decodeString(*encoded, encoding), text);
    }
}

TEST(StringEncoding, UTF16IsLittleEndianWithAMarkOnlyForWholeTexts)
{
    EXPECT_EQ(*encodeString("A\xF0\x9F\x98\x80", StringEncoding::utf16, ByteOrderMark::include),
              bytes({0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(*encodeString("A", StringEncoding::utf16, ByteOrderMark::omit), bytes({0x41, 0x00}));

    // Either mark is honoured and dropped; no mark means little-endian, as in a piece
    // from the middle of a file.
    EXPECT_EQ(decodeString(bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}), StringEncoding::utf16), "A\xC3\xA9");
    EXPECT_EQ(decodeString(bytes({0xFF, 0xFE, 0x41, 0x00}), StringEncoding::utf16), "A");
    EXPECT_EQ(decodeString(bytes({0x41, 0x00, 0xE9, 0x00}), StringEncoding::utf16), "A\xC3\xA9");

    // Whole text then a continuation: still one text when read together.
    Data file = *encodeString("ab", StringEncoding::utf16);
    Data more = *encodeString("cd", StringEncoding::utf16, ByteOrderMark::omit);
    file.insert(file.end(), more.begin(), more.end());
    EXPECT_EQ(decodeString(file, StringEncoding::utf16), "abcd");
}

TEST(StringEncoding, MalformedBytesDoNotDecode)
{
    const std::pair<StringEncoding, Data> cases[] = {
        {StringEncoding::ascii, bytes({'a', 0x80})},
        {StringEncoding::ascii, bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xC3, 0xA9})},
        {StringEncoding::utf8, bytes({0xC3, 0x28})},              // bad continuation
        {StringEncoding::utf8, bytes({0xC0, 0xAF})},              // overlong
        {StringEncoding::utf8, bytes({0xED, 0xA0, 0x80})},        // surrogate
        {StringEncoding::utf8, bytes({0xF4, 0x90, 0x80, 0x80})},  // above U+10FFFF
        {StringEncoding::utf8, bytes({'a', 0xE2, 0x82})},         // cut at the end
        {StringEncoding::utf8, bytes({0xFF})},
        {StringEncoding::utf16, bytes({0x41, 0x00, 0x42})},       // odd length
        {StringEncoding::utf16, bytes({0x3D, 0xD8, 0x41, 0x00})},  // high surrogate alone
        {StringEncoding::utf16, bytes({0x3D, 0xD8})},              // high surrogate at the end
        {StringEncoding::utf16, bytes({0x00, 0xDE})},              // low surrogate alone
    };
    for (const auto& [encoding, data] : cases) {
        SCOPED_TRACE(std::string(name(encoding)) + " case of " + std::to_string(data.size()) + " bytes");
        EXPECT_FALSE(decodeString(data, encoding).has_value());
    }
}

TEST(StringEncoding, TextThatDoesNotFitDoesNotEncode)
{
    EXPECT_FALSE(encodeString("caf\xC3\xA9", StringEncoding::ascii));
    EXPECT_FALSE(encodeString("bad \xFF utf8", StringEncoding::utf8));
    EXPECT_FALSE(encodeString("bad \xED\xA0\x80 surrogate", StringEncoding::utf16));
}

TEST(StringEncoding, ValidationFindsAFaultBehindLongASCIIRuns)
{
    // The fast path skips eight ASCII bytes at a time; faults at every position after
    // such runs must still be seen.
    for (std::size_t prefix = 0; prefix < 20; ++prefix) {
        std::string good = std::string(prefix, 'x') + "\xC3\xA9" + std::string(prefix, 'y');
        std::string bad = std::string(prefix, 'x') + "\xC3" + std::string(prefix + 1, 'y');
        EXPECT_TRUE(isValidUTF8(spanOf(good))) << prefix;
        EXPECT_FALSE(isValidUTF8(spanOf(bad))) << prefix;
    }
}

// Plain text refuses the C0 controls and DEL, and the tab where the caller says;
// C1 code points are characters like any other.
TEST(StringEncoding, PlainTextHasNoControlCharacters)
{
    struct Case {
        std::string text;
        bool plainWithoutTab;
        bool plainWithTab;
    };
    for (const Case& c : {
             Case{"", true, true},
             Case{"name=value; Path=/", true, true},
             Case{"caf\xC3\xA9 \xC2\x85", true, true},
             Case{"a\tb", false, true},
             Case{"a\rb", false, false},
             Case{"a\nb", false, false},
             Case{std::string("a\0b", 3), false, false},
             Case{"a\x1F", false, false},
             Case{"a\x7F", false, false},
             Case{"a\t\xC3", false, false},
             Case{"\xC0\xAF", false, false},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(isPlainText(c.text, TabInText::refused), c.plainWithoutTab);
        EXPECT_EQ(isPlainText(c.text, TabInText::allowed), c.plainWithTab);
    }
}

// The one UTF-8 decoder that the encodings and the JSON text share: a well-formed
// sequence gives its code point, an ill-formed one the length of its maximal part.
TEST(StringEncoding, UTF8SequencesAreMeasuredByTheirMaximalPart)
{
    const struct {
        const char* text;
        std::size_t length;
        bool valid;
        char32_t point;
    } cases[] = {
        {"\xC3\xA9", 2, true, 0xE9},
        {"\xE2\x82\xAC", 3, true, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, true, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        {"\xC0\xAF", 1, false, 0},          // overlong lead
        {"\xE0\x9F\x80", 1, false, 0},     // overlong at the second byte
        {"\xED\xA0\x80", 1, false, 0},     // surrogate
        {"\xF4\x90\x80\x80", 1, false, 0},  // above U+10FFFF
        {"\xE2\x82", 2, false, 0},          // cut short
        {"\xF0\x9F\x98x", 3, false, 0},    // stops at the ASCII byte
        {"\x80", 1, false, 0},               // a continuation alone
        {"\xF5\x80", 1, false, 0},
    };
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const UTF8Sequence sequence = utf8SequenceAt(text, 0);
        EXPECT_EQ(sequence.length, c.length);
        EXPECT_EQ(sequence.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(static_cast<std::uint32_t>(codePointOf(text, 0, sequence.length)), c.point);
            std::string again;
            appendUTF8(again, c.point);
            EXPECT_EQ(again, text);
        }
    }
}

}  // namespace
}  // namespace vek
