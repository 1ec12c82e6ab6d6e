#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vek {

// The folder a web application is served from. Maps the path of a request to
// a file inside the folder and refuses every path that would leave it: ".."
// components, encoded or not, and symbolic links that point outside.
class WebRoot {
public:
    enum class Refusal {
        invalid,   // not a path (no leading "/", bad or NUL escape)
        outside,   // names something outside the folder
        notFound,  // no such file (or not a regular file)
    };

    struct File {
        std::filesystem::path path;
        std::string mimeType;
    };

    // The folder is made canonical once; an empty path serves nothing.
    explicit WebRoot(const std::filesystem::path& folder);

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

    // `percentEncodedPath` as it stands in the URL ("/", "/app.js",
    // "/img/a%20b.png"); a directory serves its index.html.
    [[nodiscard]] std::expected<File, Refusal> resolve(std::string_view percentEncodedPath) const;

    // The MIME type served for a file name; "application/octet-stream" when unknown.
    [[nodiscard]] static std::string mimeTypeFor(const std::filesystem::path& file);

private:
    std::filesystem::path folder_;
};

}  // namespace vek
