/*
 * Checks how a page's JSON text is opened against a list of accepted secrets. openPageMessage
 * yields a general value with the secret taken out, which parseCallMessage then turns into a call.
 * openPageCall yields either a finished CallMessage or such a general value. The second test sends
 * the same texts down both routes and demands equal results, so a change to one route has to be
 * matched in the other.
 */
#include "Runtime/WebView/Gtk/PageMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vek {
namespace {

TEST(PageMessages, OnlyMessagesWithAnAcceptedSecretOpen)
{
    // The empty entry must never match. A message whose secret is "" is refused as wrong although
    // "" is in the list, so a secret that was left unset opens nothing.
    const std::string_view accepted[] = {"", "s3cret", "n3xt"};
    struct Case {
        const char* text;
        bool opens;
        const char* reason;
    };
    // "s3cre" and "s3cretX" are one character short and one too long, so comparing only a common
    // prefix would let them in. A secret that is not a string counts as none: the number 1 gives
    // "no secret", not "wrong secret".
    const Case cases[] = {
        {R"({"secret":"s3cret","id":"1","plugin":"Share","method":"canShare"})", true, ""},
        {R"({"secret":"n3xt","id":"1","plugin":"Share","method":"canShare"})", true, ""},
        {R"({"id":"1","plugin":"Share","method":"canShare"})", false, "no secret"},
        {R"({"secret":"","id":"1","plugin":"Share","method":"canShare"})", false, "wrong secret"},
        {R"({"secret":"s3cre","id":"1"})", false, "wrong secret"},
        {R"({"secret":"s3cretX","id":"1"})", false, "wrong secret"},
        {R"({"secret":1,"id":"1"})", false, "no secret"},
        {R"(["s3cret"])", false, "not a JSON object"},
        {R"({"secret":"s3cret")", false, "not a JSON object"},
    };
    for (const Case& c : cases) {
        auto opened = openPageMessage(c.text, accepted);
        // This has to stop the test on a mismatch, since the branches below read the value or the
        // error, and reading the one that is not held is undefined.
        ASSERT_EQ(opened.has_value(), c.opens) << c.text;
        if (c.opens) {
            const JSObject& object = *opened->asObject();
            // The secret must not travel on with the opened message to the code that handles it.
            EXPECT_FALSE(object.contains("secret")) << c.text;
            EXPECT_EQ(object.at("method"), JSValue("canShare"));
        } else {
            EXPECT_EQ(opened.error(), c.reason) << c.text;
        }
    }
}

// openPageCall answers every text as openPageMessage and the bridge's reading
// of the opened value do: the same refusal, or the same call or malformed
// message. Only texts in the client's shape are read straight into a call.
TEST(PageMessages, ACallOpensAsTheGeneralReadingOpensIt)
{
    // The third entry has 48 characters, for the cases that compare a long secret. L.22 ends in an
    // escape that stands for "f" and so equals it, while L.23 ends in a capital "F" and does not.
    const std::string_view accepted[] = {"s3cret", "", "0123456789abcdef0123456789abcdef0123456789abcdef"};
    struct Case {
        const char* text;
        // Looked at only for texts that open. A refused text leaves the loop earlier, as there is
        // no call whose route could be told.
        bool readStraight;
    };
    const Case cases[] = {
        {R"({"secret":"s3cret","id":"L.1","plugin":"Filesystem","method":"getUri","options":{"path":"a.txt","directory":"DATA"}})", true},
        {R"( { "options" : {"n":[1,2.5,null]} , "method":"m", "plugin":"P", "id":"L.2", "secret":"s3cret" } )", true},
        {R"({"secret":"s3cret","id":"L.3","plugin":"P","method":"m","options":null})", true},
        {R"({"secret":"s3cret","id":"L.4","plugin":"P","method":"m"})", true},
        {R"({"secret":"s3cret","id":"L.5","plugin":"P\u0041","method":"m\n","options":{"when":{"$date":5}}})", true},
        {R"({"secret":"wrong!","id":"L.6","plugin":"P","method":"m","options":{}})", true},
        {R"({"secret":"","id":"L.7","plugin":"P","method":"m"})", true},
        // Escapes, wherever they stand, are read as the general way reads them:
        // the secret is compared unescaped, short or long.
        {R"({"secret":"s3cr\u0065t","id":"L.21","plugin":"P","method":"m"})", true},
        {R"({"secret":"0123456789abcdef0123456789abcdef0123456789abcde\u0066","id":"L.22","plugin":"P","method":"m"})", true},
        {R"({"secret":"0123456789abcdef0123456789abcdef0123456789abcdeF","id":"L.23","plugin":"P","method":"m"})", true},
        {R"({"secret":"0123456789abcdef0123456789abcdef0123456789abcdef","id":"L.24","plugin":"P","method":"m"})", true},
        {R"({"secr\u0065t":"s3cret","i\u0064":"L.\u0032\u0035","plugin":"Fil\u00e9s","method":"m","options":{"p\u0061th":"\"a\"\/b"}})", true},
        {R"({"secret":"s3cret","id":"L.26","plugin":"Pé","method":"m€","options":{"path":"ü"}})", true},
        {"\t{\r\n\"secret\"\t:\n\"s3cret\" ,\"id\" : \"L.27\",\"plugin\":\"P\",\"method\":\"m\"\n}\n", true},
        {R"({"secret":"s3cret","id":"","plugin":"","method":"","options":{}})", true},
        // The general way: refusals, ids that are numbers, other or repeated
        // members, members of other types.
        {R"({"id":"L.8","plugin":"P","method":"m"})", false},
        {R"({"secret":7,"id":"L.9","plugin":"P","method":"m"})", false},
        {R"({"secret":"wrong!","id":"L.10","plugin":"P","method":"m",})", false},
        {R"({"secret":"s3cret","id":"L.11","plugin":"P","method":"m")", false},
        {R"(["s3cret"])", false},
        {R"({"secret":"s3cret","id":12,"plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","id":1e400,"plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","id":"L.13","plugin":"P","method":"m","extra":1})", false},
        {R"({"secret":"s3cret","id":"L.14","plugin":"P","plugin":"Q","method":"m"})", false},
        {R"({"secret":"wrong!","secret":"s3cret","id":"L.15","plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","id":"L.16","method":"m"})", false},
        {R"({"secret":"s3cret","id":"L.20","plugin":"P"})", false},
        {R"({"secret":"s3cret","id":"L.17","plugin":"P","method":2})", false},
        {R"({"secret":"s3cret","id":"L.18","plugin":"P","method":"m","options":{"$date":5}})", false},
        {R"({"secret":"s3cret","id":"L.19","plugin":"P","method":"m","options":[1]})", false},
        {R"({"secret":"s3cret","plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","secr\u0065t":"s3cret","id":"L.28","plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","id":"L.29","id":"L.30","plugin":"P","method":"m"})", false},
        {R"({"secret":"s3cret","id":"L.31","plugin":"P","method":"m","options":{},"options":{"a":1}})", false},
        {R"({"secret":"s3cret\x","id":"L.32","plugin":"P","method":"m"})", false},
        {"{\"secret\":\"s3cret\",\"id\":\"L.33\",\"plugin\":\"P\xFF\",\"method\":\"m\"}", false},
        {"{\"secret\":\"s3c\tret\",\"id\":\"L.34\",\"plugin\":\"P\",\"method\":\"m\"}", false},
        {R"({"secret":"s3cret","id":"L.35","plugin":"P","method":"m"} x)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The general reading is the reference. The table holds no expected calls or reasons, so a
        // text's right outcome is whatever this returns.
        auto general = openPageMessage(c.text, accepted);
        auto opened = openPageCall(c.text, accepted);
        ASSERT_EQ(opened.has_value(), general.has_value());
        if (!general) {
            EXPECT_EQ(opened.error(), general.error());
            continue;
        }
        // Null when the variant holds a JSValue, which means the text was left to the general way.
        const auto* straight = std::get_if<CallMessage>(&*opened);
        EXPECT_EQ(straight != nullptr, c.readStraight);
        // This can itself be a MalformedMessage: opening checks the secret, while the shape of the
        // call is judged here.
        auto expected = parseCallMessage(*general);
        // The finished call is wrapped in the type parseCallMessage returns, so that one
        // comparison serves both routes. std::get would throw on the wrong alternative, but it is
        // reached only when no CallMessage is held.
        auto got = straight != nullptr ? std::expected<CallMessage, MalformedMessage>(*straight)
                                       : parseCallMessage(std::get<JSValue>(*opened));
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace vek
