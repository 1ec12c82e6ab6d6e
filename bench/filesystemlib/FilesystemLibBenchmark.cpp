// Whole, ranged and chunked reads of a 256 MB file through the file service, beside
// `cat file > /dev/null` timed in the same run. The file is made in a temporary folder
// (and read once) before anything is measured, so every reader finds it in the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

namespace {

constexpr std::int64_t fileSize = 256LL * 1024 * 1024;

struct Fixture {
    std::string folder;
    std::string path;
    std::shared_ptr<vek::VEKFILEManager> service;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void setCounters(benchmark::State& state, std::int64_t bytesPerIteration)
{
    state.SetBytesProcessed(state.iterations() * bytesPerIteration);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

vek::URL fileURL()
{
    return vek::URL::fileURL(fixture().path);
}

void WholeRead(benchmark::State& state, vek::VEKFILEEncoding encoding)
{
    const vek::URL url = fileURL();
    for (auto _ : state) {
        auto read = fixture().service->readEntireFile(url, encoding);
        if (!read) {
            state.SkipWithError(read.error().localizedDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    setCounters(state, fileSize);
}

void RangedRead(benchmark::State& state)
{
    // Everything but the first and last page: one seek and one read of the range.
    const std::int64_t offset = 4096;
    const std::int64_t length = fileSize - 2 * 4096;
    const vek::URL url = fileURL();
    for (auto _ : state) {
        auto read = fixture().service->readEntireFile(url, vek::VEKFILEEncoding::byteBuffer(), offset, length);
        if (!read) {
            state.SkipWithError(read.error().localizedDescription().c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    setCounters(state, length);
}

void ChunkedRead(benchmark::State& state)
{
    const std::int64_t chunkSize = state.range(0);
    const vek::URL url = fileURL();
    for (auto _ : state) {
        auto publisher = fixture().service->readFileInChunks(url, vek::VEKFILEEncoding::byteBuffer(), chunkSize);
        if (!publisher) {
            state.SkipWithError(publisher.error().localizedDescription().c_str());
            return;
        }
        std::int64_t total = 0;
        bool failed = false;
        auto cancellable = publisher->sink([&](const auto& completion) { failed = !completion.isFinished(); },
                                           [&](vek::VEKFILEEncodingValueMapper value) {
                                               total += static_cast<std::int64_t>(value.bytes()->size());
                                           });
        if (failed || total != fileSize) {
            state.SkipWithError("chunked read did not deliver the whole file");
            return;
        }
    }
    setCounters(state, fileSize);
}

// Best and median of several `cat file > /dev/null` runs, in MB/s.
std::pair<double, double> catRate()
{
    std::vector<double> rates;
    const std::string command = "cat '" + fixture().path + "' > /dev/null";
    for (int i = 0; i < 7; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            return {0, 0};
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(fileSize) / 1e6 / took.count());
    }
    std::sort(rates.begin(), rates.end());
    return {rates.back(), rates[rates.size() / 2]};
}

// Prints each run as usual and keeps its MB/s for the closing comparison.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    std::vector<std::pair<std::string, double>> rates;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // One rate per benchmark: each run's, or with repetitions the median's.
            const bool counts = run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
            if (auto it = run.counters.find("MB/s"); it != run.counters.end() && counts) {
                rates.emplace_back(run.benchmark_name(), it->second.value);
            }
        }
    }
};

void makeFile()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    fixture().folder = pattern;
    fixture().path = pattern + "/data.bin";
    // Text-like bytes (printable ASCII) so the same file also reads as UTF-8.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(' ' + (i * 7919 + i / 97) % 95);
    }
    std::ofstream out(fixture().path, std::ios::binary);
    for (std::int64_t written = 0; written < fileSize; written += static_cast<std::int64_t>(block.size())) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    auto manager = std::make_shared<vek::FileManager>(vek::SandboxLayout{"bench", pattern + "/root"});
    fixture().service = std::make_shared<vek::VEKFILEManager>(manager);
}

}  // namespace

BENCHMARK_CAPTURE(WholeRead, bytes, vek::VEKFILEEncoding::byteBuffer())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeRead, utf8, vek::VEKFILEEncoding::string(vek::VEKFILEStringEncoding::utf8))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RangedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ChunkedRead)->Arg(64 * 1024)->Arg(1024 * 1024)->Arg(8 * 1024 * 1024)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    makeFile();
    benchmark::Initialize(&argc, argv);
    auto [catBest, catMedian] = catRate();  // also warms the page cache
    // One read before measuring, as a running shell has done: the first large buffer of a
    // process may wait for the kernel to gather huge pages.
    (void)fixture().service->readEntireFile(fileURL(), vek::VEKFILEEncoding::byteBuffer());
    std::printf("cat file > /dev/null (256 MB): best %.0f MB/s, median %.0f MB/s\n", catBest, catMedian);

    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto [catBestAfter, catMedianAfter] = catRate();
    double reference = std::max(catBest, catBestAfter);
    std::printf("\ncat file > /dev/null, again: best %.0f MB/s, median %.0f MB/s\n", catBestAfter, catMedianAfter);
    std::printf("%-32s %10s %10s\n", "reader (256 MB file)", "MB/s", "x cat");
    std::printf("%-32s %10.0f %10.2f\n", "cat file > /dev/null (best)", reference, 1.0);
    for (const auto& [name, rate] : reporter.rates) {
        std::printf("%-32s %10.0f %10.2f\n", name.c_str(), rate, reference > 0 ? rate / reference : 0.0);
    }
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(fixture().folder, ignored);
    return 0;
}
