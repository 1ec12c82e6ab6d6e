/*
 * Pins the texts and codes reported when a file operation fails, and the choice of error behind
 * them. Three steps are checked apart: building an error and reading its message and code, turning
 * an error of the file service into one of these with mapError, and handing the outcome to a
 * plugin call with reject. Messages are compared in full, apart from the one for a missing bridge,
 * so a changed word or a differently encoded path breaks a test. Another test covers the
 * conversion between method names and method values.
 */
#include "FilesystemPlugin/FilesystemError.h"
#include "FilesystemPlugin/FilesystemOperationExecutor.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/FileLocation.h"

namespace vek {
namespace {

TEST(FilesystemErrorTest, MessagesAndCodes)
{
    struct Case {
        FilesystemError error;
        std::string message;
        std::string code;
    };
    // The cause is a can't-create-URL error for an empty path, which is why its text ends in two
    // quotes with nothing between them.
    const auto notFound = FileServiceError(VEKFILEFileManagerError::cantCreateURL(""));
    // Parts of a message are optional. For an invalid path, an empty path drops the quoted part
    // and a missing cause drops the colon and the text after it. The code depends on the kind of
    // error alone, not on which parts are present.
    const Case cases[] = {
        {FilesystemError::invalidInput(VEKFileMethod::readFileInChunks),
         "The 'readFileInChunks' input parameters aren't valid.", "KV-PLUG-FILE-0005"},
        {FilesystemError::invalidPath("a/b", notFound), "Invalid 'a/b' path: Can't create URL for path ''.",
         "KV-PLUG-FILE-0006"},
        {FilesystemError::invalidPath("", notFound), "Invalid path: Can't create URL for path ''.",
         "KV-PLUG-FILE-0006"},
        {FilesystemError::invalidPath("x", std::nullopt), "Invalid 'x' path.", "KV-PLUG-FILE-0006"},
        {FilesystemError::invalidPath("", std::nullopt), "Invalid path.", "KV-PLUG-FILE-0006"},
        {FilesystemError::fileNotFound(VEKFileMethod::readFile, "file:///d/a%20b.txt"),
         "'readFile' failed because file at 'file:///d/a%20b.txt' does not exist.", "KV-PLUG-FILE-0008"},
        {FilesystemError::fileNotFound(VEKFileMethod::stat, ""), "'stat' failed because file does not exist.",
         "KV-PLUG-FILE-0008"},
        {FilesystemError::directoryAlreadyExists("file:///d/x/"),
         "Directory at 'file:///d/x/' already exists, cannot be overwritten.", "KV-PLUG-FILE-0010"},
        {FilesystemError::directoryAlreadyExists(""), "Directory already exists, cannot be overwritten.",
         "KV-PLUG-FILE-0010"},
        {FilesystemError::operationFailed(VEKFileMethod::copy, Error("POSIX", 13, "Permission denied.")),
         "'copy' failed with: Permission denied.", "KV-PLUG-FILE-0013"},
        {FilesystemError::parentDirectoryMissing(),
         "Missing parent directory - possibly recursive=false was passed or parent directory creation failed.",
         "KV-PLUG-FILE-0011"},
        {FilesystemError::cannotDeleteChildren(),
         "Cannot delete directory with children; received recursive=false but directory has contents.",
         "KV-PLUG-FILE-0012"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.message);
        EXPECT_EQ(c.error.code(), c.code) << c.message;
    }
    // Only a fragment of this text is pinned, so the rest of the wording may change.
    const auto bridge = FilesystemError::bridgeNotInitialised();
    EXPECT_EQ(bridge.code(), "KV-PLUG-FILE-0004");
    EXPECT_NE(bridge.description().find("isn't initialized"), std::string::npos) << bridge.description();
}

TEST(FilesystemErrorTest, MethodNamesMatchExactly)
{
    const char* names[] = {"readFile", "readFileInChunks", "writeFile", "appendFile", "deleteFile", "mkdir",
                           "rmdir",    "readdir",          "stat",      "getUri",     "rename",     "copy"};
    for (const char* name : names) {
        auto method = fileMethodFromRawValue(name);
        ASSERT_TRUE(method.has_value()) << name;
        EXPECT_EQ(rawValue(*method), name);
    }
    // Matching is case-sensitive. The first three are methods the plugin exports, but they have no
    // method value, so these errors cannot be built for them.
    for (const char* other : {"downloadFile", "checkPermissions", "requestPermissions", "ReadFile", "readfile", ""}) {
        EXPECT_EQ(fileMethodFromRawValue(other), std::nullopt) << other;
    }
}

TEST(FilesystemErrorTest, RejectionCarriesMessageAndCodeOnlyAndKeepsTheFlag)
{
    std::vector<CallResult> results;
    auto call = std::make_shared<PluginCall>(JSValue(7), "Filesystem", "readFileInChunks", JSObject{},
                                             [&](CallResult r) { results.push_back(std::move(r)); });
    // Set before the rejection to show that reject passes the flag on instead of clearing it. A
    // stream that fails after some pieces therefore ends with the flag still set.
    call->setKeepAlive(true);
    reject(*call, FilesystemError::operationFailed(VEKFileMethod::readFileInChunks,
                                                   VEKFILEChunkPublisherError::notAbleToReadFile()));
    ASSERT_EQ(results.size(), 1U);
    ASSERT_TRUE(results[0].error.has_value());
    EXPECT_FALSE(results[0].success);
    EXPECT_TRUE(results[0].keepAlive);
    EXPECT_EQ(results[0].error->message, "'readFileInChunks' failed with: Can't read file.");
    EXPECT_EQ(results[0].error->code, "KV-PLUG-FILE-0013");
    // The wrapped error shows up only inside the message, not as data or as a cause.
    EXPECT_EQ(results[0].error->data, std::nullopt);
    EXPECT_EQ(results[0].error->cause, std::nullopt);
}

TEST(FilesystemErrorTest, MapErrorByUnderlyingError)
{
    using Kind = FilesystemError::Kind;
    struct Case {
        FileServiceError error;
        Kind kind;
        std::string message;
    };
    const std::string path = "file:///root/Documents/x%20y/";
    // Path and method stay the same, so the input error alone decides the kind. The first four get
    // a kind of their own and drop their own text. Two cases say that /a is outside of /b, yet
    // pathEscapesDirectory gives operationFailed while outsideDirectoryError gives invalidPath.
    const Case cases[] = {
        {VEKFILEDirectoryManagerError::alreadyExists(), Kind::directoryAlreadyExists,
         "Directory at '" + path + "' already exists, cannot be overwritten."},
        {VEKFILEDirectoryManagerError::notEmpty(), Kind::cannotDeleteChildren,
         "Cannot delete directory with children; received recursive=false but directory has contents."},
        // The reported path, not the one inside the core error.
        {VEKFILEFileManagerError::fileNotFound("/elsewhere"), Kind::fileNotFound,
         "'mkdir' failed because file at '" + path + "' does not exist."},
        {VEKFILEFileManagerError::missingParentFolder(), Kind::parentDirectoryMissing,
         "Missing parent directory - possibly recursive=false was passed or parent directory creation failed."},
        {VEKFILEFileManagerError::cantCreateURL("p"), Kind::operationFailed,
         "'mkdir' failed with: Can't create URL for path 'p'."},
        {VEKFILEFileManagerError::cantDecodeData(VEKFILEStringEncoding::utf8), Kind::operationFailed,
         "'mkdir' failed with: Can't decode data using encoding .utf8."},
        {VEKFILEFileManagerError::directoryNotFound("d"), Kind::operationFailed,
         "'mkdir' failed with: Can't find directory at path 'd'."},
        {VEKFILEFileManagerError::pathEscapesDirectory("/a", "/b"), Kind::operationFailed,
         "'mkdir' failed with: Resolved path '/a' is outside of directory '/b'."},
        {VEKFILEChunkPublisherError::cantEncodeData(VEKFILEStringEncoding::utf16), Kind::operationFailed,
         "'mkdir' failed with: Can't encode data using encoding .utf16."},
        {Error("POSIX", 21, "Is a directory."), Kind::operationFailed, "'mkdir' failed with: Is a directory."},
        // Found out of its folder only when used: the answer of the check itself.
        {outsideDirectoryError("/a", "/b"), Kind::invalidPath,
         "Invalid '" + path + "' path: Resolved path '/a' is outside of directory '/b'."},
    };
    for (const auto& c : cases) {
        const auto mapped = FilesystemOperationExecutor::mapError(c.error, path, VEKFileMethod::mkdir);
        EXPECT_EQ(mapped.kind(), c.kind) << c.message;
        EXPECT_EQ(mapped.description(), c.message);
    }
}

// This overload of mapError takes the method name and the URL from the operation itself. A
// not-found error suits the check because its message shows both.
TEST(FilesystemErrorTest, MapErrorReportsTheOperationsMethodAndURL)
{
    const URL a = URL::fileURL("/d/a b.txt");
    const URL b = URL::fileURL("/d/other.txt");
    const URL dir = URL::fileURL("/d/sub/");
    const auto bytes = VEKFILEEncoding::byteBuffer();
    // Empty content is enough, as the operations are only described here, not run.
    const auto mapper = VEKFILEEncodingValueMapper::byteBuffer({});
    struct Case {
        FilesystemOperation operation;
        std::string method;
        // Refers to one of the URLs declared above, which have to outlive the table.
        const URL& reported;
    };
    // rename and copy involve two files but report the source, a. write and append are reported
    // under the names callers use, writeFile and appendFile.
    const Case cases[] = {
        {FilesystemOperation::readFile(a, bytes, 0, -1), "readFile", a},
        {FilesystemOperation::readFileInChunks(a, bytes, 3, 0, -1), "readFileInChunks", a},
        {FilesystemOperation::readdir(dir), "readdir", dir},
        {FilesystemOperation::stat(a), "stat", a},
        {FilesystemOperation::write(a, mapper, false), "writeFile", a},
        {FilesystemOperation::append(a, mapper, true), "appendFile", a},
        {FilesystemOperation::mkdir(dir, false), "mkdir", dir},
        {FilesystemOperation::rmdir(dir, true), "rmdir", dir},
        {FilesystemOperation::deleteFile(a), "deleteFile", a},
        {FilesystemOperation::rename(a, b), "rename", a},
        {FilesystemOperation::copy(a, b), "copy", a},
    };
    for (const auto& c : cases) {
        // The /d inside the core error must not show up; the message has to carry the operation's
        // URL.
        const auto mapped =
            FilesystemOperationExecutor::mapError(VEKFILEFileManagerError::fileNotFound("/d"), c.operation);
        EXPECT_EQ(mapped.description(),
                  "'" + c.method + "' failed because file at '" + c.reported.absoluteString() + "' does not exist.");
    }
    // The loop compares against absoluteString itself, so this literal is what pins the encoding
    // of the space as %20.
    EXPECT_EQ(a.absoluteString(), "file:///d/a%20b.txt");
}

}  // namespace
}  // namespace vek
