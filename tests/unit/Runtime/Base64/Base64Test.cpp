#include "Runtime/Base64/Base64.h"
#include "Runtime/Base64/DataURL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vek {
namespace {

Data bytesOf(std::string_view text)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(text.data());
    return Data(first, first + text.size());
}

std::string textOf(const Data& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64Test, EncodesWithFillAndNoLineBreaks)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // The standard vectors, plus bytes that need "+" and "/".
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(bytesOf(c.input)), c.expected) << "input '" << c.input << "'";
        EXPECT_EQ(base64EncodedLength(c.input.size()), c.expected.size());
    }
}

// The text six bits at a time, as RFC 4648 describes it.
std::string bitwiseBase64(const Data& bytes)
{
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::uint8_t byte : bytes) {
        bits = bits << 8 | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += digits[(bits >> held) & 63];
        }
    }
    if (held > 0) {
        text += digits[(bits << (6 - held)) & 63];
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return text;
}

// Every length up to a few of the encoder's 12-byte steps (so every split into
// steps, groups and a tail), with every byte value somewhere.
TEST(Base64Test, EveryLengthEncodesAsTheBitwiseReference)
{
    for (std::size_t length = 0; length <= 300; ++length) {
        Data bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 37 + length);
        }
        std::string text(base64EncodedLength(length) + 1, '#');
        base64EncodeInto(bytes, text.data());
        EXPECT_EQ(text.back(), '#') << "wrote beyond the text of " << length << " bytes";
        text.pop_back();
        ASSERT_EQ(text, bitwiseBase64(bytes)) << length << " bytes";
    }
}

TEST(Base64Test, LongInputHasNoLineBreaksAndRoundTrips)
{
    // OpenSSL's streaming encoder breaks lines every 64 characters; the block
    // encoder must not.
    Data bytes(10'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const std::string text = base64Encode(bytes);
    EXPECT_EQ(text.size(), base64EncodedLength(bytes.size()));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(base64Decode(text), bytes);
}

TEST(Base64Test, LargeInputsSharedAmongThreadsEncodeAsOneText)
{
    // Sizes around the point where the work is split, and tails of every length.
    for (const std::size_t size : {std::size_t{8} << 20, (std::size_t{8} << 20) + 1, (std::size_t{37} << 20) + 2}) {
        Data bytes(size);
        std::uint32_t state = 12345;
        for (auto& byte : bytes) {
            state = state * 1103515245U + 12345U;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        const std::string text = base64Encode(bytes);
        ASSERT_EQ(text.size(), base64EncodedLength(size));
        // Each 3 MiB piece encodes on its own to the matching part of the text.
        constexpr std::size_t piece = 3 << 20;
        for (std::size_t start = 0; start < size; start += piece) {
            const auto part = std::span<const std::uint8_t>(bytes).subspan(start, std::min(piece, size - start));
            ASSERT_EQ(text.compare(start / 3 * 4, base64EncodedLength(part.size()), base64Encode(part)), 0)
                << "size " << size << " at " << start;
        }
        EXPECT_EQ(base64Decode(text), bytes) << size;
    }
}

TEST(Base64Test, PiecesAppendedJoinIntoTheTextOfTheWhole)
{
    const Data whole = bytesOf("The quick brown fox jumps over the lazy dog!");
    struct Case {
        std::size_t pieceSize;  // whole groups of three; the last piece takes the rest
        bool reserved;          // capacity for the whole text set aside first
    };
    for (const Case& c : {Case{3, true}, Case{3, false}, Case{6, false}, Case{12, true}, Case{45, false}}) {
        SCOPED_TRACE(c.pieceSize);
        std::string text = "prefix:";
        if (c.reserved) {
            text.reserve(text.size() + base64EncodedLength(whole.size()));
        }
        const char* storage = text.data();
        const auto bytes = std::span<const std::uint8_t>(whole);
        for (std::size_t at = 0; at < bytes.size(); at += c.pieceSize) {
            base64Append(text, bytes.subspan(at, std::min(c.pieceSize, bytes.size() - at)));
        }
        EXPECT_EQ(text, "prefix:" + base64Encode(whole));
        if (c.reserved) {
            EXPECT_EQ(text.data(), storage) << "the text was moved";
        }
    }
    std::string empty;
    base64Append(empty, {});
    EXPECT_EQ(empty, "");
}

TEST(Base64Test, DecodesEveryTailLengthWithoutCountingFillBytes)
{
    for (std::size_t length = 0; length < 10; ++length) {
        Data bytes(length, 0xA5);
        auto decoded = base64Decode(base64Encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(*decoded, bytes) << length;
    }
}

TEST(Base64Test, RejectsMalformedText)
{
    const std::string_view malformed[] = {
        "Zg",         // fill missing
        "Zg=",        // fill short
        "Zm9",        // length not a multiple of four
        "Z===",       // three fill characters
        "Zg==Zg==",   // fill in the middle
        "Z=g=",       // fill before a character
        "Zm9v\n",     // line break
        " Zm9v",      // leading space (OpenSSL alone would skip it)
        "Zm9v Zm9",   // inner space
        "Zm9-",       // URL-safe alphabet
        "Zm9_",
        "Zm\x80v",    // not ASCII
        "====",
    };
    for (auto text : malformed) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << "'" << text << "'";
    }
}

TEST(Base64Test, DataURLsAndPlainText)
{
    struct Case {
        std::string_view input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"aGVsbG8=", "hello"},
        {"", ""},
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"data:;base64,aGVsbG8=", "hello"},
        {"DATA:text/plain;BASE64,aGVsbG8=", "hello"},
        {"data:text/plain;charset=utf-8;base64,aGVsbG8=", "hello"},
        {"data:application/octet-stream;base64,", ""},
        // Escapes are decoded before the Base64 body is read.
        {"data:;base64,aGVsbG8%3D", "hello"},
        // Without the marker the body is the data itself.
        {"data:,hello", "hello"},
        {"data:text/plain,a%20b%2Cc", "a b,c"},
        {"data:text/plain;charset=utf-8,aGVsbG8=", "aGVsbG8="},
        // ";base64" must be the last parameter to count.
        {"data:text/plain;base64;x=y,aGVsbG8=", "aGVsbG8="},
        {"data:text/plain;base64", std::nullopt},   // no comma
        {"data:;base64,aGVsbG8", std::nullopt},     // body not strict Base64
        {"data:;base64,aGVs bG8=", std::nullopt},
        {"data:,a%2", std::nullopt},                // escape cut short
        {"data:,a%zz", std::nullopt},
        {"hello world", std::nullopt},
        {"dat:,x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = decodeBase64OrDataURL(c.input);
        if (c.expected) {
            ASSERT_TRUE(decoded.has_value()) << "'" << c.input << "'";
            EXPECT_EQ(textOf(*decoded), *c.expected) << "'" << c.input << "'";
        } else {
            EXPECT_EQ(decoded, std::nullopt) << "'" << c.input << "'";
        }
    }
}

}  // namespace
}  // namespace vek
