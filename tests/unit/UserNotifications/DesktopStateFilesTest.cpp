#include "Platform/UserNotifications/Desktop/NotificationAuthorizationStore.h"

#include "tests/unit/Foundation/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vek {
namespace {

using testing::TemporaryDirectory;

// The permission answer reads back as saved, the later answer replacing the earlier,
// and the folder holds the file alone afterwards.
TEST(NotificationAuthorizationStore, AnswersReadBackAndLeaveNothingBeside)
{
    TemporaryDirectory dir;
    NotificationAuthorizationStore store(NotificationAuthorizationStore::fileIn(dir.path()));
    EXPECT_EQ(store.load(), UNAuthorizationStatus::notDetermined);
    for (auto status : {UNAuthorizationStatus::authorized, UNAuthorizationStatus::denied}) {
        ASSERT_TRUE(store.save(status));
        EXPECT_EQ(store.load(), status);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "VekShell")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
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
    EXPECT_EQ(testing::contentsOf(file.string()), "authorized\n");
}

}  // namespace
}  // namespace vek
