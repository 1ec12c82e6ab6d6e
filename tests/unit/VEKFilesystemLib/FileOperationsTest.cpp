/*
 * Runs the file service's operations on single items against a real sandbox: reading whole, by
 * range and in pieces, saving, appending, deleting, attributes, renaming, copying and chunked
 * reads. The tests lay out files with the fixture's directory, act through the service, and check
 * the disk with plain streams and stat so that the service does not vouch for itself. Helpers
 * bring the three ways of reading in pieces into one result, so a single table of ranges holds for
 * all of them. Rename and copy likewise share one parameterized suite.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/FoundationError.h"
#include "Platform/Foundation/PosixError.h"
#include "VEKFilesystemLib/URL+Extension.h"
#include "tests/unit/Support/SandboxFixture.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::contentsOf;
using test::SandboxTest;
using test::textOf;

// Reads with this take the bytes as they are; reads with the one below must decode them, and can
// fail on content.
const auto bytes = VEKFILEEncoding::byteBuffer();
const auto utf8 = VEKFILEEncoding::string(VEKFILEStringEncoding::utf8);

class FileOperations : public SandboxTest {};

// One byte range and what it must give. An offset at or below 0 starts at the beginning, and a
// length at or below 0 runs to the end of the file.
struct RangeCase {
    std::int64_t offset;
    std::int64_t length;
    const char* expected;
};

TEST_F(FileOperations, ReadsTheWholeFileOrAByteRange)
{
    dir.write("sandbox/Documents/digits.txt", "0123456789");
    URL url = document("digits.txt");
    // A negative offset is raised to 0 without shortening the length, so -3 with 4 gives "0123",
    // not "0". A range past the end is cut, so 8 with 100 gives "89". Starting at the end or
    // beyond it is an empty success, not an error.
    const RangeCase cases[] = {
        {0, 0, "0123456789"},  {0, -1, "0123456789"}, {-5, -5, "0123456789"}, {5, 0, "56789"},
        {-3, 4, "0123"},       {2, 3, "234"},         {8, 100, "89"},         {10, 2, ""},
        {20, 0, ""},
    };
    for (const auto& c : cases) {
        // The digits are ASCII, so both encodings must give the same text.
        for (const auto& encoding : {bytes, utf8}) {
            SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length) + (encoding.isByteBuffer() ? " bytes" : " utf8"));
            auto read = service.readEntireFile(url, encoding, c.offset, c.length);
            // The message is evaluated only when the check fails, so error() is not called on a
            // successful read.
            ASSERT_TRUE(read) << read.error().localizedDescription();
            EXPECT_EQ(read->encoding(), encoding);
            EXPECT_EQ(textOf(*read), c.expected);
        }
    }
    // Leaving out offset and length reads the whole file.
    EXPECT_EQ(textOf(*service.readEntireFile(url, bytes)), "0123456789");
}

// What readEntireFileInPieces (or readEntireFileInPlacedPieces) hands over: the size it
// expects, then the pieces in file order, placed ones first.
struct Pieces {
    // Stays 0 where the size is not known ahead, so 0 does not prove that nothing will come.
    std::uint64_t expected = 0;
    std::vector<std::string> pieces;
    std::size_t placed = 0;  // how many of them came placed
    std::string joined() const
    {
        std::string all;
        for (const auto& piece : pieces) {
            all += piece;
        }
        return all;
    }
};

// How readInPieces reads: in file order, placing whole pieces, or by positions
// through openRange's reader.
enum class PieceRead { inOrder, placing, ranged };

// What a reader of openRange hands out read a piece at a time from the start, as
// readEntireFileInPieces would: until a read comes back short.
std::expected<Pieces, FileServiceError> readRange(const VEKFILEService& service, const URL& url, std::int64_t offset,
                                                  std::int64_t length, std::size_t pieceSize)
{
    auto reader = service.openRange(url, offset, length);
    if (!reader) {
        return std::unexpected(reader.error());
    }
    Pieces got;
    // An unknown size becomes 0, to match what the other ways of reading report.
    got.expected = (*reader)->expectedSize().value_or(0);
    std::vector<std::uint8_t> buffer(pieceSize);
    // Moves on by whole pieces until a read comes back short. Ten bytes in pieces of 4 are read at
    // 0, 4 and 8, giving 4, 4 and 2. In pieces of 10 the second read gives 0 and ends the loop.
    // The piece size must be above 0, or no read would ever count as short.
    for (std::uint64_t position = 0;; position += pieceSize) {
        auto read = (*reader)->readAt(position, buffer);
        if (!read) {
            return std::unexpected(read.error());
        }
        // A final read of nothing must not add an empty piece, which the tests forbid.
        if (*read > 0) {
            // Only the first bytes belong to this read; after a short one the rest of the buffer
            // still holds the previous piece.
            got.pieces.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
        }
        if (*read < pieceSize) {
            return got;
        }
    }
}

// Reads a range in one of the three ways and returns the same kind of result for each, so callers
// can compare them. Placed pieces are checked here for order, gaps and size, because afterwards
// they look like any others.
std::expected<Pieces, FileServiceError> readInPieces(const VEKFILEService& service, const URL& url, std::int64_t offset,
                                                     std::int64_t length, std::size_t pieceSize,
                                                     PieceRead how = PieceRead::inOrder)
{
    if (how == PieceRead::ranged) {
        return readRange(service, url, offset, length, pieceSize);
    }
    const bool placing = how == PieceRead::placing;
    Pieces got;
    auto expectedSize = [&](std::uint64_t size) { got.expected = size; };
    auto inOrder = [&](std::span<const std::uint8_t> piece) { got.pieces.emplace_back(piece.begin(), piece.end()); };
    if (!placing) {
        auto done = service.readEntireFileInPieces(url, offset, length, pieceSize, expectedSize, inOrder);
        if (!done) {
            return std::unexpected(done.error());
        }
        return got;
    }
    // Placed pieces may arrive from several threads at once, so their callback locks. The in-order
    // callback takes no lock, which rests on ordered pieces starting only after all placing is
    // over.
    std::mutex placedMutex;
    // Sorted by position, since the pieces may arrive in any order.
    std::map<std::uint64_t, std::string> placed;
    bool placedLate = false;
    auto done = service.readEntireFileInPlacedPieces(
        url, offset, length, pieceSize, expectedSize,
        [&](std::uint64_t position, std::span<const std::uint8_t> piece) {
            std::lock_guard lock(placedMutex);
            // Once set it stays set, so a single late piece is enough to fail the check after the
            // read.
            placedLate = placedLate || !got.pieces.empty();
            // The insertion fails when a position is handed over twice.
            EXPECT_TRUE(placed.emplace(position, std::string(piece.begin(), piece.end())).second) << position;
        },
        inOrder);
    if (!done) {
        return std::unexpected(done.error());
    }
    EXPECT_FALSE(placedLate) << "a piece was placed after the ordered ones began";
    std::vector<std::string> all;
    for (auto& [position, piece] : placed) {
        // The map runs in rising order and the vector's size is the index of the current piece, so
        // with pieces of 3 the positions must be 0, 3, 6 and so on.
        EXPECT_EQ(position, all.size() * pieceSize) << "placed pieces leave a gap";
        EXPECT_EQ(piece.size(), pieceSize) << "a placed piece is not whole";
        all.push_back(std::move(piece));
    }
    // Counted before the ordered pieces are added, or it would include them.
    got.placed = all.size();
    // The ordered pieces continue where the placed ones stop, so this puts the whole range in file
    // order.
    all.insert(all.end(), got.pieces.begin(), got.pieces.end());
    got.pieces = std::move(all);
    return got;
}

TEST_F(FileOperations, ReadingInPiecesGivesWhatAWholeReadGives)
{
    dir.write("sandbox/Documents/digits.txt", "0123456789");
    URL url = document("digits.txt");
    const RangeCase cases[] = {
        {0, -1, "0123456789"}, {-5, -5, "0123456789"}, {5, 0, "56789"}, {-3, 4, "0123"},
        {2, 3, "234"},         {8, 100, "89"},         {10, 2, ""},     {20, 0, ""},
    };
    // The library may answer 0 when it cannot tell. The number of placed pieces is then not
    // checked, as on a single core.
    const bool severalCores = std::thread::hardware_concurrency() > 1;
    for (const PieceRead how : {PieceRead::inOrder, PieceRead::placing, PieceRead::ranged}) {
        const bool placing = how == PieceRead::placing;
        for (const auto& c : cases) {
            // The sizes cover single bytes, uneven splits, an exact fit for the ten-byte file and
            // a piece larger than the file.
            for (const std::size_t pieceSize : {1uz, 3uz, 4uz, 10uz, 100uz}) {
                SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length) + " in " +
                             std::to_string(pieceSize) + " as " + std::to_string(static_cast<int>(how)));
                auto read = readInPieces(service, url, c.offset, c.length, pieceSize, how);
                ASSERT_TRUE(read) << read.error().localizedDescription();
                EXPECT_EQ(read->joined(), c.expected);
                // The size announced is that of the range after cutting, so 8 with 100 announces
                // 2, not 100.
                EXPECT_EQ(read->expected, std::string_view(c.expected).size());
                // Every piece but the last must be full. Writing i + 1 on the left avoids the wrap
                // that size() - 1 would give when there are no pieces.
                for (std::size_t i = 0; i + 1 < read->pieces.size(); ++i) {
                    EXPECT_EQ(read->pieces[i].size(), pieceSize) << "piece " << i;
                }
                for (const auto& piece : read->pieces) {
                    EXPECT_FALSE(piece.empty());
                }
                // Two whole pieces or more are shared out among threads.
                if (placing && severalCores && read->expected / pieceSize >= 2) {
                    // Only whole pieces are placed: ten bytes in pieces of 3 give three placed
                    // ones, and the last byte comes in order.
                    EXPECT_EQ(read->placed, read->expected / pieceSize);
                }
            }
        }
        // Files whose size is not known ahead: /proc reports 0 for a file with contents,
        // a device has no size at all.
        auto cmdline = readInPieces(service, URL::fileURL("/proc/self/cmdline"), 0, -1, 4, how);
        ASSERT_TRUE(cmdline) << cmdline.error().localizedDescription();
        EXPECT_EQ(cmdline->joined(), contentsOf("/proc/self/cmdline"));
        // Without this, two empty results would pass as equal.
        EXPECT_FALSE(cmdline->joined().empty());
        EXPECT_EQ(cmdline->expected, 0U);
        // The length is needed, since this device never ends. It must stop the read at ten bytes
        // even though no size is known.
        auto zeros = readInPieces(service, URL::fileURL("/dev/zero"), 0, 10, 4, how);
        ASSERT_TRUE(zeros) << zeros.error().localizedDescription();
        EXPECT_EQ(zeros->pieces,
                  (std::vector<std::string>{std::string(4, '\0'), std::string(4, '\0'), std::string(2, '\0')}));
    }
}

TEST_F(FileOperations, ReadingInPiecesFailsAsAWholeReadFails)
{
    URL missing = document("missing.txt");
    for (const PieceRead how : {PieceRead::inOrder, PieceRead::placing, PieceRead::ranged}) {
        auto read = readInPieces(service, missing, 0, -1, 3, how);
        ASSERT_FALSE(read);
        // The very same error as a whole read gives, whichever way the pieces are read.
        EXPECT_EQ(read.error(), service.readEntireFile(missing, bytes).error());
        // A folder opens, and fails at its first read.
        auto folder = readInPieces(service, document(""), 0, -1, 3, how);
        ASSERT_FALSE(folder);
        ASSERT_NE(folder.error().platformError(), nullptr);
        EXPECT_EQ(folder.error().platformError()->code(), EISDIR);
    }
}

TEST_F(FileOperations, ARangeThatCutsACharacterIsNotText)
{
    // The accented letter takes bytes 1 and 2. The range 0 to 1 therefore ends in its middle and
    // cannot be decoded, while the range 1 to 2 holds it whole. Read as bytes, the cut range is
    // still valid.
    dir.write("sandbox/Documents/accent.txt", "a\xC3\xA9");
    URL url = document("accent.txt");
    auto cut = service.readEntireFile(url, utf8, 0, 2);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), FileServiceError(VEKFILEFileManagerError::cantDecodeData(VEKFILEStringEncoding::utf8)));
    EXPECT_EQ(cut.error().localizedDescription(), "Can't decode data using encoding .utf8.");
    EXPECT_EQ(textOf(*service.readEntireFile(url, bytes, 0, 2)), "a\xC3");
    EXPECT_EQ(textOf(*service.readEntireFile(url, utf8, 1, 2)), "\xC3\xA9");

    // Whole-file reads fail with the platform's error instead.
    auto whole = service.readEntireFile(url, VEKFILEEncoding::string(VEKFILEStringEncoding::ascii));
    ASSERT_FALSE(whole);
    ASSERT_NE(whole.error().platformError(), nullptr);
    EXPECT_EQ(whole.error().platformError()->domain(), foundationErrorDomain);
}

TEST_F(FileOperations, MissingFilesAndDirectoriesFailToRead)
{
    URL missing = document("missing.txt");
    // Whole reads, reads from an offset and reads of a length must all name the missing file in
    // the same way.
    for (auto [offset, length] : {std::pair<std::int64_t, std::int64_t>{0, -1}, {3, 0}, {0, 4}}) {
        auto read = service.readEntireFile(missing, bytes, offset, length);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().localizedDescription(), "Can't find file at path '" + documents("missing.txt") + "'.");
    }
    URL folder = document("");
    for (auto [offset, length] : {std::pair<std::int64_t, std::int64_t>{0, -1}, {0, 4}}) {
        auto read = service.readEntireFile(folder, bytes, offset, length);
        ASSERT_FALSE(read);
        ASSERT_NE(read.error().platformError(), nullptr);
        // A folder does exist, so the answer is the platform's EISDIR and not the missing-file
        // error.
        EXPECT_EQ(read.error().platformError()->code(), EISDIR);
    }
}

TEST_F(FileOperations, SavingNeedsTheParentOrLeaveToMakeIt)
{
    URL deep = document("a/b/c.txt");
    auto refused = service.saveFile(deep, VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "x"), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription(), "Parent folder doesn't exist.");
    // A refused save must not leave the first folders behind.
    EXPECT_FALSE(fs::exists(documents("a")));

    // Longer than the text saved next, so that leftovers of the old contents would show.
    ASSERT_TRUE(service.saveFile(deep, VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "first"), true));
    EXPECT_EQ(contentsOf(documents("a/b/c.txt")), "first");
    // Replaced in place, nothing of the longer old contents left.
    ASSERT_TRUE(service.saveFile(deep, VEKFILEEncodingValueMapper::byteBuffer(Data{'o', 'k'}), false));
    EXPECT_EQ(contentsOf(documents("a/b/c.txt")), "ok");

    // A name without extension resolves to a folder URL, and is still written as a file.
    ASSERT_TRUE(service.saveFile(document("NOTES"), VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::ascii, "n"), false));
    EXPECT_EQ(contentsOf(documents("NOTES")), "n");
}

TEST_F(FileOperations, AppendingAddsAtTheEndOrCreatesTheFile)
{
    URL url = document("log/app.log");
    // Appending follows the same rule as saving: without leave to create folders, a missing parent
    // is an error.
    auto refused = service.appendData(VEKFILEEncodingValueMapper::byteBuffer(Data{'x'}), url, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription(), "Parent folder doesn't exist.");

    // With leave, both the folder and the file are made, and the text becomes the file's whole
    // contents.
    ASSERT_TRUE(service.appendData(VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "one"), url, true));
    // The inode numbers before and after tell writing into the file apart from putting a new file
    // in its place, which the contents alone would not show.
    struct stat before {};
    ::stat(documents("log/app.log").c_str(), &before);
    ASSERT_TRUE(service.appendData(VEKFILEEncodingValueMapper::byteBuffer(Data{',', 't', 'w', 'o'}), url, false));
    struct stat after {};
    ::stat(documents("log/app.log").c_str(), &after);
    EXPECT_EQ(contentsOf(documents("log/app.log")), "one,two");
    EXPECT_EQ(before.st_ino, after.st_ino);  // the same file, grown

    auto notASCII = service.appendData(VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::ascii, "caf\xC3\xA9"), url, false);
    ASSERT_FALSE(notASCII);
    EXPECT_EQ(notASCII.error().localizedDescription(), "Can't decode data using encoding .ascii.");
    // The text is converted before anything is written, so a failed append leaves no part of it,
    // not even the letters that are ASCII.
    EXPECT_EQ(contentsOf(documents("log/app.log")), "one,two");
}

// Appended text must not bring a byte order mark of its own, or the joined text would contain an
// extra character in the middle. The emoji checks a character that takes two UTF-16 units. The
// last read starts at byte 2, past the mark, and its four bytes are "h" and the accented letter at
// two bytes each.
TEST_F(FileOperations, UTF16TextSavedAndAppendedReadsBackAsOneText)
{
    const auto utf16 = VEKFILEStringEncoding::utf16;
    URL url = document("wide.txt");
    ASSERT_TRUE(service.saveFile(url, VEKFILEEncodingValueMapper::string(utf16, "h\xC3\xA9llo "), false));
    ASSERT_TRUE(service.appendData(VEKFILEEncodingValueMapper::string(utf16, "w\xC3\xB6rld \xF0\x9F\x98\x80"), url, false));
    auto read = service.readEntireFile(url, VEKFILEEncoding::string(utf16));
    ASSERT_TRUE(read) << read.error().localizedDescription();
    EXPECT_EQ(textOf(*read), "h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x98\x80");
    // A piece from the middle of the file (no mark there) reads as the same text.
    EXPECT_EQ(textOf(*service.readEntireFile(url, VEKFILEEncoding::string(utf16), 2, 4)), "h\xC3\xA9");
}

// Counts whole-file writes, to show that appending to a file leaves its contents alone.
class CountingFileManager final : public FileManager {
public:
    using FileManager::FileManager;
    // Mutable because the overridden writes are const.
    mutable int wholeWrites = 0;
    // Counts and then does the real write, so the service behaves as usual.
    std::expected<void, Error> writeData(std::span<const std::uint8_t> data, const URL& url) const override
    {
        ++wholeWrites;
        return FileManager::writeData(data, url);
    }
    // Text is counted as well, so a whole write is noticed by whichever of the two calls it goes
    // through.
    std::expected<void, Error> writeString(std::string_view text, const URL& url, StringEncoding encoding) const override
    {
        ++wholeWrites;
        return FileManager::writeString(text, url, encoding);
    }
};

TEST_F(FileOperations, AppendingToAFileWritesOnlyTheNewBytes)
{
    // Built on the fixture's own root, so the URLs from document() name the same files for this
    // second service.
    auto counting = std::make_shared<CountingFileManager>(SandboxLayout{"app", root});
    VEKFILEManager counted(counting);
    dir.write("sandbox/Documents/big.bin", std::string(1 << 20, 'a'));
    URL url = document("big.bin");
    ASSERT_TRUE(counted.appendData(VEKFILEEncodingValueMapper::byteBuffer(Data{'z'}), url, false));
    // Had the append read the file and written it back, the contents would be right but the count
    // would not be 0.
    EXPECT_EQ(counting->wholeWrites, 0);
    EXPECT_EQ(fs::file_size(documents("big.bin")), (1u << 20) + 1);

    ASSERT_TRUE(counted.appendData(VEKFILEEncodingValueMapper::byteBuffer(Data{'n'}), document("new.bin"), false));
    // A missing file is created by a whole write. This also shows that the counter is really in
    // the path, so the 0 above means something.
    EXPECT_EQ(counting->wholeWrites, 1);
}

TEST_F(FileOperations, AFailedAppendIsReported)
{
    // /dev/full exists and opens, and every write to it fails.
    auto full = service.getFileURL("/dev/full", VEKFILESearchPath::raw());
    // The raw search path is needed because the device lies outside the sandbox's folders.
    ASSERT_TRUE(full);
    auto appended = service.appendData(VEKFILEEncodingValueMapper::byteBuffer(Data{'x'}), *full, false);
    ASSERT_FALSE(appended);
    ASSERT_NE(appended.error().platformError(), nullptr);
    // Opening succeeds, so the error can come only from the writing and must not be lost there.
    EXPECT_EQ(appended.error().platformError()->code(), ENOSPC);
}

TEST_F(FileOperations, DeletingRemovesFilesAndFoldersWithTheirContents)
{
    dir.write("sandbox/Documents/f.txt", "x");
    dir.write("sandbox/Documents/tree/a/b.txt", "x");
    ASSERT_TRUE(service.deleteFile(document("f.txt")));
    // Despite its name, deleteFile takes a folder with all its contents and needs no recursive
    // flag.
    ASSERT_TRUE(service.deleteFile(document("tree")));
    EXPECT_FALSE(fs::exists(documents("f.txt")));
    EXPECT_FALSE(fs::exists(documents("tree")));
    // Deleting is not repeatable: an item already gone is an error that names its path.
    auto again = service.deleteFile(document("f.txt"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().localizedDescription(), "Can't find file at path '" + documents("f.txt") + "'.");
}

TEST_F(FileOperations, AttributesOfFilesFoldersAndLinks)
{
    dir.write("sandbox/Documents/five.txt", "12345");
    dir.makeDirectory("sandbox/Documents/folder");
    dir.link("sandbox/Documents/folder-link", documents("folder"));

    auto file = service.getItemAttributes(document("five.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->type, VEKFILEItemType::file);
    struct stat info {};
    ::stat(documents("five.txt").c_str(), &info);
    // The timestamp is in milliseconds with a fraction: 2 seconds and 500000000 nanoseconds give
    // 2500. The comparison allows the tiny rounding differences of floating point.
    EXPECT_DOUBLE_EQ(file->modificationDateTimestamp,
                     static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + static_cast<double>(info.st_mtim.tv_nsec) / 1e6);

    EXPECT_EQ(service.getItemAttributes(document("folder"))->type, VEKFILEItemType::directory);
    // The link itself is reported, not what it points to.
    auto link = service.getFileURL(documents("folder-link"), VEKFILESearchPath::raw());
    // The target is a folder, so following the link would give directory here.
    EXPECT_EQ(service.getItemAttributes(*link)->type, VEKFILEItemType::file);

    auto missing = service.getItemAttributes(document("none.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().localizedDescription(), "Can't find file at path '" + documents("none.txt") + "'.");
    // A link that leads nowhere names no existing item, though the link itself is there.
    dir.link("sandbox/Documents/dangling", documents("gone.txt"));
    // Both ways of making the URL must lead to the same answer, and the message names the link,
    // not the missing target.
    for (const URL& url : {*service.getFileURL(documents("dangling"), VEKFILESearchPath::raw()), document("dangling")}) {
        auto dangling = service.getItemAttributes(url);
        ASSERT_FALSE(dangling) << url.absoluteString();
        EXPECT_EQ(dangling.error().localizedDescription(), "Can't find file at path '" + documents("dangling") + "'.");
    }
}

enum class Transfer { rename, copy };

// Runs each test below once for renaming and once for copying, so the two keep the same rules for
// destinations and errors. They differ only in whether the source is still there.
class RenameAndCopy : public SandboxTest, public ::testing::WithParamInterface<Transfer> {
protected:
    // Both operations take the same arguments and return the same type, so the test bodies need no
    // branches.
    std::expected<void, FileServiceError> transfer(const URL& from, const URL& to) const
    {
        return GetParam() == Transfer::rename ? service.renameItem(from, to) : service.copyItem(from, to);
    }
    bool sourceStays() const { return GetParam() == Transfer::copy; }
};

TEST_P(RenameAndCopy, MovesOrCopiesToANewName)
{
    dir.write("sandbox/Documents/a.txt", "A");
    dir.write("sandbox/Documents/tree/x/y.txt", "Y");
    ASSERT_TRUE(transfer(document("a.txt"), document("b.txt")));
    EXPECT_EQ(contentsOf(documents("b.txt")), "A");
    // The source is gone after a rename and still there after a copy.
    EXPECT_EQ(fs::exists(documents("a.txt")), sourceStays());
    // A folder goes over with everything below it.
    ASSERT_TRUE(transfer(document("tree"), document("tree2")));
    EXPECT_EQ(contentsOf(documents("tree2/x/y.txt")), "Y");
}

TEST_P(RenameAndCopy, ReplacesAFileButNotAFolder)
{
    dir.write("sandbox/Documents/a.txt", "A");
    dir.write("sandbox/Documents/b.txt", "B");
    dir.makeDirectory("sandbox/Documents/folder");
    auto ontoFolder = transfer(document("a.txt"), document("folder"));
    ASSERT_FALSE(ontoFolder);
    ASSERT_NE(ontoFolder.error().platformError(), nullptr);
    // The refusal must come before the source is touched, which matters above all for a rename.
    EXPECT_EQ(contentsOf(documents("a.txt")), "A");

    ASSERT_TRUE(transfer(document("a.txt"), document("b.txt")));
    EXPECT_EQ(contentsOf(documents("b.txt")), "A");
}

TEST_P(RenameAndCopy, OntoItselfChangesNothing)
{
    dir.write("sandbox/Documents/a.txt", "A");
    // The folder must exist, because the system can resolve "sub/.." only through a real folder.
    dir.makeDirectory("sandbox/Documents/sub");
    ASSERT_TRUE(transfer(document("a.txt"), document("a.txt")));
    // Another spelling of the same file: clearing the destination would delete the source.
    ASSERT_TRUE(transfer(document("a.txt"), document("sub/../a.txt")));
    ASSERT_TRUE(transfer(document("a.txt"), document("./a.txt")));
    EXPECT_EQ(contentsOf(documents("a.txt")), "A");
}

TEST_P(RenameAndCopy, AMissingSourceIsNamed)
{
    dir.write("sandbox/Documents/b.txt", "B");
    // The destination exists on purpose: a missing source has to be noticed before the old
    // destination is cleared, or "B" would be lost.
    auto result = transfer(document("missing.txt"), document("b.txt"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().localizedDescription(), "Can't find file at path '" + documents("missing.txt") + "'.");
    EXPECT_EQ(contentsOf(documents("b.txt")), "B");
}

// The name function puts "rename" or "copy" in the test names instead of an index.
INSTANTIATE_TEST_SUITE_P(Both, RenameAndCopy, ::testing::Values(Transfer::rename, Transfer::copy),
                         [](const auto& test) { return test.param == Transfer::rename ? "rename" : "copy"; });

TEST_F(FileOperations, AChunkedReadChecksTheFileAndReadsNothingYet)
{
    auto missing = service.readFileInChunks(document("missing.bin"), bytes, 4);
    // A missing file is reported by this call itself, before there is a publisher to subscribe to.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().localizedDescription(), "Can't find file at path '" + documents("missing.bin") + "'.");

    dir.write("sandbox/Documents/data.bin", "0123456789");
    // Range, chunk size and encoding are passed on as given; the range is not cut to the file
    // here.
    auto publisher = service.readFileInChunks(document("data.bin"), utf8, 4, 2, 5);
    ASSERT_TRUE(publisher);
    EXPECT_EQ(publisher->url(), document("data.bin"));
    EXPECT_EQ(publisher->chunkSize(), 4);
    EXPECT_EQ(publisher->encoding(), utf8);
    EXPECT_EQ(publisher->offset(), 2);
    EXPECT_EQ(publisher->length(), 5);
    auto whole = service.readFileInChunks(document("data.bin"), bytes, 3);
    // Left out, the range is the whole file: offset 0 and length -1.
    EXPECT_EQ(whole->offset(), 0);
    EXPECT_EQ(whole->length(), -1);
}

}  // namespace
}  // namespace vek
