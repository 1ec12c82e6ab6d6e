/*
 * Carries out operations on the file service and settles the plugin call with the outcome. run()
 * and execute() send a chunked read to processFileInChunks(), which subscribes to a publisher and
 * resolves the call many times; everything else goes to settle(). There a large Base64 read may be
 * answered with a streamed string, and the rest passes through perform(), which turns service
 * results into the object the page gets. Service failures go through mapError(), so the page sees
 * the same errors whichever way a read was done.
 */
#include "FilesystemPlugin/FilesystemOperationExecutor.h"

#include "FilesystemPlugin/Base64FileText.h"
#include "FilesystemPlugin/Overloaded.h"

#include "FilesystemPlugin/VEKFileStructures+Converters.h"
#include "Platform/Foundation/FoundationError.h"
#include "Runtime/Base64/Base64.h"
#include "VEKFilesystemLib/URL+Extension.h"

#include <algorithm>
#include <limits>

namespace vek {

namespace {

// {"key": value}, built without copying the value (an initializer list
// would copy a file's whole contents).
JSObject singleKeyObject(const char* key, JSValue value)
{
    JSObject object;
    object.emplace(key, std::move(value));
    return object;
}

// The text the page gets for contents: text as it is, bytes in Base64.
std::string contentText(VEKFILEEncodingValueMapper&& contents)
{
    // The variant is visited as an rvalue so that text can be moved out instead of copied; the
    // contents are used up afterwards.
    return std::visit(Overloaded{
                          [](VEKFILEEncodingValueMapper::ByteBuffer&& bytes) { return base64Encode(bytes.value); },
                          [](VEKFILEEncodingValueMapper::String&& text) { return std::move(text.value); },
                      },
                      std::move(contents).value());
}

// Reads of Base64 of this many bytes or more stream their text where the call's
// responder takes it: below that the text is made sooner than a stream starts.
constexpr std::uint64_t streamFrom = std::uint64_t{4} << 20;

// Whether a Base64 read of `read` is worth a stream: one of a regular file (what
// the attributes call a file and give a size) with a large enough range.
bool worthStreaming(const VEKFILEService& service, const FilesystemOperation::ReadFile& read)
{
    // Failing to get attributes is not reported here. The answer is false, and the ordinary read
    // that follows meets and reports any error itself.
    auto attributes = service.getItemAttributes(read.url);
    if (!attributes || attributes->type != VEKFILEItemType::file) {
        return false;
    }
    // A negative offset counts as the start of the file. The comparison below keeps the unsigned
    // subtraction from wrapping when the offset lies past the end. For example, a 10 MiB file read
    // from 7 MiB leaves 3 MiB, which is under the 4 MiB threshold, so it is not streamed.
    const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(read.offset, 0));
    std::uint64_t size = attributes->size > start ? attributes->size - start : 0;
    // A length of 0 or less leaves the whole remainder counted. A positive one can lower the size
    // but not raise it beyond what the file holds.
    if (read.length >= 1) {
        size = std::min(size, static_cast<std::uint64_t>(read.length));
    }
    return size >= streamFrom;
}

// Settles a Base64 read with a stream of its text. The file is opened first, so
// that one that cannot be opened is rejected as ever.
void streamBase64(const VEKFILEService& service, const FilesystemOperation::ReadFile& read,
                  const FilesystemOperation& operation, const PluginCallPtr& call)
{
    auto reader = service.openRange(read.url, read.offset, read.length);
    if (!reader) {
        reject(*call, FilesystemOperationExecutor::mapError(reader.error(), operation));
        return;
    }
    // Shared ownership lets the callback below keep the reader for as long as the callback itself
    // exists, beyond the return of this function.
    std::shared_ptr<const VEKFILERangeReader> shared = std::move(*reader);
    // Taken before the reader is moved into the callback. It is 0 when the reader does not know
    // its size or no text length can be given for it.
    const std::size_t sizeHint = base64TextLength(shared->expectedSize().value_or(0)).value_or(0);
    call->setKeepAlive(false);
    // The callback owns everything it uses: the reader, the path and a copy of the operation. The
    // parameters here are references that may be gone by the time the text is asked for.
    call->resolve(JSObject(), "data",
                  StreamedString{[shared = std::move(shared), path = urlPath(read.url),
                                  operation](const StreamedString::Piece& piece) -> std::expected<void, CallError> {
                      // By now the call has been resolved, so a read that fails partway cannot be
                      // passed to reject(). The failure is returned to whoever pulls the stream,
                      // with the same message and code a rejection would carry.
                      auto written = writeAsBase64(*shared, path, piece);
                      if (!written) {
                          const FilesystemError error =
                              FilesystemOperationExecutor::mapError(written.error(), operation);
                          return std::unexpected(
                              CallError{error.description(), error.code(), std::nullopt, std::nullopt});
                      }
                      return {};
                  },
                                 sizeHint});
}

}  // namespace

