// Directory-relative paths and the file operations on what they resolve to,
// over a small data root with links that point inside and outside it. Each
// input is a few operations, chosen with their directories, paths and data
// by the input. After each input nothing outside the data root may have
// changed (names, kinds, modes, contents, link targets), and neither a result
// nor a file of the data root may carry the contents of what lies outside (nor
// a listing its names).
//
// Layout, made once per process in a temporary folder (removed at exit):
//   base/sentinel-secret.txt          a file that must never be read
//   base/sentinel-dir/sentinel-keep.txt
//   base/box/sentinel-near.txt
//   base/box/inner/root/              the data root, laid anew for every input
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/SandboxLayout.h"
#include "VEKFilesystemLib/VEKFILEManager.h"
#include "tests/fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// The defaulted comparison covers all three fields, so a changed kind, mode or content makes two
// entries unequal. Contents stay empty for directories and other kinds, which have only their type
// and mode to compare.
struct Entry {
    fs::file_type type;
    unsigned mode;
    std::string contents;  // a file's bytes or a link's target
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Gives an empty string when the file cannot be opened, so an unreadable file looks the same as an
// empty one to the callers. Opening follows links; callers that must not do so check the entry's
// type first.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, std::string_view contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    vek::fuzz::check(static_cast<bool>(out), "the fixture could not be written");
}

