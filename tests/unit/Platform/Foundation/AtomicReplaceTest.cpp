#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/WriteFileAtomically.h"
#include "tests/unit/Support/FileChecks.h"
#include "tests/unit/Support/SmallFileSystem.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using test::modeOf;
using test::namesIn;

class AtomicReplace : public ::testing::Test {
protected:
    test::TemporaryDirectory dir;
    FileManager manager{SandboxLayout{"app", dir / "root"}};
};

TEST_F(AtomicReplace, KeepsTheModeOfTheFileItReplacesAndGivesANewOneTheUsualMode)
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Case {
        const char* name;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    for (const Case& c : {
             Case{"new.txt", std::nullopt, static_cast<mode_t>(0666 & ~mask)},
             Case{"private.txt", 0600, 0600},
             Case{"shared.txt", 0664, 0664},
             Case{"script.sh", 0750, 0750},
         }) {
        std::string path = dir / c.name;
        if (c.existing) {
            dir.write(c.name, "old contents");
            ::chmod(path.c_str(), *c.existing);
        }
        ASSERT_TRUE(manager.writeData(bytesOf("new"), URL::fileURL(path))) << c.name;
        EXPECT_EQ(test::contentsOf(path), "new") << c.name;
        EXPECT_EQ(modeOf(path), c.expected) << c.name;
    }
    // Nothing is left beside the files.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"new.txt", "private.txt", "shared.txt", "script.sh"}));
}

TEST_F(AtomicReplace, APlainPathIsWrittenThroughALinkAtItsEnd)
{
    dir.write("target.txt", "old");
    dir.link("link.txt", "target.txt");
    ASSERT_TRUE(manager.writeData(bytesOf("new"), URL::fileURL(dir / "link.txt")));
    EXPECT_EQ(test::contentsOf(dir / "target.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
}

TEST_F(AtomicReplace, AFailedWriterLeavesTheOldFileAndNoTemporary)
{
    dir.write("a.txt", "old");
    auto failed = replaceFileAtomically(AT_FDCWD, dir / "a.txt", [](int fd) -> std::expected<void, int> {
        (void)::write(fd, "partial", 7);
        return std::unexpected(EIO);
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), EIO);
    EXPECT_EQ(test::contentsOf(dir / "a.txt"), "old");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.txt"}));
}

// A given mode is the file's exactly, whatever the umask and the mode of the file it
// replaces; a mode for a new file is exactly that one's, and a file it replaces keeps
// its own; with the existing file kept, a file already at the name stays as it was
// and the write answers EEXIST, leaving nothing beside it.
TEST_F(AtomicReplace, AGivenModeAndAKeptExistingFile)
{
    const mode_t mask = ::umask(077);
    struct Case {
        const char* name;
        std::optional<mode_t> existing;  // a file already there, with this mode
        NewFileOptions options;
        std::string contents;  // what the name holds afterwards
        mode_t mode;
        int error;  // 0: written
    };
    for (const Case& c : {
             Case{"new-0644", std::nullopt, {0644, ExistingFile::replace}, "new", 0644, 0},
             Case{"over-0640", 0640, {0600, ExistingFile::replace}, "new", 0600, 0},
             Case{"kept-new", std::nullopt, {0600, ExistingFile::keep}, "new", 0600, 0},
             Case{"kept-old", 0640, {0600, ExistingFile::keep}, "old", 0640, EEXIST},
             Case{"new-file-0640", std::nullopt, {std::nullopt, ExistingFile::replace, 0640}, "new", 0640, 0},
             Case{"new-file-over-0644", 0644, {std::nullopt, ExistingFile::replace, 0600}, "new", 0644, 0},
             Case{"new-file-kept-old", 0644, {std::nullopt, ExistingFile::keep, 0600}, "old", 0644, EEXIST},
         }) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        if (c.existing) {
            dir.write(c.name, "old");
            ::chmod(path.c_str(), *c.existing);
        }
        auto written = writeFileAtomically(AT_FDCWD, path, bytesOf("new"), FinalLinkPolicy::replace, c.options);
        EXPECT_EQ(written ? 0 : written.error(), c.error);
        EXPECT_EQ(test::contentsOf(path), c.contents);
        EXPECT_EQ(modeOf(path), c.mode);
    }
    ::umask(mask);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"new-0644", "over-0640", "kept-new", "kept-old",
                                                          "new-file-0640", "new-file-over-0644", "new-file-kept-old"}));
}

