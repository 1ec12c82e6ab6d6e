// A call's answer carrying a file of 24 MiB as 32 MiB of Base64, the largest
// message the bridge usually sees, written to JSON text and read back: by the
// shell's JSON text (Platform/Foundation/JSONTextWriter.h, JSONTextReader.h),
// by nlohmann-json and, for reading, by simdjson. Every writer and reader
// works on the same value and the same text, built before anything is timed.
// Beside it the message read most often, a page's call of about 170 bytes:
// read whole, member by member as the window reads it, and by nlohmann-json.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <string>

#include "Platform/Foundation/JSONTextReader.h"
#include "Platform/Foundation/JSONTextWriter.h"

namespace {

constexpr std::size_t payloadSize = 32 * 1024 * 1024;

// Base64 text of pseudo-random bytes: every character is one that JSON strings
// carry as it is, as in a real file's answer.
std::string base64Payload()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(payloadSize, 'A');
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (char& c : text) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = alphabet[state >> 58];
    }
    return text;
}

struct Inputs {
    vek::JSValue value;
    nlohmann::json document;
    std::string text;
    simdjson::padded_string padded;
};

// The answer to a read of a file, shaped as the bridge sends it.
const Inputs& inputs()
{
    static const Inputs made = [] {
        const std::string payload = base64Payload();
        Inputs in;
        in.value = vek::JSValue(vek::JSObject{
            {"type", "result"},
            {"id", "Filesystem.readFile.17"},
            {"success", true},
            {"keepAlive", false},
            {"data", vek::JSObject{{"data", payload}, {"encoding", "base64"}, {"size", 24 * 1024 * 1024}}},
        });
        in.document = {
            {"type", "result"},
            {"id", "Filesystem.readFile.17"},
            {"success", true},
            {"keepAlive", false},
            {"data", {{"data", payload}, {"encoding", "base64"}, {"size", 24 * 1024 * 1024}}},
        };
        vek::appendJSON(in.text, in.value);
        in.padded = simdjson::padded_string(in.text);
        return in;
    }();
    return made;
}

void countBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(inputs().text.size()));
}

void WriteOursString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string out;
        vek::appendJSON(out, inputs().value);
        benchmark::DoNotOptimize(out.data());
    }
    countBytes(state);
}

// The bridge's form: long clean runs are referenced, not copied.
void WriteOursPieces(benchmark::State& state)
{
    for (auto _ : state) {
        vek::JSONPieces out;
        vek::appendJSON(out, inputs().value);
        auto views = out.views();
        benchmark::DoNotOptimize(views.data());
    }
    countBytes(state);
}

void WriteNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        std::string out = inputs().document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(out.data());
    }
    countBytes(state);
}

void ReadOurs(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = vek::parseJSONText(inputs().text);
        if (!value) {
            state.SkipWithError(value.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(value->asObject());
    }
    countBytes(state);
}

void ReadNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto document = nlohmann::json::parse(inputs().text);
        benchmark::DoNotOptimize(document.size());
    }
    countBytes(state);
}

// The parser is kept between reads, as a program reading many messages keeps
// it. With `copied`, the payload is copied out of its document into a string
// of the caller's, as a value read by ours holds it.
void ReadSimdjson(benchmark::State& state, bool copied)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element document;
        std::string_view payload;
        if (parser.parse(inputs().padded).get(document) != simdjson::SUCCESS ||
            document["data"]["data"].get(payload) != simdjson::SUCCESS || payload.size() != payloadSize) {
            state.SkipWithError("the payload did not read back");
            return;
        }
        if (copied) {
            std::string owned(payload);
            benchmark::DoNotOptimize(owned.data());
        } else {
            benchmark::DoNotOptimize(payload.data());
        }
    }
    countBytes(state);
}

// A getUri call as the page's client writes it.
constexpr std::string_view callText =
    R"({"secret":"9f2c4e81b7a3d56e0c1f8a9b2d4e6f70a1b3c5d7e9f10325","id":"k3J9qLx2Vb7T.1234",)"
    R"("plugin":"Filesystem","method":"getUri","options":{"path":"a.txt","directory":"DATA"}})";

void ReadCallWhole(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = vek::parseJSONText(callText);
        if (!value) {
            state.SkipWithError(value.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(value->asObject());
    }
}

// Strings into strings of their own, the options straight into an object, as
// the window reads the page's calls.
void ReadCallMembers(benchmark::State& state)
{
    for (auto _ : state) {
        vek::JSONMemberReader reader(callText);
        std::string strings[4];
        vek::JSObject options;
        bool hasOptions = false;
        std::size_t count = 0;
        for (;;) {
            auto key = reader.nextKey();
            if (!key || !*key) {
                if (!key) {
                    state.SkipWithError(key.error().c_str());
                }
                break;
            }
            if (**key == "options") {
                auto read = reader.objectValue(options);
                hasOptions = read && *read;
            } else if (auto text = reader.stringValue(); text && *text && count < 4) {
                strings[count++] = std::move(**text);
            }
        }
        if (count != 4 || !hasOptions) {
            state.SkipWithError("the call did not read back");
            return;
        }
        benchmark::DoNotOptimize(strings[0].data());
        benchmark::DoNotOptimize(options.size());
    }
}

void ReadCallNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto document = nlohmann::json::parse(callText);
        benchmark::DoNotOptimize(document.size());
    }
}

}  // namespace

BENCHMARK(WriteOursString)->Name("write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOursPieces)->Name("write/ours-pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteNlohmann)->Name("write/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOurs)->Name("read/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNlohmann)->Name("read/nlohmann")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadSimdjson, document, false)->Name("read/simdjson")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadSimdjson, copied, true)->Name("read/simdjson-copied")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadCallWhole)->Name("call/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCallMembers)->Name("call/ours-members")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadCallNlohmann)->Name("call/nlohmann")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    (void)inputs();  // built before the first measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
