#include "FilesystemPlugin/FilesystemPlugin.h"
#include "Runtime/Base64/Base64.h"

#include "tests/unit/FilesystemPlugin/SandboxedPluginTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vek {
namespace {


// readFile as Base64 of files of several read pieces, where the text of the pieces read
// at once is written at their places and the rest appended behind them.
class ReadFileBase64Test : public test::SandboxedPluginTest {
protected:
    std::vector<CallResult> read(JSObject options)
    {
        return callInDocuments(&FilesystemPlugin::readFile, "readFile", std::move(options));
    }

    static std::string contents(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 2654435761U) >> 11);
        }
        return bytes;
    }
};

TEST_F(ReadFileBase64Test, TheTextIsThatOfTheRangeReadWhole)
{
    // The plugin reads 768 KiB pieces; sizes around whole numbers of them, and ranges
    // that start inside a group of three bytes or end inside a piece.
    constexpr std::size_t piece = std::size_t{3} << 18;
    struct Case {
        std::size_t size;
        std::int64_t offset;
        std::int64_t length;
    };
    const Case cases[] = {
        {4 * piece, 0, -1},
        {4 * piece + 1, 0, -1},
        {4 * piece + 2, 0, -1},
        {4 * piece - 1, 0, -1},
        {2 * piece, 0, -1},
        {piece - 1, 0, -1},
        {3 * piece + 5, 1, -1},
        {3 * piece + 5, 2, 2 * piece + 1},
        {3 * piece + 5, 7, 2 * piece},
        {5 * piece, piece + 1, 3 * piece - 2},
        {3 * piece, 3 * piece - 1, -1},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.size) + " " + std::to_string(c.offset) + "," + std::to_string(c.length);
        const std::string bytes = contents(c.size);
        sandbox_.write(sandbox_.documents() / "data.bin", bytes);
        JSObject options{{"path", "data.bin"}};
        if (c.offset > 0) {
            options.emplace("offset", c.offset);
        }
        if (c.length > 0) {
            options.emplace("length", c.length);
        }
        const auto results = read(options);
        ASSERT_EQ(results.size(), 1U) << label;
        ASSERT_TRUE(results[0].success) << label;
        const std::string range = bytes.substr(static_cast<std::size_t>(c.offset),
                                               c.length > 0 ? static_cast<std::size_t>(c.length) : std::string::npos);
        const auto* text = results[0].data->at("data").asString();
        ASSERT_NE(text, nullptr) << label;
        EXPECT_EQ(text->size(), base64EncodedLength(range.size())) << label;
        EXPECT_TRUE(*text == base64Encode({reinterpret_cast<const std::uint8_t*>(range.data()), range.size()}))
            << label;
    }
}

}  // namespace
}  // namespace vek
