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

// The JSON text is handed over, not copied: it becomes the message's string
// as it is (a text from GLib's allocator, such as jsc_value_to_string's, in
// the second form). The long strings go into a new sealed memory file.
[[nodiscard]] std::expected<PackedMessage, std::string> packMessage(std::string json,
                                                                    std::span<const LongString> strings);
[[nodiscard]] std::expected<PackedMessage, std::string> packMessage(GFreeHolder<char> json,
                                                                    std::span<const LongString> strings);

// The texts of `strings` in the order a message's memory file holds them.
[[nodiscard]] std::vector<std::string_view> textsOf(std::span<const LongString> strings);
// The same with a memory file of the caller's: the message carries a
// duplicate of `file`, which holds textsOf(strings) one after another from
// its start (it is not read here). Without long strings `file` is unused.
[[nodiscard]] std::expected<PackedMessage, std::string> packMessage(std::string json,
                                                                    std::span<const LongString> strings, int file);

// What a received message holds. `json` is a view of the text in the
// parameters, which `text` keeps; a NUL follows it. The long strings point
// into `memory`.
struct UnpackedMessage {
    GVariantHolder text;
    std::string_view json;
    std::shared_ptr<const MemoryMapping> memory;
    std::vector<std::pair<std::string, std::string_view>> strings;
};

// Refuses parameters of another format, a long string outside the memory
// file, and a memory file that is not sealed against shrinking. The memory
// file is mapped anew, or through `kept` (up to `keptSize` bytes) when given.
[[nodiscard]] std::expected<UnpackedMessage, std::string> unpackMessage(GVariant* parameters,
                                                                        GUnixFDList* descriptors,
                                                                        KeptMapping* kept = nullptr,
                                                                        std::size_t keptSize = 0);

}  // namespace vek
