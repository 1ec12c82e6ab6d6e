/*
 * Runs the plugin's methods by name, the way the bridge does, and checks what calls get back and
 * what reaches the file service. The fixture puts a real file manager in a sandbox behind a
 * recording service and hands it to the plugin through a provider that counts its uses. That lets
 * tests tell apart three stages: options read, service obtained, file work started. An option
 * failure has to show up before any file work. The last test swaps in a file manager that removes
 * an entry during listing, to make readdir fail midway.
 */
#include "FilesystemPlugin/FilesystemPlugin.h"

#include "tests/unit/Support/PluginTestSupport.h"
#include "RecordingService.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using test::CallRecorder;
using test::RecordingService;
using test::Sandbox;

// GoogleTest builds a fresh fixture for each test, so the provider count starts at zero and no
// files are shared through the members.
class FilesystemPluginTest : public ::testing::Test {
protected:
    // The initializer uses sandbox_, so sandbox_ has to stay declared before service_; members are
    // built in declaration order.
    FilesystemPluginTest()
        : service_(std::make_shared<RecordingService>(std::make_shared<VEKFILEManager>(sandbox_.makeFileManager())))
    {
    }

    // A plugin over the recording service, its load hook not run yet.
    std::shared_ptr<FilesystemPlugin> makePlugin()
    {
        // The lambda captures this, so the plugin must not call it after the fixture is gone. It
        // counts attempts, including those that hand back null.
        return std::make_shared<FilesystemPlugin>([this]() -> std::shared_ptr<const VEKFILEService> {
            ++serviceMade_;
            return provideService_ ? service_ : nullptr;
        });
    }

    // Runs one method as the bridge would and answers what the call got.
    std::vector<CallResult> run(FilesystemPlugin& plugin, std::string method, JSObject options = {},
                                bool keepAliveBefore = false)
    {
        // Results are taken as soon as the handler returns, so only answers given synchronously
        // are seen.
        CallRecorder recorder;
        auto call = recorder.makeCall(method, std::move(options));
        call->setKeepAlive(keepAliveBefore);
        const auto* handler = plugin.exportedMethod(method);
        // ASSERT_NE cannot be used here, because it returns without a value and this method has a
        // result. The check below keeps a missing handler from being called.
        EXPECT_NE(handler, nullptr) << method;
        if (handler != nullptr) {
            (*handler)(call);
        }
        return std::move(recorder.results);
    }

    static void expectRejection(const std::vector<CallResult>& results, const std::string& message,
                                const std::string& code)
    {
        // The order matters: one result, then a failure, and only then is the error read. A failed
        // ASSERT leaves just this helper, so the calling test goes on.
        ASSERT_EQ(results.size(), 1U) << message;
        ASSERT_FALSE(results[0].success) << message;
        EXPECT_EQ(results[0].error->message, message);
        EXPECT_EQ(results[0].error->code, code) << message;
    }

    Sandbox sandbox_;
    std::shared_ptr<RecordingService> service_;
    int serviceMade_ = 0;
    bool provideService_ = true;
};

TEST_F(FilesystemPluginTest, IdentityAndMethodTable)
{
    auto plugin = makePlugin();
    EXPECT_EQ(plugin->identifier(), "FilesystemPlugin");
    EXPECT_EQ(plugin->jsName(), "Filesystem");
    const std::vector<std::string> names = {"readFile",   "readFileInChunks", "writeFile",        "appendFile",
                                            "deleteFile", "mkdir",            "rmdir",            "readdir",
                                            "getUri",     "stat",             "rename",           "copy",
                                            "checkPermissions", "requestPermissions", "downloadFile"};
    const auto& methods = plugin->pluginMethods();
    // The table is compared by position, so reordering or adding a method fails here. Only
    // readFileInChunks uses a callback, since it answers more than once.
    ASSERT_EQ(methods.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(methods[i].name, names[i]);
        EXPECT_EQ(methods[i].returnType,
                  names[i] == "readFileInChunks" ? PluginReturnType::callback : PluginReturnType::promise)
            << names[i];
        EXPECT_NE(plugin->exportedMethod(names[i]), nullptr) << names[i];
    }
}

TEST_F(FilesystemPluginTest, FirstCallMakesTheServiceWhenTheLoadHookHasNotRun)
{
    sandbox_.write(sandbox_.documents() / "a.txt", "abc");
    auto plugin = makePlugin();
    EXPECT_EQ(serviceMade_, 0);
    // No load call comes before this, so the method itself has to fetch the service. YWJj is abc
    // in base64, the form used when no encoding is given.
    auto results = run(*plugin, "readFile", {{"path", "a.txt"}, {"directory", "DOCUMENTS"}});
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].data, (JSObject{{"data", "YWJj"}}));
    run(*plugin, "stat", {{"path", "a.txt"}, {"directory", "DOCUMENTS"}});
    // One after two calls: the service is kept once it has been obtained.
    EXPECT_EQ(serviceMade_, 1);
}