// The constructor is private, which rules out make_shared. Executors must be owned by a shared_ptr
// because processFileInChunks() calls shared_from_this().
std::shared_ptr<FilesystemOperationExecutor> FilesystemOperationExecutor::create(
    std::shared_ptr<const VEKFILEService> service)
{
    return std::shared_ptr<FilesystemOperationExecutor>(new FilesystemOperationExecutor(std::move(service)));
}

void FilesystemOperationExecutor::execute(FilesystemOperation operation, const PluginCallPtr& call)
{
    if (const auto* read = std::get_if<FilesystemOperation::ReadFileInChunks>(&operation.value())) {
        // An error returned here means that the stream did not start, and the call is rejected
        // once. Failures after the start are settled by the completion handler instead.
        if (auto started = processFileInChunks(*read, operation, call); !started) {
            reject(*call, started.error());
        }
        return;
    }
    settle(*service_, operation, call);
}

void FilesystemOperationExecutor::run(const std::shared_ptr<const VEKFILEService>& service,
                                      FilesystemOperation operation, const PluginCallPtr& call)
{
    if (std::holds_alternative<FilesystemOperation::ReadFileInChunks>(operation.value())) {
        // The new executor is a temporary; during the stream it is held by the completion
        // handler's self capture.
        create(service)->execute(std::move(operation), call);
        return;
    }
    settle(*service, operation, call);
}

void FilesystemOperationExecutor::settle(const VEKFILEService& service, const FilesystemOperation& operation,
                                         const PluginCallPtr& call)
{
    // The cheap tests come first: attributes are looked up just for Base64 reads whose call can
    // take a streamed string. A read that is not worth streaming falls through to the ordinary
    // path below.
    if (const auto* read = std::get_if<FilesystemOperation::ReadFile>(&operation.value());
        read != nullptr && read->encoding.isByteBuffer() && call->takesStreamedStrings()) {
        if (worthStreaming(service, *read)) {
            streamBase64(service, *read, operation, call);
            return;
        }
    }
    auto result = perform(service, operation);
    if (!result) {
        reject(*call, mapError(result.error(), operation));
        return;
    }
    call->setKeepAlive(false);
    // Success has two forms: an object to send, or an empty optional meaning that the call
    // resolves without data. The first dereference reaches the optional, the second the object,
    // which is moved out.
    if (*result) {
        call->resolve(std::move(**result));
    } else {
        call->resolve();
    }
}

