/*
 * Tests which applications can open shared content, what a chosen one is handed and which types
 * have to be looked up. A ShareOpenWith is built from sorted content and a list of file types that
 * runs parallel to the content's files. Files decide the offer when there are any, and links
 * decide it only when there are none. The application constants below differ in what their command
 * lines take and in the types they declare, so each rule has one that passes and one that fails.
 */
#include "Platform/UI/Gtk/ShareOpenWith.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using Strings = std::vector<std::string>;

// The fields are the id, whether the command line takes paths, whether it takes URIs, and the
// declared types. A link's scheme is declared as a type too, in the form x-scheme-handler/https.
const OpenWithApp editor{"editor.desktop", true, false, {"text/plain"}};
const OpenWithApp uriEditor{"uri-editor.desktop", false, true, {"text/plain"}};
const OpenWithApp viewer{"viewer.desktop", true, true, {"image/png"}};
const OpenWithApp browser{"browser.desktop", false, true, {"x-scheme-handler/https", "text/plain", "image/png"}};
const OpenWithApp mailer{"mailer.desktop", false, true, {"x-scheme-handler/mailto"}};
// Declares the types but its command line takes neither paths nor URIs.
const OpenWithApp launcher{"launcher.desktop", false, false, {"text/plain", "image/png", "x-scheme-handler/https"}};
// The expected offers below list ids in the order of this vector. It copies the constants above,
// so it has to stay after them: namespace-scope objects in one source file are initialized in the
// order they are defined.
const std::vector<OpenWithApp> everyApp{editor, uriEditor, viewer, browser, mailer, launcher};

// Gives two files, notes.txt and then photo.png, so the types passed with these items must be
// text/plain and then image/png.
std::vector<ActivityItem> mixedItems()
{
    return {ActivityItemText{"look"}, ActivityItemURL{"https://example.com/"},
            ActivityItemURL{"file:///tmp/notes.txt"}, ActivityItemURL{"file:///tmp/photo.png"}};
}

Strings ids(const std::vector<OpenWithApp>& apps)
{
    Strings names;
    for (const OpenWithApp& app : apps) {
        names.push_back(app.id);
    }
    return names;
}

TEST(ShareOpenWith, OffersOnlyApplicationsThatOpenEverySharedFile)
{
    // fileTypes has one entry per file in the order of the items, and an empty string marks a file
    // whose type is unknown. Texts and links have no entry.
    struct Case {
        const char* name;
        std::vector<ActivityItem> items;
        Strings fileTypes;
        Strings offered;
    };
    // For the text file and the picture, text/plain fits editor, uriEditor and browser, and
    // image/png fits viewer and browser, which leaves browser. The launcher declares both types
    // but takes no arguments, so it drops out. In the case with two schemes, browser declares only
    // https and mailer only mailto, so neither opens both links and nothing is offered. Text alone
    // gives no type to match.
    const Case cases[] = {
        // The first file's type alone would offer the text editors too.
        {"a text file and a picture", mixedItems(), {"text/plain", "image/png"}, {"browser.desktop"}},
        {"text files", {ActivityItemURL{"file:///a.txt"}, ActivityItemURL{"file:///b.txt"}},
         {"text/plain", "text/plain"},
         {"editor.desktop", "uri-editor.desktop", "browser.desktop"}},
        {"a file of a type nobody opens", {ActivityItemURL{"file:///a.txt"}, ActivityItemURL{"file:///x.bin"}},
         {"text/plain", "application/x-unknown"},
         {}},
        {"a file whose type is unknown", {ActivityItemURL{"file:///a.txt"}}, {""}, {}},
        // With no file, the links decide.
        {"links only", {ActivityItemURL{"https://example.com/"}}, {}, {"browser.desktop"}},
        {"links of two schemes", {ActivityItemURL{"https://a.example/"}, ActivityItemURL{"mailto:x@example.com"}},
         {},
         {}},
        {"text only", {ActivityItemText{"hello"}}, {}, {}},
    };
    for (const Case& c : cases) {
        const ShareOpenWith openWith(ShareContent::from(c.items, std::nullopt), c.fileTypes);
        EXPECT_EQ(ids(openWith.offered(everyApp)), c.offered) << c.name;
    }
}

TEST(ShareOpenWith, HandsAnApplicationOnlyWhatItTakes)
{
    const std::vector<ActivityItem> textAndLink{ActivityItemText{"look"}, ActivityItemURL{"https://example.com/"},
                                                ActivityItemURL{"file:///tmp/notes.txt"},
                                                ActivityItemURL{"mailto:x@example.com"}};
    struct Case {
        const char* name;
        std::vector<ActivityItem> items;
        Strings fileTypes;
        OpenWithApp app;
        OpenWithHandOver handOver;
    };
    // A hand-over holds file paths first and links second; the text "look" appears in none of
    // them. Files are listed as paths even for uriEditor, which takes only URIs. A link needs two
    // things: the application declares its scheme and takes URIs. So browser gets the https link
    // but not the mailto one, and paths.desktop, which declares https but takes only paths, gets
    // the file alone.
    const Case cases[] = {
        {"declares https: gets the files and the web link", mixedItems(), {"text/plain", "image/png"}, browser,
         {{"/tmp/notes.txt", "/tmp/photo.png"}, {"https://example.com/"}}},
        {"takes files, declares no scheme: the file alone", textAndLink, {"text/plain"}, editor,
         {{"/tmp/notes.txt"}, {}}},
        {"takes URIs, declares no scheme: the file alone", textAndLink, {"text/plain"}, uriEditor,
         {{"/tmp/notes.txt"}, {}}},
        {"only the links whose scheme it declares", textAndLink, {"text/plain"}, browser,
         {{"/tmp/notes.txt"}, {"https://example.com/"}}},
        {"links only", {ActivityItemURL{"https://example.com/"}}, {}, browser, {{}, {"https://example.com/"}}},
        // An application that was not offered is handed nothing.
        {"does not fit", mixedItems(), {"text/plain", "image/png"}, editor, {}},
        {"declares a scheme, takes no URIs", {ActivityItemURL{"file:///tmp/notes.txt"},
                                              ActivityItemURL{"https://example.com/"}},
         {"text/plain"}, OpenWithApp{"paths.desktop", true, false, {"text/plain", "x-scheme-handler/https"}},
         {{"/tmp/notes.txt"}, {}}},
    };
    for (const Case& c : cases) {
        const ShareOpenWith openWith(ShareContent::from(c.items, std::nullopt), c.fileTypes);
        EXPECT_EQ(openWith.handOver(c.app), c.handOver) << c.name;
    }
}

TEST(ShareOpenWith, AsksTheSystemAboutEachFileAndLinkTypeOnce)
{
    // Five items come down to three types. The two text files share one, and HTTPS and https count
    // as the same scheme because the scheme is lowercased. File types are listed before link
    // types, although a link comes first here.
    const std::vector<ActivityItem> items{ActivityItemURL{"HTTPS://a.example/"}, ActivityItemURL{"file:///a.txt"},
                                          ActivityItemURL{"https://b.example/"}, ActivityItemURL{"file:///b.txt"},
                                          ActivityItemURL{"mailto:x@example.com"}};
    const ShareOpenWith openWith(ShareContent::from(items, std::nullopt), {"text/plain", "text/plain"});
    EXPECT_EQ(openWith.queriedTypes(),
              (Strings{"text/plain", "x-scheme-handler/https", "x-scheme-handler/mailto"}));
}

}  // namespace
}  // namespace vek
