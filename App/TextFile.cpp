/*
 * Makes the missing parent folders and then writes the whole text, each failed step giving a
 * message that names its path.
 */
#include "App/TextFile.h"

#include <fstream>
#include <system_error>

namespace vek {

std::expected<void, std::string> writeTextFile(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return std::unexpected("cannot create " + file.parent_path().string() + ": " + error.message());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next.
    out.close();
    if (!out) {
        return std::unexpected("cannot write " + file.string());
    }
    return {};
}

}  // namespace vek
