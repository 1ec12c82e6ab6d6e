/*
 * Checks the JSON messages made from call results and plugin events, both as one string and as a
 * JSONPieces list of views that may point into the result's own strings. Helpers put the pieces
 * back together so that the two forms can be compared character by character. The views are valid
 * only while the pieces and the result they came from are alive, so the helpers copy them at once.
 * Streamed strings add a second path, where batches of views are handed to a callback while the
 * text is still being produced.
 */
#include "Runtime/ResultAndEventJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vek {
namespace {

// The pieces form of a result, put together.
std::string joined(const CallResult& result)
{
    JSONPieces pieces;
    appendResultMessage(pieces, result);
    std::string text;
    for (std::string_view piece : pieces.views()) {
        text += piece;
    }
    // The size kept by the pieces has to equal the sum of the view lengths, so that it can be
    // relied on without walking through them.
    EXPECT_EQ(text.size(), pieces.size());
    return text;
}

TEST(ResultAndEventJSON, ResultsInTheLineFormat)
{
    struct Case {
        const char* name;
        CallResult result;
        const char* json;
    };
    // The two booleans are success and then keepAlive. The resolved and rejected samples between
    // them cover an id that is text and one that is a number, and data that is present or absent.
    CallResult resolvedEmpty{JSValue("p.1"), "Share", "canShare", true, false, std::nullopt, std::nullopt};
    CallResult resolved{JSValue(7), "Share", "canShare", true, true, JSObject{{"value", true}}, std::nullopt};
    // The cause is set here but absent from the expected JSON: it is kept out of the message that
    // goes to the page.
    CallResult rejectedPlain{JSValue("p.2"), "Share", "share", false, false, std::nullopt,
                             CallError{"Share canceled", std::nullopt, std::nullopt, std::string("cause stays native")}};
    CallResult rejectedFull{JSValue("p.3"), "Filesystem", "readFile", false, false, std::nullopt,
                            CallError{"File does not exist", std::string("KV-PLUG-FILE-0008"),
                                      JSObject{{"path", "/x"}}, std::nullopt}};
    CallResult dated{JSValue("p.4"), "X", "y", true, false, JSObject{{"when", JSDate{1500}}}, std::nullopt};
    const Case cases[] = {
        {"resolved without data", resolvedEmpty,
         R"({"id":"p.1","keepAlive":false,"success":true,"type":"result"})"},
        {"resolved with data", resolved,
         R"({"data":{"value":true},"id":7,"keepAlive":true,"success":true,"type":"result"})"},
        {"rejected with a message only", rejectedPlain,
         R"({"error":{"message":"Share canceled"},"id":"p.2","keepAlive":false,"success":false,"type":"result"})"},
        {"rejected with code and data", rejectedFull,
         R"({"error":{"code":"KV-PLUG-FILE-0008","data":{"path":"/x"},"message":"File does not exist"},"id":"p.3","keepAlive":false,"success":false,"type":"result"})"},
        {"dates", dated, R"({"data":{"when":{"$date":1500.0}},"id":"p.4","keepAlive":false,"success":true,"type":"result"})"},
    };
    for (const Case& c : cases) {
        const std::string text = resultMessageJSON(c.result);
        // Parsing both sides makes this comparison blind to key order and number spelling. The
        // expected texts can therefore list their keys alphabetically whatever order the writer
        // uses.
        EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(c.json)) << c.name;
        // The two forms are compared as text, so here the order and spelling do have to agree.
        EXPECT_EQ(joined(c.result), text) << c.name;
        // The appending form must leave earlier content alone, so messages can be gathered in one
        // buffer; the part after the first line has to equal the message made on its own.
        const std::string before = "{\"before\":1}\n";
        std::string appended = before;
        appendResultMessage(appended, c.result);
        EXPECT_EQ(appended.substr(0, before.size()), before) << c.name;
        EXPECT_EQ(appended.substr(before.size()), text) << c.name;
    }
}

TEST(ResultAndEventJSON, EventsAndTextThatIsNotUTF8)
{
    PluginEvent event{"PushNotifications", "registration", JSObject{{"value", "tok"}}, true};
    EXPECT_EQ(nlohmann::json::parse(eventMessageJSON(event)),
              nlohmann::json::parse(R"({"type":"event","plugin":"PushNotifications","event":"registration",
                                        "data":{"value":"tok"},"retained":true})"));
    std::string appended = "x";
    appendEventMessage(appended, event);
    EXPECT_EQ(appended.substr(0, 1), "x");
    EXPECT_EQ(appended.substr(1), eventMessageJSON(event));
    // A plugin's text that is not valid UTF-8 must not keep the answer from the page.
    CallResult bad{JSValue("p.5"), "X", "y", true, false, JSObject{{"data", std::string("a\xff" "b")}}, std::nullopt};
    auto parsed = nlohmann::json::parse(resultMessageJSON(bad));
    EXPECT_EQ(parsed["data"]["data"], "a\xEF\xBF\xBD" "b");
}

// A failed result can lack its error, and the message then falls back to a fixed text so that the
// page still gets an error object with a message.
TEST(ResultAndEventJSON, ARejectionWithoutAnErrorStillHasAMessage)
{
    CallResult bare{JSValue(1), "X", "y", false, false, std::nullopt, std::nullopt};
    EXPECT_EQ(nlohmann::json::parse(resultMessageJSON(bare))["error"],
              nlohmann::json::parse(R"({"message":"Unknown error"})"));
}