TEST_F(FilesystemPluginTest, WithoutAServiceEveryFileMethodRejectsWithBridgeNotInitialised)
{
    provideService_ = false;
    auto plugin = makePlugin();
    // This attempt gets null, which must not be remembered as final. It is the 1 in the count at
    // the end.
    plugin->load();
    // The options have to be valid here, because option failures are reported first and with
    // another code. The x for appendFile comes with an encoding, as a single letter is not valid
    // base64.
    const std::pair<const char*, JSObject> calls[] = {
        {"readFile", {{"path", "a"}}},
        {"readFileInChunks", {{"path", "a"}, {"chunkSize", 4}}},
        {"writeFile", {{"path", "a"}, {"data", ""}}},
        {"appendFile", {{"path", "a"}, {"data", "x"}, {"encoding", "utf8"}}},
        {"deleteFile", {{"path", "a"}}},
        {"mkdir", {{"path", "a"}}},
        {"rmdir", {{"path", "a"}}},
        {"readdir", {{"path", "a"}}},
        {"stat", {{"path", "a"}}},
        {"getUri", {{"path", "a"}}},
        {"rename", {{"from", "a"}, {"to", "b"}}},
        {"copy", {{"from", "a"}, {"to", "b"}}},
    };
    for (const auto& [method, options] : calls) {
        const auto results = run(*plugin, method, options);
        ASSERT_EQ(results.size(), 1U) << method;
        EXPECT_EQ(results[0].error->code, "KV-PLUG-FILE-0004") << method;
    }
    // Each call tried the load hook again.
    EXPECT_EQ(serviceMade_, 1 + 12);
}

TEST_F(FilesystemPluginTest, OptionFailuresAreRejectedBeforeTheServiceIsLookedAt)
{
    auto plugin = makePlugin();
    // Data without an encoding has to decode as base64. chunkSize is required and must be a
    // number: the text "4" is not converted.
    const std::tuple<const char*, JSObject, const char*> cases[] = {
        // Data is read before the path, so the method named is the one called.
        {"writeFile", {}, "The 'writeFile' input parameters aren't valid."},
        {"appendFile", {{"path", "a.txt"}}, "The 'appendFile' input parameters aren't valid."},
        {"writeFile", {{"path", "a.txt"}, {"data", "not base64"}}, "The 'writeFile' input parameters aren't valid."},
        {"readFileInChunks", {{"path", "a.txt"}}, "The 'readFileInChunks' input parameters aren't valid."},
        {"readFileInChunks", {{"path", "a.txt"}, {"chunkSize", "4"}},
         "The 'readFileInChunks' input parameters aren't valid."},
    };
    for (const auto& [method, options, message] : cases) {
        expectRejection(run(*plugin, method, options), message, "KV-PLUG-FILE-0005");
    }
    EXPECT_EQ(serviceMade_, 0);
    EXPECT_TRUE(service_->calls.empty());
}

TEST_F(FilesystemPluginTest, MissingPathsAreRejectedWithoutFileWork)
{
    auto plugin = makePlugin();
    const std::pair<const char*, JSObject> cases[] = {
        {"readFile", {}},
        {"deleteFile", {{"directory", "DOCUMENTS"}}},
        {"readFileInChunks", {{"chunkSize", 4}}},
        {"rename", {{"from", "a"}}},
        {"copy", {{"to", "b"}}},
    };
    for (const auto& [method, options] : cases) {
        expectRejection(run(*plugin, method, options),
                        "The '" + std::string(method) + "' input parameters aren't valid.", "KV-PLUG-FILE-0005");
    }
    // Only the call log is checked, not serviceMade_, so the service may already have been
    // obtained by then.
    EXPECT_TRUE(service_->calls.empty());
}

TEST_F(FilesystemPluginTest, ADirectoryThatIsNotTextIsInvalidInputNotARawPath)
{
    // Taken as absent, these would turn the containment off and reach any path.
    auto plugin = makePlugin();
    // An explicit null counts as a wrong type, not as an absent directory, and an array is refused
    // even when it holds a valid name.
    const JSValue notText[] = {JSValue(5), JSValue(nullptr), JSValue(JSArray{JSValue("DOCUMENTS")}), JSValue(true)};
    for (const JSValue& directory : notText) {
        // In the rename case directory is valid and only toDirectory is not, so the destination
        // option is checked by itself.
        const std::tuple<const char*, JSObject> cases[] = {
            {"readFile", {{"path", "/etc/hostname"}, {"directory", directory}}},
            {"deleteFile", {{"path", "/tmp/x"}, {"directory", directory}}},
            {"copy", {{"from", "/etc/hostname"}, {"to", "b"}, {"directory", directory}}},
            {"rename", {{"from", "a"}, {"to", "/tmp/b"}, {"directory", "DOCUMENTS"}, {"toDirectory", directory}}},
        };
        for (const auto& [method, options] : cases) {
            service_->calls.clear();
            expectRejection(run(*plugin, method, options),
                            "The '" + std::string(method) + "' input parameters aren't valid.", "KV-PLUG-FILE-0005");
            EXPECT_TRUE(service_->calls.empty()) << serializeJSON(JSValue(options));
        }
    }
}