// While its contents are written the file is open to no more than it ends with,
// under a umask that would let a made file be read by others.
TEST_F(AtomicReplace, TheContentsAreNeverOpenToMoreThanTheFileEndsWith)
{
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        std::optional<mode_t> existing;
        NewFileOptions options;
        mode_t mode;  // the file's afterwards, and the temporary file's while written
    };
    for (const Case& c : {
             Case{"usual", std::nullopt, {}, 0644},
             Case{"given", 0644, {0600, ExistingFile::replace}, 0600},
             Case{"replaced-0600", 0600, {}, 0600},
             Case{"replaced-0640", 0640, {}, 0640},
             Case{"new-file-0600", std::nullopt, {std::nullopt, ExistingFile::replace, 0600}, 0600},
         }) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        if (c.existing) {
            dir.write(c.name, "old");
            ::chmod(path.c_str(), *c.existing);
        }
        mode_t whileWritten = 07777;
        auto written = replaceFileAtomically(
            AT_FDCWD, path,
            [&](int fd) -> std::expected<void, int> {
                struct stat info {};
                if (::fstat(fd, &info) != 0) {
                    return std::unexpected(errno);
                }
                whileWritten = info.st_mode & 07777;
                return {};
            },
            FinalLinkPolicy::replace, c.options);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(whileWritten, c.mode);
        EXPECT_EQ(modeOf(path), c.mode);
    }
    ::umask(mask);
}

// On a full disk every way of replacing or extending a file fails with the cause named
// and leaves the file it would have replaced as it was.
class FullDisk : public AtomicReplace {
protected:
    std::string small = dir.makeDirectory("small");
    std::string big = std::string(512 * 1024, 'n');
    const std::string old = std::string(48 * 1024, 'o');

    void SetUp() override
    {
        disk_.emplace(small, 256 * 1024);
        if (!disk_->isMounted()) {
            GTEST_SKIP() << disk_->reason();
        }
        dir.write("small/target.txt", old);
    }
    void TearDown() override { disk_.reset(); }

    void expectOldFileWhole(const std::expected<void, Error>& result, const char* what)
    {
        ASSERT_FALSE(result.has_value()) << what;
        EXPECT_EQ(result.error().code(), ENOSPC) << what;
        EXPECT_NE(result.error().localizedDescription().find("No space left on device"), std::string::npos)
            << what << ": " << result.error().localizedDescription();
        EXPECT_EQ(test::contentsOf(small + "/target.txt"), old) << what;
        EXPECT_EQ(namesIn(small), (std::set<std::string>{"target.txt"})) << what;
    }

private:
    std::optional<test::SmallFileSystem> disk_;
};

TEST_F(FullDisk, OldFilesStayWhole)
{
    const URL target = URL::fileURL(small + "/target.txt");
    const URL confinedTarget = target.confinedTo(small);
    const std::string source = dir.write("big.txt", big);

    expectOldFileWhole(manager.writeData(bytesOf(big), target), "write");
    expectOldFileWhole(manager.writeData(bytesOf(big), confinedTarget), "confined write");
    expectOldFileWhole(manager.appendData(bytesOf(big), target), "append");
    expectOldFileWhole(manager.appendData(bytesOf(big), confinedTarget), "confined append");
    expectOldFileWhole(manager.copyItemReplacingFile(URL::fileURL(source), target), "copy");
    // Across file systems a move is a copy: the source stays when it fails.
    expectOldFileWhole(manager.moveItemReplacingFile(URL::fileURL(source), target), "move");
    EXPECT_EQ(test::contentsOf(source), big);
}

}  // namespace
}  // namespace vek
