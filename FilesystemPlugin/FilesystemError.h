#pragma once

#include "vekshell/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The file methods an error can name. The raw value of each is its name.
enum class VEKFileMethod {
    readFile,
    readFileInChunks,
    writeFile,
    appendFile,
    deleteFile,
    mkdir,
    rmdir,
    readdir,
    stat,
    getUri,
    rename,
    copy,
};

[[nodiscard]] std::string_view rawValue(VEKFileMethod method) noexcept;
// Exactly the twelve names; none for anything else (downloadFile and the
// permission methods included).
[[nodiscard]] std::optional<VEKFileMethod> fileMethodFromRawValue(std::string_view rawValue) noexcept;
// The method a call names; a name that is no file method gives getUri.
[[nodiscard]] VEKFileMethod fileMethod(const PluginCall& call) noexcept;

// Every way a file call fails, with the message and the "KV-PLUG-FILE-nnnn"
// code the page sees.
class FilesystemError {
public:
    enum class Kind {
        invalidInput,            // method()
        invalidPath,             // path(), reason()
        fileNotFound,            // method(), path()
        directoryAlreadyExists,  // path()
        operationFailed,         // method(), underlyingError()
        bridgeNotInitialised,
        parentDirectoryMissing,
        cannotDeleteChildren,
    };

    [[nodiscard]] static FilesystemError invalidInput(VEKFileMethod method);
    [[nodiscard]] static FilesystemError invalidPath(std::string path, std::optional<FileServiceError> reason);
    [[nodiscard]] static FilesystemError fileNotFound(VEKFileMethod method, std::string path);
    [[nodiscard]] static FilesystemError directoryAlreadyExists(std::string path);
    [[nodiscard]] static FilesystemError operationFailed(VEKFileMethod method, FileServiceError error);
    [[nodiscard]] static FilesystemError bridgeNotInitialised();
    [[nodiscard]] static FilesystemError parentDirectoryMissing();
    [[nodiscard]] static FilesystemError cannotDeleteChildren();

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // Payloads; getUri or empty where the case carries none.
    [[nodiscard]] VEKFileMethod method() const noexcept { return method_; }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // The reason of invalidPath (optional) and the error of operationFailed (always present).
    [[nodiscard]] const std::optional<FileServiceError>& underlyingError() const noexcept { return underlying_; }

    [[nodiscard]] std::string description() const;
    [[nodiscard]] int codeNumber() const noexcept;
    [[nodiscard]] std::string code() const;

private:
    explicit FilesystemError(Kind kind) : kind_(kind) {}

    Kind kind_;
    VEKFileMethod method_ = VEKFileMethod::getUri;
    std::string path_;
    std::optional<FileServiceError> underlying_;
};

// Rejects a call with the error's message and code, and no error object or data.
// The keep-alive flag is left as it is.
void reject(PluginCall& call, const FilesystemError& error);

}  // namespace vek
