/*
 * Checks how the options of a plugin call turn into directories, encodings and data, and how file
 * attributes turn into the object handed back to JavaScript. Most tests are tables: each row
 * builds a call through the recorder, and the converter's answer is compared with the expected
 * value. Much of the attention goes to the difference between an option that is absent, one of the
 * wrong type and one with an unknown value, since these lead to different fallbacks.
 */
#include "FilesystemPlugin/CallOptionAccelerators.h"
#include "FilesystemPlugin/VEKFileStructures+Converters.h"

#include "tests/unit/Support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vek {
namespace {

using test::CallRecorder;

// The method name plays no part in these tests; only the options matter.
PluginCallPtr callWith(CallRecorder& recorder, JSObject options)
{
    return recorder.makeCall("writeFile", std::move(options));
}

TEST(CallOptionsTest, DirectoryNamesAreExactAndCaseSensitive)
{
    using T = VEKFILEDirectoryType;
    // Several names lead to the same documents directory. Anything that is not an exact match,
    // including other case or a leading space, gives no type, and choosing a fallback is left to
    // the caller.
    const std::pair<const char*, std::optional<T>> cases[] = {
        {"CACHE", T::cache},
        {"DATA", T::document},
        {"DOCUMENTS", T::document},
        {"EXTERNAL", T::document},
        {"EXTERNAL_CACHE", T::document},
        {"EXTERNAL_STORAGE", T::document},
        {"LIBRARY", T::library},
        {"LIBRARY_NO_CLOUD", T::notSyncedLibrary},
        {"TEMPORARY", T::temporary},
        {"cache", std::nullopt},
        {"Documents", std::nullopt},
        {" CACHE", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(createDirectoryType(name), type) << "'" << name << "'";
    }
}

TEST(CallOptionsTest, SearchPathFallbacksDifferBetweenTheTwoForms)
{
    CallRecorder recorder;
    const auto raw = VEKFILESearchPath::raw();
    const auto cache = VEKFILESearchPath::directory(VEKFILEDirectoryType::cache);
    const auto documents = VEKFILESearchPath::directory(VEKFILEDirectoryType::document);
    const auto temporary = VEKFILESearchPath::directory(VEKFILEDirectoryType::temporary);
    struct Case {
        std::optional<JSValue> option;
        VEKFILESearchPath plain;        // getSearchPath(key)
        VEKFILESearchPath withDefault;  // getSearchPath(key, temporary)
    };
    // An absent, empty or non-text option means a raw path in the plain form, while an unknown
    // name means documents. The form with a default uses that default in both situations. "cache"
    // counts as unknown, since names are case-sensitive.
    const Case cases[] = {
        {std::nullopt, raw, temporary},
        {JSValue(""), raw, temporary},
        {JSValue("CACHE"), cache, cache},
        {JSValue("cache"), documents, temporary},
        {JSValue("SOMEWHERE"), documents, temporary},
        {JSValue(3), raw, temporary},  // not a string: absent
    };
    for (const auto& c : cases) {
        JSObject options;
        if (c.option) {
            options.emplace("directory", *c.option);
        }
        auto call = callWith(recorder, options);
        EXPECT_EQ(getSearchPath(*call, "directory"), c.plain) << serializeJSON(JSValue(options));
        EXPECT_EQ(getSearchPath(*call, "directory", temporary), c.withDefault) << serializeJSON(JSValue(options));
        // The form that also checks the option: none for one that is there and no text.
        const bool text = !c.option || c.option->asString() != nullptr;
        // The number 3 is the one row where this form differs from the plain one: it reports no
        // value instead of a raw path, so a caller can reject the option.
        EXPECT_EQ(searchPathOption(*call, "directory"), text ? std::optional(c.plain) : std::nullopt)
            << serializeJSON(JSValue(options));
    }
}

TEST(CallOptionsTest, EncodingNames)
{
    CallRecorder recorder;
    const auto utf8 = VEKFILEEncoding::string(VEKFILEStringEncoding::utf8);
    // Only a missing option selects bytes. An unknown name still means text and falls back to
    // UTF-8, so "ASCII" in capitals gives utf8, not ascii.
    const std::pair<std::optional<const char*>, VEKFILEEncoding> cases[] = {
        {std::nullopt, VEKFILEEncoding::byteBuffer()},
        {"ascii", VEKFILEEncoding::string(VEKFILEStringEncoding::ascii)},
        {"utf16", VEKFILEEncoding::string(VEKFILEStringEncoding::utf16)},
        {"utf8", utf8},
        {"UTF8", utf8},
        {"utf-8", utf8},
        {"ASCII", utf8},
        {"base64", utf8},
        {"", utf8},
    };
    for (const auto& [name, encoding] : cases) {
        JSObject options;
        if (name) {
            options.emplace("encoding", *name);
        }
        EXPECT_EQ(getEncoding(*callWith(recorder, options), "encoding"), encoding) << name.value_or("(absent)");
    }
}

TEST(CallOptionsTest, EncodingMapperFromDataAndEncoding)
{
    CallRecorder recorder;
    struct Case {
        JSObject options;
        bool present;
        bool bytes;
        std::string value;
    };
    // Without an encoding the data must be base64, with or without a data URL in front: "aGk="
    // decodes to "hi". Empty data is valid and gives zero bytes, unlike text that fails to decode,
    // which gives no mapper at all.
    const Case cases[] = {
        {{{"data", "aGk="}}, true, true, "hi"},
        {{{"data", "data:text/plain;base64,aGk="}}, true, true, "hi"},
        // With an encoding, a data URL is text like any other.
        {{{"data", "data:text/plain;base64,aGk="}, {"encoding", "utf8"}}, true, false, "data:text/plain;base64,aGk="},
        {{{"data", "hi there"}, {"encoding", "ascii"}}, true, false, "hi there"},
        {{{"data", ""}}, true, true, ""},
        {{{"data", "not base64!"}}, false, false, ""},
        {{{"encoding", "utf8"}}, false, false, ""},
        {{{"data", 12}}, false, false, ""},
    };
    for (const auto& c : cases) {
        const auto mapper = getEncodingMapper(*callWith(recorder, c.options));
        const std::string label = serializeJSON(JSValue(c.options));
        ASSERT_EQ(mapper.has_value(), c.present) << label;
        if (!mapper) {
            continue;
        }
        // Has to hold before the branches below, which dereference either the bytes or the text.
        ASSERT_EQ(mapper->isByteBuffer(), c.bytes) << label;
        if (c.bytes) {
            EXPECT_EQ(std::string(mapper->bytes()->begin(), mapper->bytes()->end()), c.value) << label;
        } else {
            EXPECT_EQ(*mapper->text(), c.value) << label;
        }
    }
}

TEST(CallOptionsTest, PermissionSuccessResolvesGrantedWithKeepAliveOff)
{
    CallRecorder recorder;
    auto call = recorder.makeCall("checkPermissions");
    // Switched on first, so that the false in the result shows the handler turned it off.
    call->setKeepAlive(true);
    handlePermissionSuccess(*call);
    const auto& result = recorder.only();
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.keepAlive);
    EXPECT_EQ(result.data, (JSObject{{"publicStorage", "granted"}}));
}

TEST(ConvertersTest, TimesRoundHalfAwayFromZeroAndUnrepresentableTimesAreZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A double outside the range of the 64-bit integer must be caught before the cast, which would
    // otherwise be undefined behaviour. The last two rows sit on either side of that limit: the
    // largest double below 2^64 passes, and 2^64 itself gives 0.
    const std::pair<double, std::uint64_t> cases[] = {
        {0.0, 0},
        {1500.0, 1500},
        {1500.4999, 1500},
        {1500.5, 1501},
        {2.5, 3},  // not to even
        {1700000000123.5, 1700000000124},
        {-0.4, 0},
        {-0.5, 0},  // rounds to -1: before 1970
        {-86400000.0, 0},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
        {18446744073709549568.0, 18446744073709549568ULL},  // largest double below 2^64
        {18446744073709551616.0, 0},                        // 2^64
    };
    for (const auto& [milliseconds, expected] : cases) {
        EXPECT_EQ(jsTimestamp(milliseconds), expected) << milliseconds;
    }
}

TEST(ConvertersTest, ItemObjectTakesNameAndUriFromTheURL)
{
    // The times have fractions on purpose: 1500.5 becomes 1501 and 2499.4 becomes 2499, so the
    // object carries whole milliseconds.
    VEKFILEItemAttributeModel attributes;
    attributes.type = VEKFILEItemType::directory;
    attributes.size = 4096;
    attributes.creationDateTimestamp = 1500.5;
    attributes.modificationDateTimestamp = 2499.4;
    const auto url = URL::fileURL("/data/Documents/my dir/");
    // The trailing slash must not make the name empty. The name stays readable, while the space is
    // percent-encoded in the uri.
    EXPECT_EQ(toJSResult(attributes, url), (JSObject{
                                               {"name", "my dir"},
                                               {"type", "directory"},
                                               {"size", 4096},
                                               {"ctime", 1501},
                                               {"mtime", 2499},
                                               {"uri", "file:///data/Documents/my%20dir/"},
                                           }));
    // The URL still ends in a slash, so the type has to come from the attributes.
    attributes.type = VEKFILEItemType::file;
    EXPECT_EQ(toJSResult(attributes, url).at("type"), JSValue("file"));
}

}  // namespace
}  // namespace vek
