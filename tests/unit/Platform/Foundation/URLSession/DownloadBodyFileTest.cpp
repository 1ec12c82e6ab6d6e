#include "Platform/Foundation/URLSession/DownloadBodyFile.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vek {
namespace {

namespace fs = std::filesystem;

class DownloadBodyFileTest : public ::testing::Test {
protected:
    void put(const std::string& name) const { std::ofstream(folder_ / name) << "partial body"; }

    test::TemporaryDirectory temporary_;
    fs::path folder_ = temporary_.path();
};

TEST_F(DownloadBodyFileTest, SweepRemovesOnlyAbandonedFilesOfItsOwnName)
{
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"vekdownload-aB3xY9", true},
        {"vekdownload-000000", true},
        {"vekdownload-aB3xY", false},
        {"vekdownload-aB3xY9z", false},
        {"vekdownload-aB3.Y9", false},
        {"vekdownload-aB3xY9.bin", false},
        {"Vekdownload-aB3xY9", false},
        {"report.pdf", false},
    };
    for (const auto& c : cases) {
        put(c.name);
    }
    // Not regular files: a link (whose target must stay too) and a folder.
    fs::create_directory(folder_ / "outside");
    put("outside/target.bin");
    fs::create_symlink(folder_ / "outside" / "target.bin", folder_ / "vekdownload-Link00");
    fs::create_directory(folder_ / "vekdownload-Dir000");

    removeAbandonedDownloadFiles(folder_.string());

    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "vekdownload-Link00"));
    EXPECT_TRUE(fs::exists(folder_ / "outside" / "target.bin"));
    EXPECT_TRUE(fs::is_directory(folder_ / "vekdownload-Dir000"));
}

TEST_F(DownloadBodyFileTest, FilesOfLiveDownloadsSurviveASweep)
{
    // One of this process, and one held the way another process's download holds it:
    // flock on a descriptor of its own.
    auto created = DownloadBodyFile::create(folder_.string());
    ASSERT_TRUE(created.has_value());
    std::optional<DownloadBodyFile> live(std::move(*created));
    const std::string name = fs::path(live->path()).filename();
    EXPECT_TRUE(isDownloadBodyFileName(name)) << name;
    put("vekdownload-Other0");
    const int other = ::open((folder_ / "vekdownload-Other0").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    removeAbandonedDownloadFiles(folder_.string());
    EXPECT_TRUE(fs::exists(live->path()));
    EXPECT_TRUE(fs::exists(folder_ / "vekdownload-Other0"));

    // Once they end, what they left is abandoned.
    ::close(other);
    removeAbandonedDownloadFiles(folder_.string());
    EXPECT_FALSE(fs::exists(folder_ / "vekdownload-Other0"));
    const std::string path = live->path();
    live.reset();
    EXPECT_FALSE(fs::exists(path)) << "a body file is removed with its owner";
}

TEST_F(DownloadBodyFileTest, IsPrivateWhileWrittenAndTakesTheModeOfANewFileWhenDone)
{
    const mode_t saved = ::umask(027);
    auto file = DownloadBodyFile::create((folder_ / "made").string());
    ASSERT_TRUE(file.has_value()) << "the missing folder is made";
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::fstat(file->fd(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(file->finishWriting().has_value());
    ASSERT_EQ(::stat(file->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ::umask(saved);
}

// Pieces of several sizes, as a download's buffers come: blocks are reserved
// ahead of them, and what is reserved past the end goes back when done. Past
// 64 MiB, writes that count as slow warm the file's pages ahead; the text
// written is the same either way.
TEST_F(DownloadBodyFileTest, WritesInPiecesAndKeepsNoBlocksPastItsEnd)
{
    struct Case {
        const char* name;
        double slowWrites;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"small", DownloadBodyFile::slowWritesBytesPerSecond, {1, 4095, 100000, 1uz << 20, 3uz << 20, 12345}},
        // Every write counts as slow: warming starts after the first 64 MiB.
        {"warmed", 1e30, {1, 4095, 100000, 1uz << 20, 3uz << 20, 30uz << 20, 40uz << 20, 1uz << 20, 40uz << 20, 12345}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = DownloadBodyFile::create(folder_.string(), c.slowWrites);
        ASSERT_TRUE(file.has_value());
        // The letters a to z over and over, each piece going on from the one before.
        const std::size_t largest = *std::max_element(c.pieces.begin(), c.pieces.end());
        std::string letters;
        while (letters.size() < largest + 26) {
            letters += "abcdefghijklmnopqrstuvwxyz";
        }
        std::string expected;
        for (std::size_t size : c.pieces) {
            const std::string_view piece = std::string_view(letters).substr(expected.size() % 26, size);
            ASSERT_TRUE(file->write(piece).has_value());
            expected += piece;
        }
        ASSERT_TRUE(file->finishWriting().has_value());
        std::ifstream in(file->path(), std::ios::binary);
        std::string contents(fs::file_size(file->path()), '\0');
        in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
        EXPECT_EQ(contents.size(), expected.size());
        EXPECT_TRUE(contents == expected);
        struct stat info {};
        ASSERT_EQ(::stat(file->path().c_str(), &info), 0);
        EXPECT_EQ(static_cast<std::size_t>(info.st_size), expected.size());
        // Whole blocks of the file system, and those of its extent tree when the
        // file is large, no more.
        const auto blocks = static_cast<std::size_t>(info.st_blocks) * 512;
        const std::size_t tree = expected.size() > (std::size_t{1} << 20) ? std::size_t{64} << 10 : 0;
        EXPECT_LE(blocks, expected.size() + static_cast<std::size_t>(info.st_blksize) + tree) << blocks;
    }
}

}  // namespace
}  // namespace vek