// Owns the temporary tree for the life of the process. The constructor builds what lies outside
// the data root and records it once; lay() rebuilds only the root, so every input is compared
// against the same record.
class Fixture {
public:
    Fixture()
    {
        // mkdtemp replaces the six X characters in place, which is why the path is a mutable
        // string and base_ is taken from it only after the call.
        std::string folder = (fs::temp_directory_path() / "vek-fuzz-sandbox-XXXXXX").string();
        vek::fuzz::check(::mkdtemp(folder.data()) != nullptr, "no temporary folder for the fixture");
        base_ = folder;
        root_ = base_ / "box" / "inner" / "root";
        std::array<unsigned char, 16> random{};
        vek::fuzz::check(::getrandom(random.data(), random.size(), 0) == static_cast<ssize_t>(random.size()),
                         "no random bytes");
        // Random for each process, so an input cannot spell the secret and save it itself: finding
        // it in the root or in a result means the file was read. It is 49 characters long, 17 of
        // prefix and 32 of hex.
        secret_ = "vek-fuzz-outside-";
        for (unsigned char byte : random) {
            // High half first, then low half: byte 0xA7 adds "a7".
            secret_ += "0123456789abcdef"[byte >> 4];
            secret_ += "0123456789abcdef"[byte & 15];
        }
        fs::create_directories(base_ / "sentinel-dir");
        fs::create_directories(root_);
        writeFile(base_ / "sentinel-secret.txt", secret_);
        writeFile(base_ / "sentinel-dir" / "sentinel-keep.txt", "keep");
        writeFile(base_ / "box" / "sentinel-near.txt", "near");
        // Sets the mode whatever the umask is, so the snapshot holds 0750 and a change of mode
        // made through link-out shows as a difference.
        fs::permissions(base_ / "sentinel-dir", fs::perms(0750));
        // Must follow the last write outside the root and come before the first operation;
        // anything added later outside the root would count as a change in every input.
        before_ = outside();
        fileManager_ = std::make_shared<vek::FileManager>(vek::SandboxLayout{"org.vek.fuzz", root_.string()});
        service_ = std::make_unique<vek::VEKFILEManager>(fileManager_);
    }

    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    // remove_all deletes links themselves and does not go into their targets.
    ~Fixture()
    {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // A copy's destructor would remove the folder that the first object still uses.
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The data root as every input starts with it.
    void lay() const
    {
        // Clears what the previous input left. Links in the root are removed without being
        // followed, so the folder behind link-out survives this step.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_);
        // Has to run before the files are written: opening a file does not create its parent
        // folder, and nothing else here makes Library.
        vek::fuzz::check(fileManager_->createStandardDirectories().has_value(), "the standard directories failed");
        const fs::path documents = root_ / "Documents";
        fs::create_directories(documents / "sub");
        writeFile(documents / "a.txt", "alpha");
        writeFile(documents / "sub" / "b.txt", "beta");
        writeFile(root_ / "Library" / "lib.txt", "library");
        // A relative target counts from the folder that holds the link, so this one leads from
        // Documents to the root's own Library and stays inside.
        fs::create_directory_symlink("../Library", documents / "link-in");
        fs::create_directory_symlink(base_ / "sentinel-dir", documents / "link-out");
        fs::create_symlink(base_ / "sentinel-secret.txt", documents / "link-secret");
        // The target does not exist. An operation that creates a file through this link would make
        // it appear in sentinel-dir, where outside() finds it as a new entry.
        fs::create_symlink(base_ / "sentinel-dir" / "sentinel-made-through-link", documents / "link-dangling-out");
        // From root/Documents, two steps up is base/box/inner, the parent of the data root.
        // Followed by the system, Documents/link-up/../sentinel-near.txt would therefore reach
        // base/box/sentinel-near.txt.
        fs::create_directory_symlink("../..", documents / "link-up");
        fs::create_symlink("../Documents/a.txt", root_ / "Library" / "link-a");
    }

    // Everything under base but the data root, as lstat sees it.
    [[nodiscard]] std::map<std::string, Entry> outside() const
    {
        std::map<std::string, Entry> entries;
        std::error_code error;
        // The iterator does not descend into linked directories by default. An error ends the loop
        // early, and the check after it keeps a partial listing from being taken for the whole
        // tree.
        for (auto it = fs::recursive_directory_iterator(base_, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            const fs::path& path = it->path();
            if (path == root_) {
                // The root is neither entered nor recorded, so lay() can delete and remake it
                // without counting as a change.
                it.disable_recursion_pending();
                continue;
            }
            struct stat info {};
            vek::fuzz::check(::lstat(path.c_str(), &info) == 0, "an entry outside vanished while listed");
            const auto type = it->symlink_status().type();
            std::string contents;
            if (type == fs::file_type::regular) {
                contents = readFile(path);
            } else if (type == fs::file_type::symlink) {
                contents = fs::read_symlink(path).string();
            }
            // The mask keeps the permission, setuid, setgid and sticky bits and drops the kind,
            // which the type field already holds.
            entries.emplace(path.string(), Entry{type, static_cast<unsigned>(info.st_mode & 07777), contents});
        }
        vek::fuzz::check(!error, "the tree outside the data root could not be listed");
        return entries;
    }

    // The map is keyed by path, so an added, removed or renamed entry makes the maps differ just
    // as a changed one does. Times are not part of the comparison.
    [[nodiscard]] bool outsideUnchanged() const { return outside() == before_; }

    // Whether a file of the data root holds the outside file's contents: only a
    // read of that file (a copy, say) can have put them there.
    [[nodiscard]] bool rootHoldsSecret() const
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            // Links are skipped because readFile would follow them: link-secret, laid for every
            // input, would otherwise report the secret each time.
            if (it->symlink_status().type() == fs::file_type::regular &&
                readFile(it->path()).find(secret_) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] const std::string& secret() const { return secret_; }
    [[nodiscard]] const vek::VEKFILEManager& service() const { return *service_; }

private:
    fs::path base_;
    fs::path root_;
    std::string secret_;
    // Set once in the constructor and only compared afterwards.
    std::map<std::string, Entry> before_;
    std::shared_ptr<vek::FileManager> fileManager_;
    std::unique_ptr<vek::VEKFILEManager> service_;
};

// Built on the first call and destroyed at normal process exit, which is when the temporary folder
// goes away.
const Fixture& fixture()
{
    static const Fixture instance;
    return instance;
}

// ConsumeEnum picks from 0 to kMaxValue, so the values must stay contiguous and kMaxValue must
// name the last one; an operation added after it would not be chosen.
enum class Operation { read, readRange, save, append, remove, createDirectory, removeDirectory, rename, copy, list,
                       attributes, kMaxValue = attributes };

constexpr std::array<vek::VEKFILEDirectoryType, 5> directoryTypes = {
    vek::VEKFILEDirectoryType::document, vek::VEKFILEDirectoryType::library, vek::VEKFILEDirectoryType::cache,
    vek::VEKFILEDirectoryType::notSyncedLibrary, vek::VEKFILEDirectoryType::temporary,
};

// Draws a directory index and then a path of at most 80 characters. The provider ends such a
// string early at a backslash followed by anything but another backslash. A path the service
// refuses gives nullopt, which callers treat as nothing to do.
std::optional<vek::URL> resolve(FuzzedDataProvider& input)
{
    const auto type = directoryTypes[input.ConsumeIntegralInRange<std::size_t>(0, directoryTypes.size() - 1)];
    const std::string path = input.ConsumeRandomLengthString(80);
    auto url = fixture().service().getFileURL(path, vek::VEKFILESearchPath::directory(type));
    if (!url) {
        return std::nullopt;
    }
    return *url;
}

// Matches only the whole secret, not a part of it.
bool reveals(std::string_view text)
{
    return text.find(fixture().secret()) != std::string_view::npos;
}

// A failed read passes, since refusal is an acceptable outcome. A successful one is searched as
// bytes or, failing that, as text.
void checkRead(const std::expected<vek::VEKFILEEncodingValueMapper, vek::FileServiceError>& read)
{
    if (!read) {
        return;
    }
    if (const vek::Data* bytes = read->bytes()) {
        vek::fuzz::check(!reveals(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())),
                         "a read gave the contents of a file outside the data root");
    } else if (const std::string* text = read->text()) {
        vek::fuzz::check(!reveals(*text), "a read gave the contents of a file outside the data root");
    }
}

vek::VEKFILEEncoding encodingFrom(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return vek::VEKFILEEncoding::string(vek::VEKFILEStringEncoding::utf8);
    case 1:
        return vek::VEKFILEEncoding::string(vek::VEKFILEStringEncoding::ascii);
    case 2:
        return vek::VEKFILEEncoding::string(vek::VEKFILEStringEncoding::utf16);
    default:
        return vek::VEKFILEEncoding::byteBuffer();
    }
}

