/*
 * Pins down the values the file library reports with: error texts, error equality, the wrapper
 * that holds any of the error kinds, and the encoding types. Nothing here touches the disk. The
 * specific errors convert to FileServiceError, which can name the kind it holds or turn into a
 * general Error with a domain and a code. The texts are compared whole, so a change of wording in
 * the library fails here.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "VEKFilesystemLib/VEKFILEManager+Enums.h"
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

namespace vek {
namespace {

using F = VEKFILEFileManagerError;
using S = VEKFILEStringEncoding;

TEST(CoreErrors, EveryCaseDescribesItselfExactly)
{
    // Every entry converts implicitly to the service error, so one loop covers all kinds. An empty
    // path keeps its quotes, and a quote inside a path is not escaped.
    const std::pair<FileServiceError, std::string> cases[] = {
        {VEKFILEDirectoryManagerError::notEmpty(), "Directory is not empty."},
        {VEKFILEDirectoryManagerError::alreadyExists(), "The directory you are trying to create already exists."},
        {F::cantCreateURL(""), "Can't create URL for path ''."},
        {F::cantDecodeData(S::ascii), "Can't decode data using encoding .ascii."},
        {F::cantDecodeData(S::utf8), "Can't decode data using encoding .utf8."},
        {F::directoryNotFound("a/b"), "Can't find directory at path 'a/b'."},
        {F::fileNotFound(""), "Can't find file at path ''."},
        {F::fileNotFound("it's here"), "Can't find file at path 'it's here'."},
        {F::pathEscapesDirectory("/r/x", "/r/Documents"), "Resolved path '/r/x' is outside of directory '/r/Documents'."},
        {F::missingParentFolder(), "Parent folder doesn't exist."},
        {VEKFILEChunkPublisherError::cantEncodeData(S::utf16), "Can't encode data using encoding .utf16."},
        {VEKFILEChunkPublisherError::notAbleToReadFile(), "Can't read file."},
        {Error("POSIX", 2, "platform text"), "platform text"},
    };
    for (const auto& [error, description] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(error.localizedDescription(), description);
        // Turning it into a general error must not lose the text.
        EXPECT_EQ(error.asError().localizedDescription(), description);
    }
}

TEST(CoreErrors, EqualityIsByCaseAndPayload)
{
    EXPECT_NE(F::cantDecodeData(S::ascii), F::cantDecodeData(S::utf8));
    EXPECT_NE(F::fileNotFound("/a"), F::fileNotFound("/b"));
    // The same path in another case is another error.
    EXPECT_NE(F::fileNotFound("/a"), F::directoryNotFound("/a"));
    // The two paths are not interchangeable: one is the resolved path, the other the directory it
    // left.
    EXPECT_NE(F::pathEscapesDirectory("/a", "/b"), F::pathEscapesDirectory("/b", "/a"));
    EXPECT_NE(VEKFILEChunkPublisherError::cantEncodeData(S::utf8), VEKFILEChunkPublisherError::notAbleToReadFile());
    // Equal errors must also hash alike, or the set would keep both.
    std::unordered_set<VEKFILEDirectoryManagerError> set{VEKFILEDirectoryManagerError::notEmpty(),
                                                         VEKFILEDirectoryManagerError::notEmpty()};
    EXPECT_EQ(set.size(), 1u);
}

TEST(CoreErrors, TheServiceErrorTellsWhichKindItHolds)
{
    // Exactly one accessor answers for the kind held, and the others give null, so callers can
    // test them in turn.
    FileServiceError file = F::fileNotFound("/x");
    ASSERT_NE(file.fileManagerError(), nullptr);
    EXPECT_EQ(file.fileManagerError()->kind(), F::Kind::fileNotFound);
    EXPECT_EQ(file.fileManagerError()->path(), "/x");
    EXPECT_EQ(file.directoryManagerError(), nullptr);
    EXPECT_EQ(file.chunkPublisherError(), nullptr);
    EXPECT_EQ(file.platformError(), nullptr);
    EXPECT_EQ(file.asError().domain(), "VEKFILEFileManagerError");
    // The code is the number of the case, so reordering the Kind values changes what callers see.
    EXPECT_EQ(file.asError().code(), static_cast<long>(F::Kind::fileNotFound));

    FileServiceError platform = Error("POSIX", 13, "Permission denied.");
    ASSERT_NE(platform.platformError(), nullptr);
    // A platform error passes through unchanged, with its own domain and code instead of the
    // library's.
    EXPECT_EQ(platform.asError(), Error("POSIX", 13, "Permission denied."));
    // The message takes part in equality, even where domain and code agree.
    EXPECT_NE(platform, FileServiceError(Error("POSIX", 13, "other")));

    FileServiceError directory = VEKFILEDirectoryManagerError::alreadyExists();
    ASSERT_NE(directory.directoryManagerError(), nullptr);
    EXPECT_EQ(directory.directoryManagerError()->kind(), VEKFILEDirectoryManagerError::Kind::alreadyExists);
}

TEST(Encodings, RawValuesAreExactAndCaseSensitive)
{
    // Each encoding must survive the way to its raw value and back.
    for (auto encoding : {S::ascii, S::utf8, S::utf16}) {
        EXPECT_EQ(stringEncodingFromRawValue(rawValue(encoding)), encoding);
    }
    // Nothing is trimmed, folded or guessed: other letter case, a hyphen, a leading space and an
    // unsupported encoding are all refused.
    for (const char* other : {"", "UTF8", "utf-8", "Ascii", "utf32", " utf8"}) {
        EXPECT_FALSE(stringEncodingFromRawValue(other)) << other;
    }
}

TEST(Encodings, FormsAreEqualOnlyWhenTheyMatch)
{
    EXPECT_NE(VEKFILEEncoding::string(S::utf16), VEKFILEEncoding::string(S::utf8));
    EXPECT_NE(VEKFILEEncoding::string(S::utf8), VEKFILEEncoding::byteBuffer());
    EXPECT_NE(VEKFILESearchPath::raw(), VEKFILESearchPath::directory(VEKFILEDirectoryType::document));

    // A value holds either text or bytes. The accessor for the other form gives null, and
    // encoding() tells which form it is.
    auto text = VEKFILEEncodingValueMapper::string(S::ascii, "abc");
    EXPECT_EQ(text.encoding(), VEKFILEEncoding::string(S::ascii));
    EXPECT_EQ(text.bytes(), nullptr);
    auto data = VEKFILEEncodingValueMapper::byteBuffer(Data{1, 2});
    EXPECT_EQ(data.encoding(), VEKFILEEncoding::byteBuffer());
    EXPECT_EQ(data.text(), nullptr);
}

}  // namespace
}  // namespace vek
