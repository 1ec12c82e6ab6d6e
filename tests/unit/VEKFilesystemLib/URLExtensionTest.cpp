/*
 * Checks two ways of repairing a file URL's path against each other. Each URL in a table goes
 * through quicklyRepairedPathComponents, which gives a URL or declines. Where it gives one,
 * repairedPathComponents repairs the same URL and the two answers are compared part by part.
 */
#include <gtest/gtest.h>

#include <string>

#include "VEKFilesystemLib/URL+Extension.h"

namespace vek {
namespace {

// Uses EXPECT because ASSERT works only in functions returning void. The stand-by URL lets the
// table below still be built after a failed parse.
URL parsed(const std::string& text)
{
    auto url = URL::fromString(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url ? *url : URL::fileURL("/unparsable");
}

// The repair without reading the text again settles the plain file URLs, and answers
// exactly what the full repair answers; every other URL it leaves to the full repair.
TEST(PathRepair, TheQuickRepairAnswersWhatTheFullRepairAnswers)
{
    enum class Quick { settles, leaves };
    struct Case {
        URL url;
        Quick quick;
    };
    const URL documents = URL::fileURL("/data/Documents", URL::DirectoryHint::isDirectory);
    // Doubled slashes decide several rows: "a/" is settled, while "a//" and "a//b" are left. A ?
    // or # in an appended name is settled, but a parsed URL with a query or fragment is left, as
    // are one with a host and one with its scheme in capitals.
    const Case cases[] = {
        {documents, Quick::settles},
        {documents.appending("notes/a.txt"), Quick::settles},
        {documents.appending("notes"), Quick::settles},
        {documents.appending("with space/\xC3\xBC.txt"), Quick::settles},
        {documents.appending("100%.txt"), Quick::settles},
        {documents.appending("%41/x?y#z[1]"), Quick::settles},
        {documents.appending("a/./b/../c"), Quick::settles},
        {documents.appending("a:b/c:/d"), Quick::settles},
        {documents.appending("file:///x.txt"), Quick::leaves},
        {documents.appending("a//b"), Quick::leaves},
        {documents.appending("a/"), Quick::settles},
        {documents.appending("a//"), Quick::leaves},
        {documents.appending("/a"), Quick::leaves},
        {URL::fileURL("/"), Quick::settles},
        {URL::fileURL("//x"), Quick::leaves},
        {parsed("file:///a/b.txt"), Quick::settles},
        {parsed("FILE:///a/b.txt"), Quick::leaves},
        {parsed("file://host/a/b"), Quick::leaves},
        {parsed("file:///a/b?q=1"), Quick::leaves},
        {parsed("file:///a/b#f"), Quick::leaves},
        {parsed("https://example.com/a//b"), Quick::leaves},
        {parsed("custom:opaque"), Quick::leaves},
        {documents.appending("a").confinedTo("/data/Documents"), Quick::leaves},
    };
    for (const Case& c : cases) {
        for (bool exists : {false, true}) {
            for (bool isDirectory : {false, true}) {
                // Something missing cannot be a folder, so three of the four combinations remain.
                if (isDirectory && !exists) {
                    continue;
                }
                SCOPED_TRACE(c.url.absoluteString() + (exists ? " exists" : " missing") + (isDirectory ? ", folder" : ""));
                // Works on a copy, so the table's URL stays whole for the full repair and the next
                // round.
                auto quick = quicklyRepairedPathComponents(URL(c.url), exists, isDirectory);
                // The expected answer is the same for each combination, so whether the quick
                // repair settles may depend on the URL alone, not on what is on disk.
                ASSERT_EQ(quick.has_value(), c.quick == Quick::settles);
                if (!quick) {
                    continue;
                }
                URL full = repairedPathComponents(c.url, exists, isDirectory);
                // Equal text alone would not prove that the separate parts agree, so they are
                // compared too.
                EXPECT_EQ(quick->absoluteString(), full.absoluteString());
                EXPECT_EQ(quick->percentEncodedPath(), full.percentEncodedPath());
                EXPECT_EQ(quick->scheme(), full.scheme());
                EXPECT_EQ(quick->host(), full.host());
                EXPECT_EQ(quick->query(), full.query());
                EXPECT_EQ(quick->fragment(), full.fragment());
                EXPECT_EQ(quick->confinement(), full.confinement());
            }
        }
    }
}

}  // namespace
}  // namespace vek
