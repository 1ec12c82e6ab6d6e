/*
 * Writes a text into a leased memory file while its producer makes it, and words the rejections
 * for answers that cannot reach the page. The producer's own error outranks one met while storing
 * a piece.
 */
#include "Runtime/WebView/Gtk/StreamedAnswer.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace vek {

CallError answerTooLongForPage(std::size_t length)
{
    return CallError{"The answer is too large for the page: " + std::to_string(length) +
                         " characters, where a string holds at most " + std::to_string(longestPageString),
                     std::string("BRIDGE"), std::nullopt, std::nullopt};
}

CallError answerNotHandedOver(const std::string& why)
{
    return CallError{"The answer could not be handed to the page: " + why, std::string("BRIDGE"), std::nullopt,
                     std::nullopt};
}

std::expected<std::size_t, CallError> writeStreamInto(MemoryFilePool::Lease& file, const StreamedString& text,
                                                      std::size_t longest)
{
    std::size_t written = 0;
    std::optional<CallError> failed;
    auto made = text.write([&](std::string_view piece) {
        // Returning does not tell the producer to stop, so later pieces are dropped and the first
        // failure stands.
        if (failed) {
            return;
        }
        // Subtracting cannot wrap, since written never passes longest; adding could.
        if (piece.size() > longest - written) {
            failed = answerTooLongForPage(written + piece.size());
            return;
        }
        if (piece.size() > file.size() - written) {
            // With 1,000,000 of 1,048,576 bytes used, a 100,000-byte piece doubles the file to
            // 2,097,152; a 3,000,000-byte piece grows it to 4,000,000.
            auto grown = file.grow(std::max(written + piece.size(), 2 * file.size()));
            if (!grown) {
                failed = answerNotHandedOver(grown.error());
                return;
            }
        }
        file.write(written, piece);
        written += piece.size();
    });
    if (!made) {
        return std::unexpected(std::move(made.error()));
    }
    if (failed) {
        return std::unexpected(std::move(*failed));
    }
    return written;
}

}  // namespace vek
