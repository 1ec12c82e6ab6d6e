#include "FilesystemPlugin/FilesystemPlugin.h"
#include "Runtime/Base64/Base64.h"

#include "tests/unit/FilesystemPlugin/RecordingService.h"
#include "tests/unit/FilesystemPlugin/SandboxedPluginTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {
namespace {

// What a streamed readFile gave: its one result, and its text as it came.
struct StreamedRead {
    std::vector<CallResult> results;
    std::string text;
    std::size_t largestPiece = 0;
    std::optional<CallError> error;  // what making the text ended with
};

// Makes the text of a result's streamed string as a transport would.
void makeStreamedText(StreamedRead& read)
{
    ASSERT_EQ(read.results.size(), 1U);
    ASSERT_TRUE(read.results[0].streamed);
    EXPECT_EQ(read.results[0].streamed->key, "data");
    auto made = read.results[0].streamed->text.write([&read](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        read.text += piece;
        read.largestPiece = std::max(read.largestPiece, piece.size());
    });
    if (!made) {
        read.error = made.error();
    }
}

// readFile as Base64 of files of several read pieces, where the text of the pieces read
// at once is written at their places and the rest appended behind them; for a
// responder that takes streamed strings, large ones are made a round of pieces at a
// time as they go out.
class ReadFileBase64Test : public test::SandboxedPluginTest {
protected:
    std::vector<CallResult> read(JSObject options)
    {
        return callInDocuments(&FilesystemPlugin::readFile, "readFile", std::move(options));
    }

    // readFile for a responder that takes streamed strings, on `plugin`.
    static StreamedRead readStreamed(FilesystemPlugin& plugin, JSObject options)
    {
        StreamedRead read;
        options.emplace("directory", "DOCUMENTS");
        auto call = std::make_shared<PluginCall>(JSValue(1), "Filesystem", "readFile", std::move(options),
                                                 [&read](CallResult r) { read.results.push_back(std::move(r)); });
        call->setTakesStreamedStrings(true);
        plugin.readFile(call);
        return read;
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
    // Large reads stream, in rounds of up to 8 pieces (fewer on a machine of fewer
    // cores): sizes around whole rounds of 6 and 8 pieces, and ranges of them.
    const Case cases[] = {
        {6 * piece, 0, -1},
        {8 * piece, 0, -1},
        {8 * piece + 1, 0, -1},
        {16 * piece - 1, 0, -1},
        {16 * piece + 2, 1, -1},
        {18 * piece, piece + 1, 8 * piece - 2},
        {12 * piece, 0, 6 * piece},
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
        const std::string range = bytes.substr(static_cast<std::size_t>(c.offset),
                                               c.length > 0 ? static_cast<std::size_t>(c.length) : std::string::npos);
        const std::string expected = base64Encode({reinterpret_cast<const std::uint8_t*>(range.data()), range.size()});
        const auto results = read(options);
        ASSERT_EQ(results.size(), 1U) << label;
        ASSERT_TRUE(results[0].success) << label;
        EXPECT_FALSE(results[0].streamed) << label;
        const auto* text = results[0].data->at("data").asString();
        ASSERT_NE(text, nullptr) << label;
        EXPECT_EQ(text->size(), expected.size()) << label;
        EXPECT_TRUE(*text == expected) << label;

        StreamedRead streamed = readStreamed(*plugin_, options);
        ASSERT_EQ(streamed.results.size(), 1U) << label;
        ASSERT_TRUE(streamed.results[0].success) << label;
        EXPECT_FALSE(streamed.results[0].keepAlive) << label;
        if (range.size() < std::size_t{4} << 20) {
            // Small reads are made whole, as for any responder.
            EXPECT_FALSE(streamed.results[0].streamed) << label;
            EXPECT_TRUE(streamed.results[0].data->at("data") == JSValue(expected)) << label;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(makeStreamedText(streamed)) << label;
        EXPECT_FALSE(streamed.error) << label;
        EXPECT_TRUE(streamed.results[0].data->empty()) << label;
        EXPECT_EQ(streamed.text.size(), expected.size()) << label;
        EXPECT_TRUE(streamed.text == expected) << label;
        // No more than a round of text (8 helpers, 2 pieces each) is made before it goes out.
        EXPECT_LE(streamed.largestPiece, std::size_t{16} << 20) << label;
    }
}

TEST_F(ReadFileBase64Test, AFileThatGetsShorterWhileItStreamsFailsAsAWholeReadDoes)
{
    constexpr std::size_t piece = std::size_t{3} << 18;
    const std::string bytes = contents(60 * piece);
    const auto path = sandbox_.documents() / "data.bin";
    sandbox_.write(path, bytes);
    StreamedRead streamed = readStreamed(*plugin_, {{"path", "data.bin"}});
    ASSERT_EQ(streamed.results.size(), 1U);
    ASSERT_TRUE(streamed.results[0].streamed);
    // Cut short while the first round goes out, past what is read meanwhile (a
    // round holds no more than 16 pieces).
    auto made = streamed.results[0].streamed->text.write([&](std::string_view text) {
        if (streamed.text.empty()) {
            std::filesystem::resize_file(path, 40 * piece);
        }
        streamed.text += text;
    });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "KV-PLUG-FILE-0013");
    EXPECT_NE(made.error().message.find("No data available"), std::string::npos) << made.error().message;
    const std::string kept = bytes.substr(0, 40 * piece);
    EXPECT_TRUE(streamed.text == base64Encode({reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()}))
        << streamed.text.size();
}

TEST_F(ReadFileBase64Test, AStreamedReadThatFailsPartWayEndsWithTheReadError)
{
    constexpr std::size_t piece = std::size_t{3} << 18;
    const std::string bytes = contents(30 * piece);
    sandbox_.write(sandbox_.documents() / "data.bin", bytes);
    auto service = std::make_shared<test::RecordingService>(service_);
    auto plugin = std::make_shared<FilesystemPlugin>([service] { return service; });
    plugin->load();
    // A failure in the first round, or in a later one after some text went out;
    // the text before it is that of the whole pieces before the failing one.
    for (const std::size_t failingPiece : {0uz, 1uz, 21uz}) {
        SCOPED_TRACE(failingPiece);
        service->failReadsFrom = failingPiece * piece + 1;
        StreamedRead streamed = readStreamed(*plugin, {{"path", "data.bin"}});
        ASSERT_NO_FATAL_FAILURE(makeStreamedText(streamed));
        ASSERT_TRUE(streamed.error);
        EXPECT_EQ(streamed.error->code, "KV-PLUG-FILE-0013");
        EXPECT_NE(streamed.error->message.find("'readFile' failed"), std::string::npos) << streamed.error->message;
        EXPECT_NE(streamed.error->message.find("Input/output error"), std::string::npos) << streamed.error->message;
        const std::string before = bytes.substr(0, failingPiece * piece);
        EXPECT_TRUE(streamed.text == base64Encode({reinterpret_cast<const std::uint8_t*>(before.data()), before.size()}))
            << streamed.text.size();
    }
    // A file that cannot be opened is rejected as ever, before any stream.
    StreamedRead missing = readStreamed(*plugin, {{"path", "missing.bin"}});
    ASSERT_EQ(missing.results.size(), 1U);
    EXPECT_FALSE(missing.results[0].success);
    EXPECT_FALSE(missing.results[0].streamed);
    ASSERT_TRUE(missing.results[0].error);
    EXPECT_EQ(missing.results[0].error->code, "KV-PLUG-FILE-0008");
}

}  // namespace
}  // namespace vek
