#include "Platform/UserNotifications/Desktop/LocalPushProvider.h"
#include "Platform/UserNotifications/Desktop/NotificationAuthorizationStore.h"

#include "tests/unit/Support/FileChecks.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace vek {
namespace {

using test::modeOf;
using test::namesIn;
using test::TemporaryDirectory;

// The device token is made once, private to the user, and read back unchanged; what is
// at its name and is no token (too short, a link) gives way to a fresh one.
TEST(DeviceToken, MadeOnceForTheUserAloneAndReplacingWhatIsNoToken)
{
    const struct {
        const char* what;
        const char* shortFile;  // contents of a file already at the name
        bool link;              // a link already at the name
    } cases[] = {
        {"nothing there", nullptr, false},
        {"a file too short", "abc", false},
        {"a link to a token-sized file", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory dir;
        const std::string file = dir / "VekShell/PushDeviceToken";
        const std::string elsewhere = dir.write("elsewhere", std::string(32, 'x'));
        dir.makeDirectory("VekShell");
        if (c.shortFile != nullptr) {
            dir.write("VekShell/PushDeviceToken", c.shortFile);
            ::chmod(file.c_str(), 0644);
        }
        if (c.link) {
            dir.link("VekShell/PushDeviceToken", elsewhere);
        }
        auto token = loadOrCreateDeviceToken(file);
        ASSERT_TRUE(token.has_value()) << token.error().localizedDescription();
        EXPECT_EQ(token->size(), 32u);
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(modeOf(file), 0600);
        EXPECT_EQ(test::contentsOf(elsewhere), std::string(32, 'x'));
        EXPECT_EQ(namesIn(dir / "VekShell"), std::set<std::string>{"PushDeviceToken"});
        auto again = loadOrCreateDeviceToken(file);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *token);
    }
}

// The permission answer reads back as saved, the later answer replacing the earlier,
// and the folder holds the file alone afterwards.
TEST(NotificationAuthorizationStore, AnswersReadBackAndLeaveNothingBeside)
{
    TemporaryDirectory dir;
    const auto file = NotificationAuthorizationStore::fileIn(dir.path());
    NotificationAuthorizationStore store(file);
    EXPECT_EQ(store.load(), UNAuthorizationStatus::notDetermined);
    for (auto status : {UNAuthorizationStatus::authorized, UNAuthorizationStatus::denied}) {
        ASSERT_TRUE(store.save(status));
        EXPECT_EQ(store.load(), status);
    }
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{file.filename().string()});
}

// Each save writes a temporary file of its own: whatever another process left at a
// name beside the file does not stop it.
TEST(NotificationAuthorizationStore, SavesPastWhatOthersLeftBeside)
{
    TemporaryDirectory dir;
    const auto file = NotificationAuthorizationStore::fileIn(dir.path());
    dir.makeDirectory("VekShell/" + file.filename().string() + ".new");
    NotificationAuthorizationStore store(file);
    ASSERT_TRUE(store.save(UNAuthorizationStatus::authorized));
    EXPECT_EQ(test::contentsOf(file.string()), "authorized\n");
}

}  // namespace
}  // namespace vek
