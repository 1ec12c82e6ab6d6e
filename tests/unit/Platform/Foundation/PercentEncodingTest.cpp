/*
 * Checks percent-encoding from single hex digits up to whole strings, mostly with tables of input
 * and expected output. The allowed set passed to the encoder decides which bytes stay as they are;
 * the others become a percent sign and two upper-case hex digits. The two decoders agree on
 * well-formed input and part ways on bad escapes.
 */
#include "Platform/Foundation/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vek {
namespace {

TEST(PercentEncoding, HexDigitValuesOfBothCasesAndNeighbours)
{
    // The last character is negative where char is signed, so a table lookup has to convert it to
    // unsigned first.
    const std::pair<char, int> cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        // The characters just outside each digit range.
        {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\0', -1}, {'\xC3', -1},
    };
    for (const auto& [c, value] : cases) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(hexDigitValue(c), value);
    }
}

TEST(PercentEncoding, EncodesEveryByteOutsideTheAllowedSet)
{
    struct Case {
        std::string_view text;
        const PercentEncodingAllowedSet& allowed;
        std::string_view encoded;
    };
    const Case cases[] = {
        {"/a b/c.txt", urlPathAllowed, "/a%20b/c.txt"},
        {"/x!$&'()*+,;=:@-._~/", urlPathAllowed, "/x!$&'()*+,;=:@-._~/"},
        {"?#[]%\"\\", urlPathAllowed, "%3F%23%5B%5D%25%22%5C"},
        {"caf\xC3\xA9", urlPathAllowed, "caf%C3%A9"},
        {std::string_view("a\0b", 3), urlPathAllowed, "a%00b"},
        {"a&b=c+d/e", urlUnreservedAllowed, "a%26b%3Dc%2Bd%2Fe"},
        {"Az09-._~", urlUnreservedAllowed, "Az09-._~"},
        {"\x7F\xFF", urlUnreservedAllowed, "%7F%FF"},
        {"", urlUnreservedAllowed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(percentEncode(c.text, c.allowed), c.encoded);
    }
    EXPECT_EQ(percentEncodePath("/a b?"), "/a%20b%3F");
}

TEST(PercentEncoding, EveryByteComesBackThroughBothDecoders)
{
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    // The 256 values include the percent sign itself. Left raw, it would be followed by & or %26,
    // which is a bad escape the strict decoder refuses.
    for (const auto* allowed : {&urlPathAllowed, &urlUnreservedAllowed}) {
        const std::string encoded = percentEncode(all, *allowed);
        EXPECT_EQ(percentDecode(encoded), all);
        EXPECT_EQ(percentDecodeStrictly(encoded), all);
    }
}

TEST(PercentEncoding, DecodersDifferOnlyInWhatTheyDoWithBadEscapes)
{
    struct Case {
        std::string_view text;
        std::string_view lenient;
        std::optional<std::string> strict;
    };
    // A bad escape stays as text, and decoding goes on at the next character: in %%41 the first
    // sign is kept and %41 becomes A. Output is not decoded again, so %2541 stops at %41.
    const Case cases[] = {
        {"a%20b", "a b", "a b"},
        {"%41%4a%4A", "AJJ", "AJJ"},
        {"end%41", "endA", "endA"},
        {"%", "%", std::nullopt},
        {"cut%4", "cut%4", std::nullopt},
        {"%zz1", "%zz1", std::nullopt},
        {"%4g", "%4g", std::nullopt},
        {"%%41", "%A", std::nullopt},
        {"%2541", "%41", "%41"},
        {"%00", std::string_view("\0", 1), std::string("\0", 1)},
        {"plain+text", "plain+text", "plain+text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(percentDecode(c.text), c.lenient);
        EXPECT_EQ(percentDecodeStrictly(c.text), c.strict);
    }
}

}  // namespace
}  // namespace vek