TEST_F(FilesystemPluginTest, APathWithANulByteIsAnInvalidPathAndNoFileIsTouched)
{
    auto plugin = makePlugin();
    // Built by count, because a literal holding just a NUL would convert to an empty string.
    const std::string nul(1, '\0');
    // Code that stops at the NUL sees a path ending at etc/hostname, while the whole string steps
    // back up from there and ends with the documents path. The two readings disagree, so the path
    // has to be refused before either is used.
    const std::string escape = "../../../../../etc/hostname" + nul + "/../../" + sandbox_.documents().string() + "/x";
    const std::tuple<const char*, JSObject> cases[] = {
        {"readFile", {{"path", escape}, {"directory", "DOCUMENTS"}}},
        {"writeFile", {{"path", escape}, {"directory", "DOCUMENTS"}, {"data", "eA=="}}},
        {"appendFile", {{"path", escape}, {"directory", "DOCUMENTS"}, {"data", "eA=="}}},
        {"deleteFile", {{"path", escape}, {"directory", "DOCUMENTS"}}},
        {"rmdir", {{"path", escape}, {"directory", "DOCUMENTS"}, {"recursive", true}}},
        {"copy", {{"from", escape}, {"to", "b"}, {"directory", "DOCUMENTS"}}},
        {"rename", {{"from", "a"}, {"to", escape}, {"directory", "DOCUMENTS"}}},
        {"readFile", {{"path", "/etc/hostname" + nul + "x"}}},
    };
    for (const auto& [method, options] : cases) {
        service_->calls.clear();
        const auto results = run(*plugin, method, options);
        ASSERT_EQ(results.size(), 1U) << method;
        ASSERT_FALSE(results[0].success) << method;
        EXPECT_EQ(results[0].error->code, "KV-PLUG-FILE-0006") << method;
        EXPECT_NE(results[0].error->message.find("it holds a NUL byte"), std::string::npos) << results[0].error->message;
        // Resolving a path may be logged, and rename resolves from before it gets to the bad to; a
        // logged file operation fails the test.
        for (const auto& call : service_->calls) {
            EXPECT_TRUE(call.starts_with("getFileURL")) << method << ": " << call;
        }
    }
}

TEST_F(FilesystemPluginTest, UnresolvableSourceStopsBeforeTheDestination)
{
    auto plugin = makePlugin();
    for (const char* method : {"rename", "copy"}) {
        service_->calls.clear();
        const auto results = run(*plugin, method, {{"from", "../out.txt"}, {"to", "b.txt"}, {"directory", "DATA"}});
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].error->code, "KV-PLUG-FILE-0006");
        EXPECT_TRUE(results[0].error->message.starts_with("Invalid '../out.txt' path: Resolved path '"))
            << results[0].error->message;
        // Exactly one lookup: the destination b.txt is not resolved once the source has failed.
        EXPECT_EQ(service_->calls, std::vector<std::string>{"getFileURL ../out.txt"}) << method;
    }
}

