// The Filesystem plugin's part of a call, with the result handed to a responder that
// only keeps it: readFile of a 256 MB file as Base64, the same file in 1 MB pieces,
// Base64 encoding alone, stat, and stat, getUri and writeFile of a nested path.
// What resolving a path costs besides its system calls: the file service's getFileURL
// and locateItem, and the plugin's getUri and stat, each on a missing item, a file, a
// folder and a file reached through a link to a folder.
// The file is made in a temporary folder and read once before anything is measured.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FilesystemPlugin/FilesystemPlugin.h"
#include "Platform/Foundation/FileManager.h"
#include "Runtime/Base64/Base64.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

namespace {

constexpr std::size_t fileSize = std::size_t{256} << 20;

struct Fixture {
    std::filesystem::path root;
    std::shared_ptr<const vek::VEKFILEManager> service;
    std::shared_ptr<vek::FilesystemPlugin> plugin;

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vek-fsplugin-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        auto fileManager = std::make_shared<const vek::FileManager>(vek::SandboxLayout{"bench", root.string()});
        (void)fileManager->createStandardDirectories();
        service = std::make_shared<const vek::VEKFILEManager>(fileManager);
        plugin = std::make_shared<vek::FilesystemPlugin>([s = service] { return s; });
        plugin->load();
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>((i * 2654435761U) >> 13);
        }
        std::ofstream out(root / "Documents" / "big.bin", std::ios::binary);
        for (std::size_t written = 0; written < fileSize; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        std::ofstream(root / "Documents" / "small.txt") << "x";
        std::filesystem::create_directories(root / "Documents" / "notes");
        std::ofstream(root / "Documents" / "notes" / "a.txt") << "some text\n";
        std::filesystem::create_directory_symlink("notes", root / "Documents" / "linked");
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Runs one call; the result object stays alive until the next call, as a transport
// holding it would.
vek::CallResult& lastResult()
{
    static vek::CallResult last;
    return last;
}

std::size_t call(const std::string& method, vek::JSObject options)
{
    auto& last = lastResult();
    std::size_t length = 0;
    auto pluginCall = std::make_shared<vek::PluginCall>(
        vek::JSValue(1), "Filesystem", method, std::move(options), [&](vek::CallResult result) {
            if (result.data && result.data->contains("data")) {
                length = result.data->at("data").asString()->size();
            }
            last = std::move(result);
        });
    (*fixture().plugin->exportedMethod(method))(pluginCall);
    return length;
}

void BM_ReadFileBase64(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        const std::size_t length = call("readFile", {{"path", "big.bin"}, {"directory", "DOCUMENTS"}});
        if (length != vek::base64EncodedLength(fileSize)) {
            state.SkipWithError("readFile failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize));
}
BENCHMARK(BM_ReadFileBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFileInChunks(benchmark::State& state)
{
    fixture();
    std::size_t pieces = 0;
    for (auto _ : state) {
        auto pluginCall = std::make_shared<vek::PluginCall>(
            vek::JSValue(1), "Filesystem", "readFileInChunks",
            vek::JSObject{{"path", "big.bin"}, {"directory", "DOCUMENTS"}, {"chunkSize", state.range(0)}},
            [&](vek::CallResult result) { pieces += result.keepAlive ? 1 : 0; });
        fixture().plugin->readFileInChunks(pluginCall);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize));
    state.counters["pieces/s"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFileInChunks)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Base64Encode(benchmark::State& state)
{
    const vek::Data bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vek::base64Encode(bytes));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// The same bytes through libcrypto's encoder, into a buffer made once: what our
// own encoder has to beat to be worth keeping.
void BM_Base64EncodeLibcrypto(benchmark::State& state)
{
    const vek::Data bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::string text(vek::base64EncodedLength(bytes.size()) + 1, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                 static_cast<int>(bytes.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64EncodeLibcrypto)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void BM_Stat(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        call("stat", {{"path", "small.txt"}, {"directory", "DOCUMENTS"}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Stat);

// Paths three levels down, as an app's files usually are: the cost of resolving one
// grows with each component.
void BM_StatNested(benchmark::State& state)
{
    fixture();
    call("writeFile", {{"path", "a/b/c.txt"}, {"directory", "DOCUMENTS"}, {"data", "x"}, {"encoding", "utf8"}, {"recursive", true}});
    for (auto _ : state) {
        call("stat", {{"path", "a/b/c.txt"}, {"directory", "DOCUMENTS"}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatNested);

void BM_GetUriNested(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        call("getUri", {{"path", "a/b/c.txt"}, {"directory", "DOCUMENTS"}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetUriNested);

// Each write is flushed to disk twice (the file and its folder): the figure is mostly
// the disk's.
void BM_WriteFileNested(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        call("writeFile", {{"path", "a/b/c.txt"}, {"directory", "DOCUMENTS"}, {"data", "x"}, {"encoding", "utf8"}, {"recursive", true}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFileNested);

struct Item {
    const char* label;
    const char* path;
};

// Indexed by the resolution benchmarks' argument.
constexpr Item items[] = {
    {"missing", "a.txt"},
    {"file", "notes/a.txt"},
    {"folder", "notes"},
    {"through a link", "linked/a.txt"},
};

const Item& itemOf(benchmark::State& state)
{
    const Item& item = items[state.range(0)];
    state.SetLabel(item.label);
    return item;
}

// `resolve` of the file service for each item below Documents.
template <class Resolve>
void serviceCalls(benchmark::State& state, Resolve resolve)
{
    const Item& item = itemOf(state);
    const auto& service = *fixture().service;
    const auto documents = vek::VEKFILESearchPath::directory(vek::VEKFILEDirectoryType::document);
    for (auto _ : state) {
        auto answer = resolve(service, item.path, documents);
        if (!answer) {
            state.SkipWithError(answer.error().errorDescription().c_str());
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ServiceGetFileURL(benchmark::State& state)
{
    serviceCalls(state, [](const auto& service, const char* path, const auto& searchPath) {
        return service.getFileURL(path, searchPath);
    });
}
BENCHMARK(BM_ServiceGetFileURL)->DenseRange(0, std::size(items) - 1);

void BM_ServiceLocateItem(benchmark::State& state)
{
    serviceCalls(state, [](const auto& service, const char* path, const auto& searchPath) {
        return service.locateItem(path, searchPath);
    });
}
BENCHMARK(BM_ServiceLocateItem)->DenseRange(0, std::size(items) - 1);

// The plugin's `method` for each item below Documents; a missing item's stat is a
// rejection, which is answered too.
void pluginCalls(benchmark::State& state, const std::string& method)
{
    const Item& item = itemOf(state);
    const bool shouldSucceed = !(method == "stat" && item.path == items[0].path);
    for (auto _ : state) {
        call(method, {{"path", item.path}, {"directory", "DOCUMENTS"}});
        if (lastResult().success != shouldSucceed) {
            state.SkipWithError(("an unexpected answer to " + method).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetUriOfItem(benchmark::State& state)
{
    pluginCalls(state, "getUri");
}
BENCHMARK(BM_GetUriOfItem)->DenseRange(0, std::size(items) - 1);

void BM_StatOfItem(benchmark::State& state)
{
    pluginCalls(state, "stat");
}
BENCHMARK(BM_StatOfItem)->DenseRange(0, std::size(items) - 1);

}  // namespace

BENCHMARK_MAIN();
