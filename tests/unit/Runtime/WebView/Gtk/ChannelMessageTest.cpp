/*
 * Sends messages through packMessage and unpackMessage, which carry the JSON in a GVariant and the
 * long strings in a sealed memory file whose descriptor travels in a GUnixFDList. The variant
 * lists a name, an offset and a length for each long string, and unpacking has to check those
 * against the file before reading. The tests cover the round trip, the seals, and variants built
 * by hand with ranges or descriptors that must be refused.
 */
#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace vek {
namespace {

// Appending duplicates the descriptor, so the caller keeps its own and can put it into several
// lists. The returned list belongs to the caller.
GUnixFDList* listOf(int fd)
{
    GUnixFDList* list = g_unix_fd_list_new();
    EXPECT_GE(g_unix_fd_list_append(list, fd, nullptr), 0);
    return list;
}

// Builds the message variant directly, which allows offsets and lengths that don't match the file.
// Sinking the floating reference gives the caller a full one, to be released with g_variant_unref.
GVariant* parameters(const char* json, std::initializer_list<std::tuple<const char*, guint64, guint64>> members)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(stt)"));
    for (const auto& [name, offset, length] : members) {
        // The values pass through variable arguments, where "t" reads 64 bits; the tuple's guint64
        // members guarantee that width even for small literals.
        g_variant_builder_add(&builder, "(stt)", name, offset, length);
    }
    return g_variant_ref_sink(g_variant_new("(sa(stt))", json, &builder));
}

TEST(ChannelMessage, LongStringsCrossBesideTheTextAndComeBackWhole)
{
    const std::string base64(300 * 1024, 'Q');
    const std::string accented = "d\xC3\xA9j\xC3\xA0 vu \xF0\x9F\x99\x82";
    // Contains characters of two and four bytes, so lengths counted in characters and not in bytes
    // would cut it short. The empty string beside it takes up no room in the file but must still
    // come back under its name.
    const LongString strings[] = {{"data", base64}, {"note", accented}, {"empty", ""}};
    auto packed = packMessage(R"({"id":"L.1","options":{"path":"a"}})", strings);
    ASSERT_TRUE(packed) << packed.error();
    ASSERT_NE(packed->descriptors, nullptr);

    auto unpacked = unpackMessage(packed->parameters.get(), packed->descriptors.get());
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->json, R"({"id":"L.1","options":{"path":"a"}})");
    ASSERT_EQ(unpacked->strings.size(), 3u);
    EXPECT_EQ(unpacked->strings[0].first, "data");
    EXPECT_EQ(unpacked->strings[0].second, base64);
    EXPECT_EQ(unpacked->strings[1].first, "note");
    EXPECT_EQ(unpacked->strings[1].second, accented);
    EXPECT_EQ(unpacked->strings[2].first, "empty");
    EXPECT_EQ(unpacked->strings[2].second, "");
}

TEST(ChannelMessage, AMessageWithoutLongStringsHasNoMemoryFile)
{
    // The text handed over as a std::string and as GLib's, read back as a
    // view that a NUL ends (the web process parses it as a C string).
    const char* json = R"({"type":"result","data":{"é":"\u0000"}})";
    const std::pair<const char*, std::expected<PackedMessage, std::string>> cases[] = {
        {"std::string", packMessage(std::string(json), {})},
        {"GLib's", packMessage(GFreeHolder<char>(g_strdup(json)), {})},
    };
    for (const auto& [form, packed] : cases) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->descriptors, nullptr);
        auto unpacked = unpackMessage(packed->parameters.get(), nullptr);
        ASSERT_TRUE(unpacked);
        EXPECT_EQ(unpacked->json, json);
        // Reads one character past the view on purpose: the terminator has to be there for a
        // parser that takes no length.
        EXPECT_EQ(unpacked->json.data()[unpacked->json.size()], '\0');
        EXPECT_TRUE(unpacked->strings.empty());
        EXPECT_FALSE(unpacked->memory);
    }
}

TEST(ChannelMessage, TheMemoryFileCannotChangeOnceHandedOver)
{
    const std::string page(4096, 'x');
    const LongString strings[] = {{"data", page}};
    auto packed = packMessage("{}", strings);
    ASSERT_TRUE(packed);
    // The descriptor is borrowed from the list, so it must not be closed here and is valid only as
    // long as `packed` is.
    const int fd = g_unix_fd_list_peek_fds(packed->descriptors.get(), nullptr)[0];
    // One attempt for each way to alter the file: writing, shrinking, growing, mapping it writable
    // and shared, and adding seals. A reader could otherwise find its checked bytes changed, or
    // its mapping cut short.
    EXPECT_EQ(pwrite(fd, "y", 1, 0), -1);
    EXPECT_EQ(ftruncate(fd, 1), -1);
    EXPECT_EQ(ftruncate(fd, 1 << 20), -1);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
}

TEST(ChannelMessage, RefusesWhatWouldReadOutsideASealedFile)
{
    const LongString strings[] = {{"data", "0123456789"}};
    auto packed = packMessage("{}", strings);
    ASSERT_TRUE(packed);
    const int sealed = g_unix_fd_list_peek_fds(packed->descriptors.get(), nullptr)[0];
    // Holds the same ten bytes as the sealed file, so the missing seals are the one difference
    // that can cause its refusal.
    UniqueFd unsealed(memfd_create("unsealed", MFD_CLOEXEC));
    ASSERT_TRUE(unsealed);
    ASSERT_EQ(write(unsealed.get(), "0123456789", 10), 10);

    struct Case {
        const char* what;
        GVariant* parameters;
        int fd;  // -1: no descriptor list
        const char* reason;
    };
    // The file has ten bytes. Offset 4 with length 7 ends at 11, one past it. Offset 2 with the
    // largest 64-bit length wraps round to 1, so a check that simply added the two would take it
    // as lying inside.
    const Case cases[] = {
        {"another form", g_variant_ref_sink(g_variant_new("(s)", "{}")), sealed, "parameters of another form"},
        {"no memory file", parameters("{}", {{"data", 0, 10}}), -1, "long strings without their memory file"},
        {"past the end", parameters("{}", {{"data", 4, 7}}), sealed, "a string lies outside the memory file"},
        {"an offset that wraps", parameters("{}", {{"data", 2, G_MAXUINT64}}), sealed,
         "a string lies outside the memory file"},
        {"a file that may shrink", parameters("{}", {{"data", 0, 10}}), unsealed.get(), "the memory file is not sealed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A negative descriptor stands for no list at all. Otherwise the holder releases the list
        // and its duplicate, and the sealed descriptor stays open for the next case.
        GObjectHolder<GUnixFDList> list(c.fd < 0 ? nullptr : listOf(c.fd));
        auto unpacked = unpackMessage(c.parameters, list.get());
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error(), c.reason);
        g_variant_unref(c.parameters);
    }
}

}  // namespace
}  // namespace vek
