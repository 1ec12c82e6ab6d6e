/*
 * Packs a message for the channel between the shell and the web process, and unpacks it again. A
 * message is JSON text plus a table of long strings, whose bytes travel in one memory file passed
 * as a descriptor. The packing overloads differ in who owns the JSON and who supplies the file,
 * and all end in packText, which writes the table. unpackMessage checks the form, maps the file
 * and returns views, together with the owners of the memory they point into.
 */
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include "Runtime/WebView/Gtk/WebProcess/PageChannel.h"

#include <cstring>

namespace vek {
namespace {

// `text`, its terminating NUL included, as the message's string; the
// memory file `file` (duplicated) holds the texts of `strings` one after
// another, and is not used without them.
std::expected<PackedMessage, std::string> packText(GBytes* text, std::span<const LongString> strings, int file)
{
    PackedMessage packed;
    GVariantBuilder members;
    g_variant_builder_init(&members, G_VARIANT_TYPE("a(stt)"));
    if (!strings.empty()) {
        // Offsets are running sums of the sizes: texts of 70000 and 100000 bytes get (0, 70000)
        // and (70000, 100000). The file must hold the texts in this same order, without gaps.
        guint64 offset = 0;
        for (const LongString& string : strings) {
            const std::string name(string.name);
            // Variadic arguments are not converted to the format's types, so offset and size must
            // already be 64 bits wide.
            g_variant_builder_add(&members, pagechannel::memberFormat, name.c_str(), offset,
                                  static_cast<guint64>(string.text.size()));
            offset += string.text.size();
        }
        GError* error = nullptr;
        packed.descriptors.reset(g_unix_fd_list_new());
        if (g_unix_fd_list_append(packed.descriptors.get(), file, &error) < 0) {
            std::string message = error->message;
            g_error_free(error);
            // Only g_variant_new below would consume the builder, so leaving early has to free it
            // here.
            g_variant_builder_clear(&members);
            return std::unexpected(message);
        }
    }
    // Not trusted: GLib checks that the text is UTF-8 with its one NUL at
    // the end when it is read, as it would for a copied string.
    GVariant* string = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, text, FALSE);
    // Takes over the floating string and ends the builder; without strings the array is empty and
    // descriptors stays null. Sinking the reference makes packed its owner.
    packed.parameters.reset(g_variant_ref_sink(g_variant_new("(@sa(stt))", string, &members)));
    return packed;
}

// A std::string's characters are followed by a NUL: the bytes take it whole.
GBytes* bytesOf(std::string json)
{
    // On the heap, since a short string keeps its characters inside the object and moving it would
    // change their address. For "{}" the bytes are three, the NUL included.
    auto* owned = new std::string(std::move(json));
    return g_bytes_new_with_free_func(owned->data(), owned->size() + 1,
                                      [](gpointer held) { delete static_cast<std::string*>(held); }, owned);
}

std::expected<PackedMessage, std::string> packWithNewFile(GBytes* text, std::span<const LongString> strings)
{
    UniqueFd file;
    if (!strings.empty()) {
        auto sealed = sealedMemoryFile(textsOf(strings));
        if (!sealed) {
            return std::unexpected(sealed.error());
        }
        file = std::move(*sealed);
    }
    // The list duplicates the descriptor, so this function's own may close on return. Without
    // strings no file is made and the descriptor passed is not looked at.
    return packText(text, strings, file.get());
}

}  // namespace

// The texts in the order packText counts its offsets in, as views: the strings' storage must
// outlive the result.
std::vector<std::string_view> textsOf(std::span<const LongString> strings)
{
    std::vector<std::string_view> texts;
    texts.reserve(strings.size());
    for (const LongString& string : strings) {
        texts.push_back(string.text);
    }
    return texts;
}

std::expected<PackedMessage, std::string> packMessage(std::string json, std::span<const LongString> strings)
{
    GBytes* text = bytesOf(std::move(json));
    auto packed = packWithNewFile(text, strings);
    // Right for success and failure alike: a packed message holds its own reference to the bytes.
    g_bytes_unref(text);
    return packed;
}

std::expected<PackedMessage, std::string> packMessage(GFreeHolder<char> json, std::span<const LongString> strings)
{
    // A null text is sent as an empty string. The bytes take over the allocation and release it
    // with g_free.
    char* owned = json ? json.release() : g_strdup("");
    GBytes* text = g_bytes_new_take(owned, std::strlen(owned) + 1);
    auto packed = packWithNewFile(text, strings);
    g_bytes_unref(text);
    return packed;
}

// For a file the caller has already filled: it must hold textsOf(strings) back to back, which is
// not checked here. The caller keeps its descriptor.
std::expected<PackedMessage, std::string> packMessage(std::string json, std::span<const LongString> strings,
                                                      int file)
{
    GBytes* text = bytesOf(std::move(json));
    auto packed = packText(text, strings, file);
    g_bytes_unref(text);
    return packed;
}

std::expected<UnpackedMessage, std::string> unpackMessage(GVariant* parameters, GUnixFDList* descriptors,
                                                         KeptMapping* kept, std::size_t keptSize)
{
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(pagechannel::messageFormat))) {
        return std::unexpected(std::string("parameters of another form"));
    }
    UnpackedMessage message;
    message.text.reset(g_variant_get_child_value(parameters, 0));
    gsize length = 0;
    const char* json = g_variant_get_string(message.text.get(), &length);
    // The length leaves out the NUL. The view stays good as long as message.text holds the string.
    message.json = std::string_view(json, length);
    GVariantHolder members(g_variant_get_child_value(parameters, 1));
    const gsize count = g_variant_n_children(members.get());
    // No descriptor is needed, or looked at, when there are no long strings.
    if (count == 0) {
        return message;
    }
    if (descriptors == nullptr || g_unix_fd_list_get_length(descriptors) != 1) {
        return std::unexpected(std::string("long strings without their memory file"));
    }
    GError* error = nullptr;
    // GLib returns a duplicate, which is this function's to close, or -1 with the error set.
    UniqueFd fd(g_unix_fd_list_get(descriptors, 0, &error));
    if (!fd) {
        std::string reason = error->message;
        g_error_free(error);
        return std::unexpected(reason);
    }
    if (kept != nullptr) {
        auto memory = kept->map(fd.get(), keptSize);
        if (!memory) {
            return std::unexpected(memory.error());
        }
        message.memory = std::move(*memory);
    } else {
        auto memory = MemoryMapping::map(fd.get());
        if (!memory) {
            return std::unexpected(memory.error());
        }
        message.memory = std::make_shared<const MemoryMapping>(std::move(*memory));
    }
    for (gsize i = 0; i < count; ++i) {
        const char* name = nullptr;
        guint64 offset = 0;
        guint64 size = 0;
        // "&s": the name stays in the parameters, which outlive this loop.
        g_variant_get_child(members.get(), i, "(&stt)", &name, &offset, &size);
        // Copied because the result holds on to the JSON string but not to the table the name lies
        // in.
        std::string key(name);
        auto slice = message.memory->slice(offset, size);
        // One bad range refuses the whole message, so a caller does not see some of its strings
        // without the rest.
        if (!slice) {
            return std::unexpected(slice.error());
        }
        // The text is a view into message.memory. Names are kept in order and repeats are not
        // merged.
        message.strings.emplace_back(std::move(key), *slice);
    }
    return message;
}

}  // namespace vek