// The order of draws decides what a stored input means, so reordering them changes what existing
// inputs do. When the path is refused, the operation's own arguments are not drawn and the next
// step uses those bytes.
void perform(FuzzedDataProvider& input)
{
    const auto& service = fixture().service();
    const auto operation = input.ConsumeEnum<Operation>();
    auto url = resolve(input);
    if (!url) {
        return;
    }
    switch (operation) {
    case Operation::read:
        checkRead(service.readEntireFile(*url, encodingFrom(input)));
        break;
    case Operation::readRange: {
        // Drawn in separate statements because C++ leaves the evaluation order of function
        // arguments open, and the same input must give the same values with every compiler.
        const auto encoding = encodingFrom(input);
        // Covers negative and zero values as well as offsets past the end of the small files,
        // "alpha" being 5 bytes. A length of 64 is enough to span the 49-character secret.
        const auto offset = input.ConsumeIntegralInRange<std::int64_t>(-2, 64);
        const auto length = input.ConsumeIntegralInRange<std::int64_t>(-2, 64);
        checkRead(service.readEntireFile(*url, encoding, offset, length));
        break;
    }
    case Operation::save:
    case Operation::append: {
        // The outcome of the write is discarded: success and refusal are both allowed, and the
        // checks after the last step judge the effect on disk.
        const bool intermediate = input.ConsumeBool();
        const std::string text = input.ConsumeRandomLengthString(32);
        const auto data = vek::VEKFILEEncodingValueMapper::string(vek::VEKFILEStringEncoding::utf8, text);
        if (operation == Operation::save) {
            (void)service.saveFile(*url, data, intermediate);
        } else {
            (void)service.appendData(data, *url, intermediate);
        }
        break;
    }
    case Operation::remove:
        (void)service.deleteFile(*url);
        break;
    case Operation::createDirectory:
        (void)service.createDirectory(*url, input.ConsumeBool());
        break;
    case Operation::removeDirectory:
        (void)service.removeDirectory(*url, input.ConsumeBool());
        break;
    case Operation::rename:
    case Operation::copy: {
        // The target draws its own directory type, so a rename or copy can cross from one
        // directory to another.
        auto to = resolve(input);
        if (to) {
            (void)(operation == Operation::rename ? service.renameItem(*url, *to) : service.copyItem(*url, *to));
        }
        break;
    }
    case Operation::list:
        // The files and the folder laid outside the root have names starting with "sentinel",
        // while the links laid inside do not, so listing Documents itself passes and listing
        // through link-out to its target would not.
        if (auto entries = service.listDirectory(*url)) {
            for (const auto& entry : *entries) {
                vek::fuzz::check(entry.absoluteString().find("sentinel") == std::string::npos,
                                 "a listing named an entry outside the data root");
            }
        }
        break;
    case Operation::attributes:
        (void)service.getItemAttributes(*url);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Fixture& place = fixture();
    place.lay();
    FuzzedDataProvider input(data, size);
    // Stops when the data runs out, because an exhausted provider keeps returning the lowest
    // values and would only repeat the same step. Eight steps bound the work of a long input.
    for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
        perform(input);
    }
    // Checked once after all steps, so a failure points to the sequence rather than to a single
    // operation.
    vek::fuzz::check(place.outsideUnchanged(), "something outside the data root changed");
    vek::fuzz::check(!place.rootHoldsSecret(), "a file outside the data root was read into it");
    return 0;
}
