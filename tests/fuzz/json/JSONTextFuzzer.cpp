// The one-pass JSON reader and writer of the bridge: any text either reads or
// is refused; what it reads is what the JSON library reads from the same text
// (where that library takes it); what reads writes back to the same value;
// the writers (string, pieces and streaming pieces) agree; and any bytes
// written as a JSON string read back as the JSON library's replacement of them.
#include "Platform/Foundation/JSONTextReader.h"
#include "Platform/Foundation/JSONTextWriter.h"
#include "tests/fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string joined(const vek::JSONPieces& pieces)
{
    std::string text;
    for (std::string_view view : pieces.views()) {
        text.append(view);
    }
    vek::fuzz::check(text.size() == pieces.size(), "pieces report a size other than their text's");
    return text;
}

void checkDocument(std::string_view text)
{
    auto value = vek::parseJSONText(text);
    if (!value) {
        return;
    }
    // The library has no dates: a date is compared in its written form,
    // {"$date": milliseconds}.
    const auto library = nlohmann::json::parse(text, nullptr, false);
    if (!library.is_discarded()) {
        vek::fuzz::check(vek::fuzz::sameData(library, vek::toJSON(*value)),
                         "the reader and the JSON library read the same text as different values");
    }

    std::string written;
    vek::appendJSON(written, *value);
    auto again = vek::parseJSONText(written);
    vek::fuzz::check(again.has_value(), "written JSON does not read back");
    vek::fuzz::check(vek::fuzz::sameAfterWriting(*value, *again), "a value changed through writing and reading");

    vek::JSONPieces pieces;
    vek::appendJSON(pieces, *value);
    vek::fuzz::check(joined(pieces) == written, "the pieces writer and the string writer disagree");
}

void checkString(std::string_view bytes)
{
    // A first byte 'L' stretches the text past the length from which the
    // pieces writer references runs instead of copying them.
    std::string raw(bytes);
    if (!raw.empty() && raw.front() == 'L') {
        raw.insert(1, vek::JSONPieces::referenceFrom + 1, 'x');
    }
    std::string written;
    vek::appendJSONString(written, raw);
    vek::fuzz::check(written.find("\xE2\x80\xA8") == std::string::npos &&
                         written.find("\xE2\x80\xA9") == std::string::npos,
                     "U+2028 or U+2029 written unescaped: the text is no JavaScript literal");
    auto read = vek::parseJSONText(written);
    vek::fuzz::check(read.has_value() && read->isString(), "a written string does not read back as a string");

    // The JSON library replaces ill-formed UTF-8 the same way.
    const auto expected = nlohmann::json::parse(
        nlohmann::json(raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    vek::fuzz::check(*read->asString() == expected.get<std::string>(),
                     "text that is not UTF-8 is replaced otherwise than by the JSON library");

    vek::JSONPieces pieces;
    vek::appendJSONString(pieces, raw);
    vek::fuzz::check(joined(pieces) == written, "the pieces writer and the string writer disagree on a string");

    // Streaming in the smallest batches, which cut the long run of an 'L' text.
    std::string streamed;
    auto take = [&](const std::vector<std::string_view>& views) {
        for (std::string_view view : views) {
            streamed.append(view);
        }
    };
    vek::JSONPieces batches(take, vek::JSONPieces::referenceFrom);
    vek::appendJSONString(batches, raw);
    take(batches.views());
    vek::fuzz::check(streamed == written, "streaming pieces and the string writer disagree on a string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkDocument(text);
    checkString(text);
    return 0;
}