std::expected<std::optional<JSObject>, FileServiceError> FilesystemOperationExecutor::perform(
    const VEKFILEService& service, const FilesystemOperation& operation)
{
    using Result = std::expected<std::optional<JSObject>, FileServiceError>;
    // Work that answers nothing resolves with no data.
    auto nothing = [](std::expected<void, FileServiceError> done) -> Result {
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
        return std::optional<JSObject>();
    };
    // The URI is built after the work has succeeded, from the URL the caller chooses: the target
    // of a write or the destination of a copy.
    auto uri = [](std::expected<void, FileServiceError> done, const URL& url) -> Result {
        if (!done) {
            return std::unexpected(std::move(done.error()));
        }
        return singleKeyObject("uri", url.absoluteString());
    };

    return std::visit(
        Overloaded{
            [&](const FilesystemOperation::ReadFile& op) -> Result {
                // Byte reads get their Base64 text straight from readAsBase64(), so contentText()
                // below is reached by reads with a text encoding.
                if (op.encoding.isByteBuffer()) {
                    auto text = readAsBase64(service, op);
                    if (!text) {
                        return std::unexpected(std::move(text.error()));
                    }
                    return singleKeyObject("data", std::move(*text));
                }
                auto contents = service.readEntireFile(op.url, op.encoding, op.offset, op.length);
                if (!contents) {
                    return std::unexpected(std::move(contents.error()));
                }
                return singleKeyObject("data", contentText(std::move(*contents)));
            },
            [&](const FilesystemOperation::ReadFileInChunks&) -> Result {
                // Streamed by processFileInChunks; execute never comes here with it.
                return std::optional<JSObject>();
            },
            [&](const FilesystemOperation::Readdir& op) -> Result {
                auto entries = service.listDirectory(op.url);
                if (!entries) {
                    return std::unexpected(std::move(entries.error()));
                }
                JSArray files;
                files.reserve(entries->size());
                for (const URL& entry : *entries) {
                    // One entry whose attributes cannot be read fails the whole listing, for
                    // instance an item removed since the directory was listed. No partial list is
                    // returned, and the error names the directory, not the entry.
                    auto attributes = service.getItemAttributes(entry);
                    if (!attributes) {
                        return std::unexpected(std::move(attributes.error()));
                    }
                    files.emplace_back(toJSResult(*attributes, entry));
                }
                return singleKeyObject("files", std::move(files));
            },
            [&](const FilesystemOperation::Stat& op) -> Result {
                // Three states are told apart: no outer value means nobody has looked yet, an
                // outer value holding an error is the failure found while resolving the path, and
                // otherwise the attributes are ready. The first two must not be confused, or a
                // known failure would cause a second lookup. The operation is const here, so the
                // error is copied, not moved.
                if (op.attributes) {
                    if (!*op.attributes) {
                        return std::unexpected(op.attributes->error());
                    }
                    return toJSResult(**op.attributes, op.url);
                }
                auto attributes = service.getItemAttributes(op.url);
                if (!attributes) {
                    return std::unexpected(std::move(attributes.error()));
                }
                return toJSResult(*attributes, op.url);
            },
            [&](const FilesystemOperation::GetUri& op) -> Result { return singleKeyObject("uri", op.url.absoluteString()); },
            [&](const FilesystemOperation::Write& op) -> Result {
                return uri(service.saveFile(op.url, op.encodingMapper, op.recursive), op.url);
            },
            [&](const FilesystemOperation::Append& op) -> Result {
                return nothing(service.appendData(op.encodingMapper, op.url, op.recursive));
            },
            [&](const FilesystemOperation::Mkdir& op) -> Result {
                return nothing(service.createDirectory(op.url, op.recursive));
            },
            [&](const FilesystemOperation::Rmdir& op) -> Result {
                return nothing(service.removeDirectory(op.url, op.recursive));
            },
            [&](const FilesystemOperation::Delete& op) -> Result { return nothing(service.deleteFile(op.url)); },
            [&](const FilesystemOperation::Rename& op) -> Result {
                return nothing(service.renameItem(op.source, op.destination));
            },
            [&](const FilesystemOperation::Copy& op) -> Result {
                // The answer is the URI of the new item, though a failure of the same operation is
                // reported under the source.
                return uri(service.copyItem(op.source, op.destination), op.destination);
            },
        },
        operation.value());
}

std::optional<std::int64_t> FilesystemOperationExecutor::adjustedChunkSize(std::int64_t chunkSize,
                                                                           const VEKFILEEncoding& encoding) noexcept
{
    // Text is not joined from Base64 groups, so its chunk size needs no rounding.
    if (!encoding.isByteBuffer()) {
        return chunkSize;
    }
    // % truncates, so the remainder takes the sign of chunkSize.
    const std::int64_t base = chunkSize - chunkSize % 3;
    // Tested before adding, because signed overflow is undefined. Just the two largest 64-bit
    // values end here: 9223372036854775806 is itself a multiple of three, and adding 3 would not
    // fit. One less, 9223372036854775805, rounds down to 9223372036854775803 and gives
    // 9223372036854775806. An everyday size of 100 becomes 99, then 102.
    if (base > std::numeric_limits<std::int64_t>::max() - 3) {
        return std::nullopt;
    }
    return base + 3;
}

