/*
 * Checks how a dictionary of file attributes becomes a VEKFILEItemAttributeModel, and how the item
 * kind is written as JSON. Each table row pairs a dictionary with the exact model expected, and
 * one loop runs create over the rows. An absent or unusable attribute must leave zero in its
 * field, or file as the kind, instead of failing.
 */
#include "VEKFilesystemLib/VEKFILEItemAttributeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vek {
namespace {

// The model tells directories by the type the file manager reports for them.
static_assert(fileTypeDirectoryValue == FileAttributeType::directory);

// Takes the unit the model reports, so at(1500) must come back as 1500.0.
Date at(std::int64_t milliseconds)
{
    return Date(std::chrono::milliseconds(milliseconds));
}

struct ModelCase {
    const char* name;
    FileAttributes attributes;
    // Initialised by position: creation time, modification time, size, kind.
    VEKFILEItemAttributeModel expected;
};

TEST(ItemAttributeModel, BuildsFromTheAttributeDictionary)
{
    using K = FileAttributeKey;
    const std::string directory(fileTypeDirectoryValue);
    // Sizes are converted only when exact: 3.0 gives 3, but 3.5 gives 0, not 3. A size of -1 must
    // not wrap to UINT64_MAX, and 2^64 is one past that maximum, so both give 0.
    const ModelCase cases[] = {
        {"empty", {}, {0, 0, 0, VEKFILEItemType::file}},
        {"times in milliseconds",
         {{K::creationDate, at(1500)}, {K::modificationDate, at(1700000000250)}, {K::size, std::uint64_t{42}}},
         {1500.0, 1700000000250.0, 42, VEKFILEItemType::file}},
        {"directory without size", {{K::type, directory}}, {0, 0, 0, VEKFILEItemType::directory}},
        {"link", {{K::type, std::string(FileAttributeType::symbolicLink)}}, {0, 0, 0, VEKFILEItemType::file}},
        {"type must match exactly", {{K::type, std::string("nsfiletypedirectory")}}, {0, 0, 0, VEKFILEItemType::file}},
        {"wrong kinds count as missing",
         {{K::creationDate, std::string("yesterday")}, {K::type, std::int64_t{1}}, {K::size, std::string("12")}},
         {0, 0, 0, VEKFILEItemType::file}},
        {"largest size", {{K::size, std::numeric_limits<std::uint64_t>::max()}}, {0, 0, UINT64_MAX, VEKFILEItemType::file}},
        {"signed size", {{K::size, std::int64_t{7}}}, {0, 0, 7, VEKFILEItemType::file}},
        {"negative size", {{K::size, std::int64_t{-1}}}, {0, 0, 0, VEKFILEItemType::file}},
        {"whole double size", {{K::size, 3.0}}, {0, 0, 3, VEKFILEItemType::file}},
        {"fractional size", {{K::size, 3.5}}, {0, 0, 0, VEKFILEItemType::file}},
        {"size of 2^64", {{K::size, 18446744073709551616.0}}, {0, 0, 0, VEKFILEItemType::file}},
        {"size NaN", {{K::size, std::nan("")}}, {0, 0, 0, VEKFILEItemType::file}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since all rows share one expectation.
        SCOPED_TRACE(c.name);
        auto model = VEKFILEItemAttributeModel::create(c.attributes);
        EXPECT_EQ(model, c.expected) << model.creationDateTimestamp << " " << model.modificationDateTimestamp << " "
                                     << model.size;
    }
}

// Compares the exact text, so added whitespace would fail too.
TEST(ItemAttributeModel, TheKindEncodesAsOneKeyWithAnEmptyObject)
{
    EXPECT_EQ(encodeJSON(VEKFILEItemType::directory), R"({"directory":{}})");
    EXPECT_EQ(encodeJSON(VEKFILEItemType::file), R"({"file":{}})");
}

}  // namespace
}  // namespace vek