TEST_F(FilesystemPluginTest, DefaultsThatReachTheService)
{
    auto plugin = makePlugin();
    // Values of the wrong kind fall back to the default instead of failing: offset 2.5 becomes 0
    // and recursive "yes" becomes false. The encoding name x still selects text. Length defaults
    // to -1, a negative offset goes through unchanged, and chunkSize 4 arrives as 6 for bytes but
    // as 4 for text.
    const std::tuple<const char*, JSObject, std::string> cases[] = {
        {"readFile", {{"path", "a.txt"}}, "readEntireFile bytes 0 -1"},
        {"readFile", {{"path", "a.txt"}, {"encoding", "x"}, {"offset", 2}, {"length", 5}}, "readEntireFile text 2 5"},
        {"readFile", {{"path", "a.txt"}, {"offset", 2.5}}, "readEntireFile bytes 0 -1"},
        {"writeFile", {{"path", "a.txt"}, {"data", ""}}, "saveFile false"},
        {"writeFile", {{"path", "a.txt"}, {"data", ""}, {"recursive", true}}, "saveFile true"},
        {"appendFile", {{"path", "a.txt"}, {"data", ""}}, "appendData false"},
        {"mkdir", {{"path", "d"}}, "createDirectory false"},
        {"mkdir", {{"path", "d"}, {"recursive", "yes"}}, "createDirectory false"},
        {"rmdir", {{"path", "d"}}, "removeDirectory false"},
        {"rmdir", {{"path", "d"}, {"recursive", true}}, "removeDirectory true"},
        {"readFileInChunks", {{"path", "a.txt"}, {"chunkSize", 4}}, "readFileInChunks 6 0 -1"},
        {"readFileInChunks", {{"path", "a.txt"}, {"chunkSize", 4}, {"encoding", "utf8"}, {"offset", -2}},
         "readFileInChunks 4 -2 -1"},
    };
    for (const auto& [method, baseOptions, expected] : cases) {
        JSObject options = baseOptions;
        options.emplace("directory", "DOCUMENTS");
        service_->calls.clear();
        run(*plugin, method, options);
        // The first entry is the path lookup, the second the operation. The results of run are
        // ignored, so it doesn't matter that the test creates none of these files.
        ASSERT_EQ(service_->calls.size(), 2U) << method;
        EXPECT_EQ(service_->calls[1], expected) << serializeJSON(JSValue(options));
    }
}

TEST_F(FilesystemPluginTest, PermissionsAreGrantedWithoutTheService)
{
    auto plugin = makePlugin();
    for (const char* method : {"checkPermissions", "requestPermissions"}) {
        // The flag starts out set, so the false below shows that success cleared it.
        const auto results = run(*plugin, method, {}, true);
        ASSERT_EQ(results.size(), 1U);
        EXPECT_TRUE(results[0].success);
        EXPECT_FALSE(results[0].keepAlive);
        EXPECT_EQ(results[0].data, (JSObject{{"publicStorage", "granted"}}));
    }
    EXPECT_EQ(serviceMade_, 0);
}

TEST_F(FilesystemPluginTest, SuccessClearsKeepAliveAndFailureLeavesIt)
{
    sandbox_.write(sandbox_.documents() / "a.txt", "abc");
    auto plugin = makePlugin();
    const auto resolved = run(*plugin, "stat", {{"path", "a.txt"}, {"directory", "DOCUMENTS"}}, true);
    ASSERT_EQ(resolved.size(), 1U);
    EXPECT_TRUE(resolved[0].success);
    EXPECT_FALSE(resolved[0].keepAlive);
    const auto rejected = run(*plugin, "stat", {{"path", "nope.txt"}, {"directory", "DOCUMENTS"}}, true);
    ASSERT_EQ(rejected.size(), 1U);
    EXPECT_FALSE(rejected[0].success);
    EXPECT_TRUE(rejected[0].keepAlive);
}

// Lists a directory, then removes one of its entries: the entry is gone by
// the time its attributes are asked for.
class VanishingFileManager final : public FileManager {
public:
    using FileManager::FileManager;
    // Takes the full list from the base class first and deletes afterwards, so the caller still
    // gets a URL for a file that is gone. A failed listing is returned as it is.
    std::expected<std::vector<URL>, Error> contentsOfDirectory(const URL& url) const override
    {
        auto entries = FileManager::contentsOfDirectory(url);
        if (entries) {
            for (const URL& entry : *entries) {
                if (entry.lastPathComponent() == "vanishing.txt") {
                    (void)removeItem(entry);
                }
            }
        }
        return entries;
    }
};

TEST_F(FilesystemPluginTest, ReaddirFailsWholeWhenAnEntryVanishesAndNamesTheDirectory)
{
    sandbox_.write(sandbox_.documents() / "dir" / "kept.txt", "1");
    sandbox_.write(sandbox_.documents() / "dir" / "vanishing.txt", "2");
    auto vanishing = std::make_shared<const VEKFILEManager>(sandbox_.makeFileManager<VanishingFileManager>());
    auto plugin = std::make_shared<FilesystemPlugin>([vanishing] { return vanishing; });
    const JSObject options{{"path", "dir"}, {"directory", "DOCUMENTS"}};
    const auto uri = run(*plugin, "getUri", options);
    ASSERT_EQ(uri.size(), 1U);
    const std::string directoryURL = *uri[0].data->at("uri").asString();
    EXPECT_TRUE(directoryURL.ends_with("/Documents/dir/")) << directoryURL;
    // kept.txt is still there, but no partial list is returned, and the error names the directory
    // instead of vanishing.txt.
    expectRejection(run(*plugin, "readdir", options),
                    "'readdir' failed because file at '" + directoryURL + "' does not exist.", "KV-PLUG-FILE-0008");
}

}  // namespace
}  // namespace vek
