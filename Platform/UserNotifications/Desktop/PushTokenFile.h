#pragma once

#include "Platform/Foundation/Data.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace vek {

// The token a file holds as its provider reads it; none when it holds none
// (missing, unreadable, or bytes that are no token).
using PushTokenReader = std::function<std::optional<Data>(const std::filesystem::path&)>;

// Stores `token` at `file` (whole or not at all, mode 0600; the folder must
// exist) unless a token is there already, so that of several shells starting at
// once the first one's token stays for all. Answers the token another process
// stored first, as `read` finds it, or none when `token` is the one stored. A
// file that holds no token is replaced. errno when storing fails. Callers read
// the file first and make a token only when it holds none.
[[nodiscard]] std::expected<std::optional<Data>, int> keepFirstPushToken(const std::filesystem::path& file,
                                                                         std::span<const std::uint8_t> token,
                                                                         const PushTokenReader& read);

}  // namespace vek
