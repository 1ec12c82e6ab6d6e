#include "FilesystemPlugin/Base64FileText.h"

#include "Platform/Foundation/ConcurrentPerform.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/UnwrittenText.h"
#include "Runtime/Base64/Base64.h"
#include "VEKFilesystemLib/URL+Extension.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vek {

std::optional<std::size_t> base64TextLength(std::uint64_t bytes)
{
    if (bytes >= std::numeric_limits<std::size_t>::max() / 2) {
        return std::nullopt;
    }
    return base64EncodedLength(static_cast<std::size_t>(bytes));
}

// The Base64 text of a file's range, encoded piece by piece as it is read: the bytes of
// the file are never all held beside their text. The text is sized once to what the file
// holds; pieces the file service reads at once are encoded straight into their places in
// it, from the reading thread, and what comes after them is appended.
std::expected<std::string, FileServiceError> readAsBase64(const VEKFILEService& service,
                                                          const FilesystemOperation::ReadFile& read)
{
    // Whole groups of three bytes, so that each piece's text has a place of its own; small
    // enough to stay in a core's cache between its read and its encoding.
    constexpr std::size_t pieceSize = std::size_t{3} << 18;
    std::string text;
    bool sized = false;
    std::atomic<std::uint64_t> placedBytes{0};
    bool appending = false;
    auto done = service.readEntireFileInPlacedPieces(
        read.url, read.offset, read.length, pieceSize,
        [&](std::uint64_t size) {
            if (auto length = base64TextLength(size)) {
                text = unwrittenText(*length);
                sized = true;
            }
        },
        [&](std::uint64_t position, std::span<const std::uint8_t> piece) {
            if (sized) {
                base64EncodeInto(piece, text.data() + position / 3 * 4);
            }
            placedBytes += piece.size();
        },
        [&](std::span<const std::uint8_t> piece) {
            if (!appending) {
                text.resize(placedBytes / 3 * 4);
                appending = true;
            }
            base64Append(text, piece);
        });
    if (!done) {
        return std::unexpected(std::move(done.error()));
    }
    if (placedBytes > 0 && !sized) {
        return std::unexpected(FileServiceError(posixError(EFBIG, "read", urlPath(read.url))));
    }
    if (!appending) {
        text.resize(placedBytes / 3 * 4);
    }
    return text;
}


// The Base64 text of `reader`'s range, handed to `piece` a round at a time:
// while this thread hands on one round's text, a few helpers read and encode
// the next, each piece into its own place in that round's text. Two rounds'
// text and a piece for each helper are all it holds, whatever the file's size.
// The text ends after the first piece that comes back short (the range's end)
// or with the first error, after the text of the whole pieces before it. A
// regular file that ends before the size it had when it was opened fails as a
// whole read of it does (ENODATA), after the text of what it held.
std::expected<void, FileServiceError> writeAsBase64(const VEKFILERangeReader& reader, const std::string& path,
                                                    const StreamedString::Piece& piece)
{
    const std::uint64_t sizeHint = reader.expectedSize().value_or(0);
    // Whole groups of three bytes, so that pieces' texts join; small enough to
    // stay in a core's cache between their read and their encoding.
    constexpr std::size_t pieceSize = std::size_t{3} << 18;
    constexpr std::size_t pieceText = pieceSize / 3 * 4;
    constexpr std::size_t piecesPerHelper = 2;
    // As many as keep ahead of a reader that copies into memory (the window's
    // answer files): with four, a 64 MiB read took about a third longer there.
    // A pipe (the simulator's) is slower than either.
    constexpr std::size_t maxHelpers = 8;
    const std::size_t helpers = threadsFor(static_cast<std::size_t>(std::min<std::uint64_t>(
                                               sizeHint / pieceSize, std::numeric_limits<std::size_t>::max())),
                                           piecesPerHelper, maxHelpers);
    const std::size_t roundPieces = helpers * piecesPerHelper;
    struct Round {
        std::uint64_t start = 0;
        std::string text;
        std::vector<std::size_t> read;  // bytes, for each piece
        std::vector<std::optional<FileServiceError>> errors;
    };
    std::array<Round, 2> rounds;
    for (Round& round : rounds) {
        round.text = unwrittenText(roundPieces * pieceText);
        round.read.resize(roundPieces);
        round.errors.resize(roundPieces);
    }
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers(helpers);
    std::uint64_t nextStart = 0;
    auto begin = [&](Round& round) {
        round.start = nextStart;
        nextStart += std::uint64_t{roundPieces} * pieceSize;
        std::fill(round.errors.begin(), round.errors.end(), std::nullopt);
    };
    auto readPieces = [&](Round& round, std::size_t helper) {
        auto& buffer = buffers[helper];
        if (!buffer) {
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
        }
        for (std::size_t k = helper * piecesPerHelper; k < (helper + 1) * piecesPerHelper; ++k) {
            auto got = reader.readAt(round.start + std::uint64_t{k} * pieceSize, {buffer.get(), pieceSize});
            if (!got) {
                round.errors[k] = std::move(got.error());
                return;
            }
            round.read[k] = *got;
            base64EncodeInto({buffer.get(), *got}, round.text.data() + k * pieceText);
            if (*got < pieceSize) {
                return;
            }
        }
    };
    begin(rounds[0]);
    concurrentPerform(helpers, [&](std::size_t helper) { readPieces(rounds[0], helper); });
    std::uint64_t total = 0;
    for (std::size_t r = 0;; ++r) {
        Round& round = rounds[r % 2];
        // The round's text up to its first short or failed piece.
        std::size_t text = 0;
        const std::optional<FileServiceError>* error = nullptr;
        bool ended = false;
        for (std::size_t k = 0; k < roundPieces && !ended; ++k) {
            if (round.errors[k]) {
                error = &round.errors[k];
                ended = true;
            } else {
                text += base64EncodedLength(round.read[k]);
                total += round.read[k];
                ended = round.read[k] < pieceSize;
            }
        }
        auto handOn = [&] {
            if (text > 0) {
                piece(std::string_view(round.text.data(), text));
            }
        };
        if (ended) {
            handOn();
            if (error != nullptr) {
                return std::unexpected(**error);
            }
            if (total < sizeHint) {
                return std::unexpected(FileServiceError(posixError(ENODATA, "read", path)));
            }
            return {};
        }
        Round& following = rounds[(r + 1) % 2];
        begin(following);
        concurrentPerform(helpers + 1, [&](std::size_t i) {
            if (i == 0) {
                handOn();
            } else {
                readPieces(following, i - 1);
            }
        });
    }
}


}  // namespace vek
