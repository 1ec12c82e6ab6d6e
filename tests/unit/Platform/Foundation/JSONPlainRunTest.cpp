#include "Platform/Foundation/JSONPlainRun.h"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

// Byte by byte: the run plainRun must find, wherever its end falls in a block
// of 64 or in a lane of 16, or in the short tail after the last whole lane.
std::size_t plainRunByBytes(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    while (i < text.size() && json::plainBytes[static_cast<unsigned char>(text[i])]) {
        ++i;
    }
    return i - at;
}

TEST(JSONPlainRun, EndsWhereTheFirstSpecialByteStands)
{
    const char specials[] = {'"', '\\', '\x00', '\x1f', '\x7f', '\x80', '\xff'};
    for (std::size_t length = 0; length <= 150; ++length) {
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            if (at > length) {
                continue;
            }
            const std::string plain(length, 'a');
            ASSERT_EQ(json::plainRun(plain, at), length - at) << length << " from " << at;
            for (std::size_t place = at; place < length; ++place) {
                for (char special : specials) {
                    std::string text = plain;
                    text[place] = special;
                    // A second special byte later must not be taken for the first.
                    if (place + 3 < length) {
                        text[place + 3] = '"';
                    }
                    ASSERT_EQ(json::plainRun(text, at), plainRunByBytes(text, at))
                        << length << " from " << at << ", byte " << int(special) << " at " << place;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vek
