#include "Platform/UserNotifications/Desktop/PushTokenFile.h"

#include "tests/unit/Support/FileChecks.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vek {
namespace {

using test::modeOf;
using test::namesIn;
using test::TemporaryDirectory;

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The fixture's token format: a file of exactly four bytes.
std::optional<Data> readFourBytes(const std::filesystem::path& file)
{
    const std::string contents = test::contentsOf(file.string());
    if (contents.size() != 4 || contents == "<missing>") {
        return std::nullopt;
    }
    const auto bytes = bytesOf(contents);
    return Data(bytes.begin(), bytes.end());
}

std::string textOf(const Data& data)
{
    return {data.begin(), data.end()};
}

// A token already there is answered and left as it is; ours is stored, private
// to the user, where there is nothing or what is there holds no token.
TEST(PushTokenFile, KeepsATokenThereAndReplacesWhatIsNone)
{
    const struct {
        const char* what;
        std::optional<std::string> before;  // the file at the name beforehand
        std::optional<std::string> answer;  // another's token answered; none when ours is stored
        std::string after;
        mode_t mode;
    } cases[] = {
        {"nothing there", std::nullopt, std::nullopt, "ours", 0600},
        {"another's token", "them", "them", "them", 0644},
        {"a file too short", "abc", std::nullopt, "ours", 0600},
        {"an empty file", "", std::nullopt, "ours", 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryDirectory dir;
        const std::string file = dir / "token";
        if (c.before) {
            dir.write("token", *c.before);
            ::chmod(file.c_str(), 0644);
        }
        auto kept = keepFirstPushToken(file, bytesOf("ours"), readFourBytes);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        EXPECT_EQ(kept->has_value(), c.answer.has_value());
        if (*kept && c.answer) {
            EXPECT_EQ(textOf(**kept), *c.answer);
        }
        EXPECT_EQ(test::contentsOf(file), c.after);
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"token"});
    }
}

TEST(PushTokenFile, AnswersErrnoWhenItCannotStore)
{
    const TemporaryDirectory dir;
    auto kept = keepFirstPushToken(dir / "missing/token", bytesOf("ours"), readFourBytes);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), ENOENT);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{});
}

// Several shells starting at once, each with a token of its own, agree on one:
// the first one stored stays.
TEST(PushTokenFile, ShellsStartingTogetherAgreeOnOneToken)
{
    const TemporaryDirectory dir;
    const std::string file = dir / "token";
    std::vector<std::string> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&answer = answers[i], &file, i] {
            const std::string ours = "tok" + std::to_string(i);
            auto kept = keepFirstPushToken(file, bytesOf(ours), readFourBytes);
            answer = !kept ? "failed: " + std::to_string(kept.error()) : *kept ? textOf(**kept) : ours;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, test::contentsOf(file));
    }
}

}  // namespace
}  // namespace vek