std::expected<void, FilesystemError> FilesystemOperationExecutor::processFileInChunks(
    const FilesystemOperation::ReadFileInChunks& read, const FilesystemOperation& operation,
    const PluginCallPtr& call)
{
    // Settled before the service is asked, so a size that cannot be rounded is invalid input and
    // not a file error.
    const auto chunkSize = adjustedChunkSize(read.chunkSize, read.encoding);
    if (!chunkSize) {
        return std::unexpected(FilesystemError::invalidInput(VEKFileMethod::readFileInChunks));
    }
    auto publisher = service_->readFileInChunks(read.url, read.encoding, *chunkSize, read.offset, read.length);
    if (!publisher) {
        return std::unexpected(mapError(publisher.error(), operation));
    }
    // The publisher reads synchronously: every piece and the end arrive before
    // sink() returns.
    publisher
        ->sink(
            [self = shared_from_this(), call, operation](const Completion<FileServiceError>& completion) {
                // The handler captures its own copy of the operation for mapError(), and the
                // shared self that keeps the executor and its subscriptions alive.
                if (completion.isFinished()) {
                    call->setKeepAlive(false);
                    call->resolve(singleKeyObject("data", std::string()));
                } else {
                    // reject() leaves the keep-alive flag alone, so after at least one piece it is
                    // still true when the call is rejected.
                    reject(*call, mapError(*completion.error(), operation));
                }
            },
            [call](VEKFILEEncodingValueMapper piece) {
                std::string text = contentText(std::move(piece));
                // Set again for each piece and before resolving, so that the call is marked as
                // having more to come when the piece is delivered.
                call->setKeepAlive(true);
                call->resolve(singleKeyObject("data", std::move(text)));
            })
        .store(cancellables_);
    // Success here means that the stream was started, not that it went well. A failure during it
    // has already rejected the call, so the caller must not settle the call again.
    return {};
}

FilesystemError FilesystemOperationExecutor::mapError(const FileServiceError& error,
                                                      const FilesystemOperation& operation)
{
    return mapError(error, operation.reportedURL().absoluteString(), operation.method());
}

FilesystemError FilesystemOperationExecutor::mapError(const FileServiceError& error, std::string path,
                                                      VEKFileMethod method)
{
    // An error is matched against one family after another, and whatever no branch claims reaches
    // the end. Both directory kinds return at once. The path is moved in whichever branch needs
    // it, which works because each of those branches returns.
    if (const auto* directoryError = error.directoryManagerError()) {
        switch (directoryError->kind()) {
        case VEKFILEDirectoryManagerError::Kind::alreadyExists:
            return FilesystemError::directoryAlreadyExists(std::move(path));
        case VEKFILEDirectoryManagerError::Kind::notEmpty:
            return FilesystemError::cannotDeleteChildren();
        }
    }
    // A path that passed the check but led out of its folder when used (a link swapped
    // in meanwhile) is answered as the check would have answered it.
    if (const auto* platform = error.platformError();
        platform != nullptr && platform->domain() == foundationErrorDomain
        && platform->code() == static_cast<long>(FoundationErrorCode::fileOutsideDirectory)) {
        // The original error is kept as the reason, just as the resolver does when the service
        // refuses a path.
        return FilesystemError::invalidPath(std::move(path), error);
    }
    if (const auto* fileError = error.fileManagerError()) {
        switch (fileError->kind()) {
        case VEKFILEFileManagerError::Kind::fileNotFound:
            return FilesystemError::fileNotFound(method, std::move(path));
        case VEKFILEFileManagerError::Kind::missingParentFolder:
            return FilesystemError::parentDirectoryMissing();
        // Other file manager errors have no case of their own and fall through to operationFailed.
        default:
            break;
        }
    }
    // The general answer keeps the method and the underlying error; the path is dropped, as this
    // case has no place for it.
    return FilesystemError::operationFailed(method, error);
}

}  // namespace vek
