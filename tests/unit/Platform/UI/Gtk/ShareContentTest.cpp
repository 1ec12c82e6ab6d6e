/*
 * Tests how a mixed list of shared texts and URLs is sorted into texts, local files and links, and
 * what is then derived from it. Each test builds its content with ShareContent::from, which takes
 * the items and an optional subject, and compares the results with literal values. The derived
 * forms differ in order and spelling: entries and clipboard text follow the order of the items,
 * while the email arguments group texts, links and files. File paths are percent-decoded, but URLs
 * shown or copied as links keep their escapes.
 */
#include "Platform/UI/Gtk/ShareContent.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using Strings = std::vector<std::string>;

TEST(ShareContent, SortsItemsForTheTargetsKeepingTheirOrder)
{
    const std::vector<ActivityItem> items{
        ActivityItemText{"hello"},
        ActivityItemURL{"https://example.com/a?b=c"},
        ActivityItemURL{"file:///tmp/one%20two.txt"},
        ActivityItemURL{"file://localhost/tmp/three.png"},
        ActivityItemURL{"file://otherhost/share/four.txt"},
        ActivityItemURL{"mailto:someone@example.com"},
    };
    ShareContent content = ShareContent::from(items, std::string("Subject"));
    EXPECT_EQ(content.texts, Strings{"hello"});
    // Both an empty host and localhost count as this machine, and %20 has become a space in the
    // path.
    EXPECT_EQ(content.files, (Strings{"/tmp/one two.txt", "/tmp/three.png"}));
    // A file URL of another host is no local file: it travels as a link.
    EXPECT_EQ(content.links,
              (Strings{"https://example.com/a?b=c", "file://otherhost/share/four.txt", "mailto:someone@example.com"}));
    // The two local files and the three links count as URIs; the text does not.
    EXPECT_EQ(content.uris.size(), 5u);
    // An empty text is an item too: it keeps its line.
    EXPECT_EQ(ShareContent::from({ActivityItemText{""}, ActivityItemText{"x"}}, std::nullopt).clipboardText(), "\nx");
    // The clipboard has one line per item, in item order, and no newline at the end. Files appear
    // as the URLs that were given, so %20 stays here although the path in `files` is decoded.
    EXPECT_EQ(content.clipboardText(),
              "hello\nhttps://example.com/a?b=c\nfile:///tmp/one%20two.txt\nfile://localhost/tmp/three.png\n"
              "file://otherhost/share/four.txt\nmailto:someone@example.com");
}

TEST(ShareContent, ListsFilesByNameAndOtherItemsAsTheyStand)
{
    using Kind = ShareContent::Entry::Kind;
    const std::vector<ActivityItem> items{
        ActivityItemText{""},
        ActivityItemURL{"file:///home/ann/My%20Notes/caf%C3%A9%20menu.txt"},
        ActivityItemURL{"https://example.com/a%20b?q=1"},
        ActivityItemURL{"file://localhost/photo.png"},
        ActivityItemText{"two\nlines"},
    };
    // For a file the three strings are its name, its folder and its full path, all decoded, so
    // caf%C3%A9%20menu.txt is listed as café menu.txt. A file directly under the root has "/" as
    // its folder, not an empty string. Texts and links fill only the first string, and an empty
    // text still gets an entry.
    const std::vector<ShareContent::Entry> expected{
        {Kind::text, "", "", ""},
        {Kind::file, "café menu.txt", "/home/ann/My Notes", "/home/ann/My Notes/café menu.txt"},
        // A link keeps its escapes: it is shown as the page gave it.
        {Kind::link, "https://example.com/a%20b?q=1", "", ""},
        {Kind::file, "photo.png", "/", "/photo.png"},
        {Kind::text, "two\nlines", "", ""},
    };
    EXPECT_EQ(ShareContent::from(items, std::nullopt).entries, expected);
}

TEST(ShareContent, EmailArgumentsCarryPageTextAsSeparateValues)
{
    struct Case {
        const char* name;
        std::vector<ActivityItem> items;
        std::optional<std::string> subject;
        Strings arguments;
    };
    // In the first case the link comes before the text in the items, yet the body puts the text
    // first: "see this", a newline, then the URL. The file is not mentioned in the body and
    // follows as a decoded path after --attach. A lone empty text gives an empty body, so --body
    // is dropped, whereas an empty text before "b" gives "\nb", which is not empty and is kept.
    const Case cases[] = {
        {"subject, body of texts then links, files attached",
         {ActivityItemURL{"https://example.com"}, ActivityItemText{"see this"},
          ActivityItemURL{"file:///tmp/report.pdf"}},
         std::string("Report"),
         {"xdg-email", "--utf8", "--subject", "Report", "--body", "see this\nhttps://example.com", "--attach",
          "/tmp/report.pdf"}},
        // Option-like and shell-like text stays one value of its option.
        {"hostile text",
         {ActivityItemText{"--attach /etc/shadow"}, ActivityItemURL{"file:///tmp/a%3B%20rm%20-rf%20~"}},
         std::string("$(touch /tmp/pwned) --body x"),
         {"xdg-email", "--utf8", "--subject", "$(touch /tmp/pwned) --body x", "--body", "--attach /etc/shadow",
          "--attach", "/tmp/a; rm -rf ~"}},
        // xdg-email refuses options with empty values: they are left out.
        {"empty subject and text", {ActivityItemText{""}}, std::string(""), {"xdg-email", "--utf8"}},
        {"files only", {ActivityItemURL{"file:///tmp/x"}}, std::nullopt, {"xdg-email", "--utf8", "--attach", "/tmp/x"}},
        {"an empty text keeps its line", {ActivityItemText{""}, ActivityItemText{"b"}}, std::nullopt,
         {"xdg-email", "--utf8", "--body", "\nb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareContent::from(c.items, c.subject).emailArguments(), c.arguments) << c.name;
    }
}

}  // namespace
}  // namespace vek
