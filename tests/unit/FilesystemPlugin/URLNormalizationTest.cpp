#include "FilesystemPlugin/LegacyFilesystemImplementation.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(DownloadURLNormalization, EncodesOnlyStringsWithoutEscapes)
{
    struct Case {
        std::string given;
        std::string requested;
    };
    const Case cases[] = {
        {"http://h/a b.txt", "http://h/a%20b.txt"},
        {"http://h/a%20b.txt", "http://h/a%20b.txt"},
        {"http://h/a%20b c", "http://h/a%20b c"},  // holds escapes: left alone
        {"http://h/100%", "http://h/100%"},        // an escape that does not decode
        {"http://h/%zz x", "http://h/%zz x"},
        {"http://h/%ff", "http://h/%ff"},  // decodes to bytes that are not UTF-8
        {"http://h/p?a=1&b=c,d;e", "http://h/p?a=1&b=c,d;e"},
        {"http://user@h:8080/~x/(y)*!$'+", "http://user@h:8080/~x/(y)*!$'+"},
        {"http://h/é", "http://h/%C3%A9"},
        {"http://h/a#frag", "http://h/a%23frag"},
        {"http://h/[x]{y}|\"<>^`\\", "http://h/%5Bx%5D%7By%7D%7C%22%3C%3E%5E%60%5C"},
        // Not UTF-8: nothing to decode or encode; the request builder refuses it.
        {"http://h/\xff", "http://h/\xff"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto normalized = LegacyFilesystemImplementation::normalizeURLString(c.given);
        ASSERT_TRUE(normalized.has_value()) << c.given;
        EXPECT_EQ(*normalized, c.requested) << c.given;
    }
}

}  // namespace
}  // namespace vek
