#pragma once

#include "Platform/GLib/GObjectHolder.h"
#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <gio/gunixfdlist.h>
#include <glib.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek {

// A long string carried beside a message's JSON text, as the member `name`
// of the object the message puts it in.
struct LongString {
    std::string_view name;
    std::string_view text;
};

// The parameters and descriptors of one channel message (see PageChannel.h).
// Made on any thread; a WebKitUserMessage is made of it on the main thread.
struct PackedMessage {
    GVariantHolder parameters;  // sunk, of the format "(sa(stt))"
    GObjectHolder<GUnixFDList> descriptors;  // null without long strings
};

[[nodiscard]] std::expected<PackedMessage, std::string> packMessage(std::string_view json,
                                                                    std::span<const LongString> strings);

// What a received message holds. The long strings point into `memory`.
struct UnpackedMessage {
    std::string json;
    std::optional<MemoryMapping> memory;
    std::vector<std::pair<std::string, std::string_view>> strings;
};

// Refuses parameters of another format, a long string outside the memory
// file, and a memory file that is not sealed.
[[nodiscard]] std::expected<UnpackedMessage, std::string> unpackMessage(GVariant* parameters,
                                                                        GUnixFDList* descriptors);

}  // namespace vek