// A file's contents as a long string: referenced in place, with the short
// text around it copied, and the same text as the one-string form.
TEST(ResultAndEventJSON, LongStringsAreReferencedNotCopied)
{
    const std::string contents(3 * JSONPieces::referenceFrom, 'Q');
    CallResult read{JSValue("r"), "Filesystem", "readFile", true, false, JSObject{{"data", contents}}, std::nullopt};
    JSONPieces pieces;
    appendResultMessage(pieces, read);
    // Taken from the result and not from `contents`, which holds the same text at another address
    // and would never match the pointer check below.
    const std::string& stored = *read.data->at("data").asString();
    bool referenced = false;
    for (std::string_view piece : pieces.views()) {
        // Comparing address and length proves that the text was not copied; comparing the
        // characters would succeed for a copy too.
        referenced = referenced || (piece.data() == stored.data() && piece.size() == stored.size());
    }
    EXPECT_TRUE(referenced);
    EXPECT_EQ(joined(read), resultMessageJSON(read));
}

// A streamed string of these pieces, failing after them with `error` when set.
// Each piece is written into one buffer that the next one overwrites, as a
// producer that reuses its memory does: text referenced past its piece shows.
StreamedString streamedPieces(std::vector<std::string> pieces, std::optional<CallError> error = std::nullopt)
{
    return StreamedString{[pieces = std::move(pieces), error](const StreamedString::Piece& piece)
                              -> std::expected<void, CallError> {
        // The buffer belongs to one run of the writer, so the same streamed string can be written
        // again from its start, as the last test does.
        std::string buffer;
        for (const std::string& text : pieces) {
            buffer.assign(text);
            piece(buffer);
            // Overwriting at the same length keeps the memory in place, so a view held too long
            // reads '#' characters and the comparison fails visibly.
            buffer.assign(buffer.size(), '#');
        }
        if (error) {
            return std::unexpected(*error);
        }
        return {};
    }};
}

// The line of a result with a streamed string, made as the simulator makes it:
// pieces passed on while it is written, a batch at a time (larger than a long
// piece, which stays referenced until its piece is over).
std::string streamedLine(const CallResult& result)
{
    std::string line;
    // The callback receives the views of a batch and must copy them before it returns, as the
    // memory behind them may be reused afterwards.
    JSONPieces pieces(
        [&line](const std::vector<std::string_view>& views) {
            for (std::string_view view : views) {
                line += view;
            }
        },
        4 * JSONPieces::referenceFrom);
    appendResultMessage(pieces, result);
    // What was left after the last batch has not gone through the callback. Without this loop the
    // end of the line would be missing, and a short line might be missing altogether.
    for (std::string_view view : pieces.views()) {
        line += view;
    }
    return line;
}

// Whether the call succeeded is known only once the string has ended, so "success" follows the
// data in these lines. They are compared as exact text, which makes the key order part of the
// format, with the streamed key last inside the data.
TEST(ResultAndEventJSON, AStreamedStringIsWrittenAsItIsMadeWithSuccessLast)
{
    // Long enough to be referenced in place, yet shorter than the batch of four times the
    // threshold used by streamedLine.
    const std::string longPiece(2 * JSONPieces::referenceFrom + 5, 'Q');
    const CallError failure{"'readFile' failed with: Input/output error", std::string("KV-PLUG-FILE-0013"),
                            std::nullopt, std::string("stays native")};
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::optional<CallError> error;
        const char* json;  // with the long piece's text as "L"
    };
    // The two failures differ in what is already written. Before any text the line can still
    // become an ordinary rejection without data; after "ab" the data has begun, so its string and
    // object are closed and "success" false and the error follow.
    const Case cases[] = {
        {"pieces, escaped", {"ab", "L", "\"c\n"}, std::nullopt,
         R"({"type":"result","id":"r","keepAlive":false,"data":{"size":3,"data":"abL\"c\n"},"success":true})"},
        {"no text", {}, std::nullopt,
         R"({"type":"result","id":"r","keepAlive":false,"data":{"size":3,"data":""},"success":true})"},
        {"failing before any text: a rejection as any other", {}, failure,
         R"({"type":"result","id":"r","success":false,"keepAlive":false,"error":{"message":"'readFile' failed with: Input/output error","code":"KV-PLUG-FILE-0013"}})"},
        {"failing part-way: what came of the text, then the error", {"ab", "L"}, failure,
         R"({"type":"result","id":"r","keepAlive":false,"data":{"size":3,"data":"abL"},"success":false,"error":{"message":"'readFile' failed with: Input/output error","code":"KV-PLUG-FILE-0013"}})"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces = c.pieces;
        std::replace(pieces.begin(), pieces.end(), std::string("L"), longPiece);
        CallResult result{JSValue("r"), "Filesystem", "readFile", true, false, JSObject{{"size", 3}}, std::nullopt};
        result.streamed = CallResult::Streamed{"data", streamedPieces(pieces, c.error)};
        std::string expected = c.json;
        // Searching for "abL" and replacing the character at offset 2 hits the placeholder alone.
        // A bare "L" also occurs in the error code, and in the row that fails at once that would
        // be the first match.
        if (const auto at = expected.find("abL"); at != std::string::npos) {
            expected.replace(at + 2, 1, longPiece);
        }
        EXPECT_EQ(streamedLine(result), expected) << c.name;
        // The one-string form makes the same line.
        EXPECT_EQ(resultMessageJSON(result), expected) << c.name;
    }
}

}  // namespace
}  // namespace vek
