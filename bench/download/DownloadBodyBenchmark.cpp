// A 1 GiB body written in 1 MiB pieces, as a download's writer thread writes it:
// through DownloadBodyFile (which reserves the file's blocks ahead of the writes)
// and with plain writes into a new file in the same folder. Each iteration
// starts after a sync, with no dirty pages of the one before, and its file is
// removed after it; only the writes and the file's closing are timed.
//
// The argument is a pause in seconds after the sync. Memory freed by the
// iteration before is quick to take again at once; after a pause, on a
// virtual machine that gives freed memory back to its host, every block the
// page cache takes is a fault in the host (the case of a download after the
// app has been idle).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/URLSession/DownloadBodyFile.h"

namespace {

constexpr std::size_t bodySize = std::size_t{1} << 30;
constexpr std::size_t pieceSize = std::size_t{1} << 20;

// A folder beside the build, on the disk a download would use, not in memory.
std::string folder()
{
    static const std::string path = [] {
        auto made = std::filesystem::temp_directory_path() / ("vekshell-bodybench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made.string();
    }();
    return path;
}

void settle(const benchmark::State& state)
{
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
}

const std::vector<char>& piece()
{
    static const std::vector<char> bytes(pieceSize, 'x');
    return bytes;
}

void BM_BodyFile(benchmark::State& state)
{
    for (auto _ : state) {
        settle(state);
        auto file = vek::DownloadBodyFile::create(folder());
        if (!file) {
            state.SkipWithError("cannot create the body file");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t written = 0; written < bodySize; written += pieceSize) {
            if (!file->write(piece())) {
                state.SkipWithError("write failed");
                break;
            }
        }
        if (!file->finishWriting()) {
            state.SkipWithError("finishing failed");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        file->remove();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bodySize));
}
BENCHMARK(BM_BodyFile)->ArgName("pause")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_BodyFile)->ArgName("pause")->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PlainWrites(benchmark::State& state)
{
    const std::string path = folder() + "/plain.bin";
    for (auto _ : state) {
        settle(state);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t written = 0; written < bodySize; written += pieceSize) {
            if (!vek::writeFully(fd, piece().data(), piece().size())) {
                state.SkipWithError("write failed");
                break;
            }
        }
        ::close(fd);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::unlink(path.c_str());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bodySize));
}
BENCHMARK(BM_PlainWrites)->ArgName("pause")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PlainWrites)->ArgName("pause")->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
    return 0;
}
