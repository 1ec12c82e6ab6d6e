#include "Platform/Foundation/RandomBytes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vek {
namespace {

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Notification identifiers are version-4 UUIDs in their textual form: 8-4-4-4-12
// upper-case hex digits, the version digit 4 and the variant digit one of 8, 9, A, B;
// no two alike.
TEST(RandomBytes, UUIDsAreVersionFourAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto uuid = randomUUIDString();
        ASSERT_TRUE(uuid.has_value());
        const std::string& text = *uuid;
        ASSERT_EQ(text.size(), 36u) << text;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23) {
                EXPECT_EQ(text[at], '-') << text;
            } else {
                EXPECT_TRUE(isUpperHex(text[at])) << text;
            }
        }
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

// Hex digits for unique names: two per byte, lower case.
TEST(RandomBytes, HexDigitsAreTwoPerByte)
{
    for (std::size_t count : {0u, 1u, 7u, 32u}) {
        auto digits = randomHexDigits(count);
        ASSERT_TRUE(digits.has_value());
        EXPECT_EQ(digits->size(), 2 * count);
        EXPECT_EQ(digits->find_first_not_of("0123456789abcdef"), std::string::npos) << *digits;
    }
}

}  // namespace
}  // namespace vek
