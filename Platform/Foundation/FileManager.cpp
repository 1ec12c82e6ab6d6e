/*
 * Carries out the file operations of FileManager: finding and making the standard directories,
 * listing, reading attributes, moving, copying, removing, and reading or writing contents. Most
 * URL operations first go through locateItem or openItem and then act on the descriptor or parent
 * directory they got, so a confined path is not looked up again as plain text. Failures come back
 * as an Error worded with the action and the path. The directories are worked out from the layout
 * at construction. One default manager is shared by the process, set by whichever of
 * configureDefault and defaultManager runs first.
 */
#include "Platform/Foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/FileLocation.h"
#include "Platform/Foundation/FileTree.h"
#include "Platform/Foundation/FoundationError.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Foundation/WriteFileAtomically.h"

namespace vek {
namespace {

// The value "false" under this attribute marks an item as excluded from backup; an item without
// the attribute counts as included.
constexpr const char* backupAttribute = "user.xdg.robots.backup";

// The folder is ours alone: a real directory (not a link), owned by us, closed to others.
bool isPrivateDirectory(const std::string& path)
{
    struct stat info {};
    // lstat reports a link as a link, so S_ISDIR turns it down. The mask 077 covers the group and
    // other bits: 0700 passes, 0750 does not.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

// Makes each missing directory along the path, outermost first: "/a/b" makes "/a", then "/a/b".
// Directories that exist keep their permissions, and an empty path does nothing. On failure the
// ones already made stay.
std::expected<void, Error> makeDirectories(const std::string& path, mode_t mode)
{
    std::string prefix;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        prefix = path.substr(0, end);
        start = end + 1;
        // Doubled or trailing slashes give a prefix ending in a slash, such as "/a/" from "/a//b";
        // it names a directory handled in the round before.
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        // mkdir comes first and its EEXIST is looked into afterwards, so another process making
        // the same directory at the same moment does no harm.
        if (::mkdir(prefix.c_str(), mode) != 0) {
            int error = errno;
            struct stat info {};
            if (error != EEXIST) {
                return std::unexpected(posixError(error, "create directory", prefix));
            }
            // stat follows links, so a link to a directory is accepted as a step of the path.
            // Anything else in the way is EEXIST when it holds the last name and ENOTDIR when more
            // names follow.
            if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return std::unexpected(posixError(slash == std::string::npos ? EEXIST : ENOTDIR, "create directory", prefix));
            }
        }
    }
    return {};
}

std::expected<void, Error> makePrivateDirectory(const std::string& path)
{
    auto parent = std::filesystem::path(path).parent_path().string();
    if (auto made = makeDirectories(parent, 0700); !made) {
        return made;
    }
    // An existing entry is fine at this point, because its kind, owner and permissions are checked
    // through the descriptor below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(posixError(errno, "create directory", path));
    }
    // Opened without following links, so the checks and the chmod apply to this very folder.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(posixError(errno, "open directory", path));
    }
    struct stat info {};
    bool ok = ::fstat(fd.get(), &info) == 0 && info.st_uid == ::geteuid();
    // A folder of ours that is open to others is tightened to 0700 rather than refused; one that
    // belongs to another user is refused.
    if (ok && (info.st_mode & 077) != 0) {
        ok = ::fchmod(fd.get(), 0700) == 0;
    }
    if (!ok) {
        return std::unexpected(foundationError(FoundationErrorCode::fileNotPrivate,
                                               "The folder '" + path + "' is not private to this user."));
    }
    return {};
}

std::string_view typeName(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return FileAttributeType::directory;
    case S_IFREG:
        return FileAttributeType::regular;
    case S_IFLNK:
        return FileAttributeType::symbolicLink;
    case S_IFSOCK:
        return FileAttributeType::socket;
    case S_IFCHR:
        return FileAttributeType::characterSpecial;
    case S_IFBLK:
        return FileAttributeType::blockSpecial;
    // A FIFO has no case of its own and is reported as unknown too.
    default:
        return FileAttributeType::unknown;
    }
}

// Reads a whole file with one read into a buffer of the size the file reports. A file
// that reports no size (a /proc entry, a pipe) or turns out longer is read on in steps.
template <class Container>
std::expected<Container, Error> readWhole(const URL& url)
{
    auto opened = openItem(url, O_RDONLY, 0, "open for reading");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const int fd = opened->get();
    auto fail = [&](int error) { return std::unexpected(posixError(error, "read", url.path())); };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(errno);
    }
    Container out;
    // st_size describes the contents of regular files; for anything else zero is taken, and the
    // contents come from the stepwise loop below.
    std::size_t expected = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    std::expected<std::size_t, int> got = 0;
    auto fill = [&](auto* buffer, std::size_t size) {
        detail::adviseHugePages(buffer, size);
        got = readFully(fd, reinterpret_cast<std::uint8_t*>(buffer), size);
        // A failed read leaves the container empty here, while the error stays in got and is
        // looked at once the container is settled.
        return got.value_or(0);
    };
    // resize_and_overwrite spares a string the zero filling that resize does before the read. Data
    // is resized, filled and then cut to the bytes that arrived.
    if constexpr (std::is_same_v<Container, std::string>) {
        out.resize_and_overwrite(expected, fill);
    } else {
        out.resize(expected);
        out.resize(fill(out.data(), expected));
    }
    if (!got) {
        return fail(got.error());
    }
    // readFully stops short only at the end of the file, so fewer bytes than expected means the
    // file is finished. A full buffer proves nothing: a 100-byte file gives 100 bytes, then one
    // more read that returns 0 ends the loop. With an expected size of zero the loop does all the
    // reading.
    if (*got == expected) {
        std::uint8_t step[64 * 1024];
        for (;;) {
            got = readFully(fd, step, sizeof step);
            if (!got) {
                return fail(got.error());
            }
            if (*got == 0) {
                break;
            }
            out.insert(out.end(), step, step + *got);
        }
    }
    return out;
}

// fstatat flags for a located item: a confined name was resolved with its links
// followed already, so a link found there now was put in meanwhile and is not entered.
int statFlags(const FileLocation& location, FinalLink finalLink)
{
    return location.isConfined() || finalLink == FinalLink::keep ? AT_SYMLINK_NOFOLLOW : 0;
}

}  // namespace

// directories_ is computed from layout_, not from the moved-from parameter, so layout_ has to be
// declared before it in the class.
FileManager::FileManager(SandboxLayout layout) : layout_(std::move(layout)), directories_(layout_.directories()) {}

namespace {

// One flag guards the manager for both ways of setting it, so the pointer is written once and can
// be read without a lock afterwards.
struct DefaultManager {
    std::once_flag once;
    std::shared_ptr<const FileManager> manager;
};

DefaultManager& defaultSlot()
{
    // Never destroyed: plugin queues may still read it while the process exits.
    static auto* slot = new DefaultManager;
    return *slot;
}

}  // namespace

bool FileManager::configureDefault(SandboxLayout layout)
{
    bool configured = false;
    // When the slot was filled before, by an earlier call or by defaultManager, the lambda does
    // not run, the given layout is dropped and the answer is false. Configuration therefore has to
    // come before the first use of the default manager.
    std::call_once(defaultSlot().once, [&] {
        defaultSlot().manager = std::make_shared<const FileManager>(std::move(layout));
        configured = true;
    });
    return configured;
}

const std::shared_ptr<const FileManager>& FileManager::defaultManager()
{
    // Without an earlier configureDefault the layout comes from the environment, under the
    // program's short name. Later calls skip this and return the same pointer.
    std::call_once(defaultSlot().once, [] {
        defaultSlot().manager = std::make_shared<const FileManager>(SandboxLayout::fromEnvironment(program_invocation_short_name));
    });
    return defaultSlot().manager;
}

std::expected<void, Error> FileManager::createStandardDirectories() const
{
    // The first failure ends the work and leaves the directories made so far. The mode 0700
    // applies to the ones created here; existing ones are left as they are.
    for (const auto* directory : {&directories_.documents, &directories_.library, &directories_.caches}) {
        if (!*directory) {
            return std::unexpected(posixError(ENOENT, "find a location for the standard directories of", layout_.applicationId));
        }
        if (auto made = makeDirectories(**directory, 0700); !made) {
            return made;
        }
    }
    if (!directories_.temporary) {
        return std::unexpected(posixError(ENOENT, "find a temporary directory for", layout_.applicationId));
    }
    // The temporary directory may lie in a folder shared with other users, so an existing one is
    // accepted only after its owner and permissions are checked.
    return makePrivateDirectory(*directories_.temporary);
}

bool FileManager::fileExists(const std::string& path) const
{
    bool isDirectory = false;
    return fileExists(path, isDirectory);
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory) const
{
    struct stat info {};
    // stat follows links, so a link whose target is gone does not exist for this method. When the
    // answer is false, isDirectory keeps the value the caller gave it.
    if (!checkPathString(path) || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

bool FileManager::fileExists(const URL& url) const
{
    bool isDirectory = false;
    return fileExists(url, isDirectory);
}

bool FileManager::fileExists(const URL& url, bool& isDirectory) const
{
    // The reason for a failure is dropped: a path that leaves its confinement or cannot be
    // resolved is answered like a missing file.
    auto location = locateItem(url, FinalLink::follow, "find");
    struct stat info {};
    if (!location
        || ::fstatat(location->directoryFd(), location->name.c_str(), &info, statFlags(*location, FinalLink::follow)) != 0) {
        return false;
    }
    isDirectory = S_ISDIR(info.st_mode);
    return true;
}

std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask domains) const
{
    // The mask is tested for the user bit alone; other bits may be set beside it and change
    // nothing.
    if ((static_cast<unsigned>(domains) & static_cast<unsigned>(SearchPathDomainMask::user)) == 0) {
        return {};
    }
    const std::optional<std::string>* path = nullptr;
    switch (directory) {
    case SearchPathDirectory::library:
        path = &directories_.library;
        break;
    case SearchPathDirectory::document:
        path = &directories_.documents;
        break;
    case SearchPathDirectory::caches:
        path = &directories_.caches;
        break;
    }
    // A directory value without a case above and a location the layout could not give both end in
    // an empty list.
    if (path == nullptr || !*path) {
        return {};
    }
    return {URL::fileURL(**path, URL::DirectoryHint::isDirectory)};
}

std::optional<URL> FileManager::temporaryDirectory() const
{
    if (!directories_.temporary) {
        return std::nullopt;
    }
    if (directories_.temporaryIsShared) {
        struct stat info {};
        // A folder that is not there yet is allowed, so the URL can be had before
        // createStandardDirectories has made it. An lstat that fails for another reason does not
        // count as missing and is refused by the check below.
        bool missing = ::lstat(directories_.temporary->c_str(), &info) != 0 && errno == ENOENT;
        // Someone else may have put something in our place in a shared folder: refuse it.
        if (!missing && !isPrivateDirectory(*directories_.temporary)) {
            return std::nullopt;
        }
    }
    return URL::fileURL(*directories_.temporary, URL::DirectoryHint::isDirectory);
}

std::expected<void, Error> FileManager::createDirectory(const URL& url, bool withIntermediateDirectories) const
{
    if (!url.confinement()) {
        std::string path = url.path();
        if (auto usable = checkPathString(path); !usable) {
            return std::unexpected(posixError(usable.error(), "create directory", url.path()));
        }
        if (withIntermediateDirectories) {
            return makeDirectories(path, 0777);
        }
        // The process umask narrows 0777: with 022 the directory gets 0755.
        if (::mkdir(path.c_str(), 0777) != 0) {
            return std::unexpected(posixError(errno, "create directory", path));
        }
        return {};
    }
    // The last name is the one to create, so a link there is kept and not followed. Missing
    // parents are made during the confined walk itself when intermediates are wanted.
    auto location = locateItem(url, FinalLink::keep, "create directory",
                               withIntermediateDirectories ? BeneathResolver::MissingDirectories::create
                                                           : BeneathResolver::MissingDirectories::fail);
    if (!location) {
        return std::unexpected(location.error());
    }
    if (::mkdirat(location->directoryFd(), location->name.c_str(), 0777) != 0) {
        int error = errno;
        bool isDirectory = false;
        // As with an unconfined path, a directory that already exists is a success when
        // intermediates are wanted and EEXIST otherwise. fileExists follows links, so a link to a
        // directory inside the confinement is accepted too.
        if (!(error == EEXIST && withIntermediateDirectories && fileExists(url, isDirectory) && isDirectory)) {
            return std::unexpected(posixError(error, "create directory", location->path));
        }
    }
    return {};
}

std::expected<void, Error> FileManager::removeItem(const URL& url) const
{
    // With the final link kept, the name passed to removeTree is the link itself and not the item
    // it points to.
    auto location = locateItem(url, FinalLink::keep, "remove");
    if (!location) {
        return std::unexpected(location.error());
    }
    if (auto removed = removeTree(location->directoryFd(), location->name); !removed) {
        return std::unexpected(posixError(removed.error(), "remove", location->path));
    }
    return {};
}

std::expected<std::vector<URL>, Error> FileManager::contentsOfDirectory(const URL& url) const
{
    auto opened = openItem(url, O_RDONLY | O_DIRECTORY, 0, "list the directory");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    std::string path = url.path();
    // On success the stream owns the descriptor, so it is released from UniqueFd right after;
    // closing it in both places could close an unrelated file. On failure UniqueFd still owns it
    // and closes it.
    DIR* directory = ::fdopendir(opened->get());
    if (directory == nullptr) {
        return std::unexpected(posixError(errno, "list the directory", path));
    }
    (void)opened->release();
    URL base = URL::fileURL(path, URL::DirectoryHint::isDirectory);
    // The entries inherit the confinement of their directory, so using one later is checked
    // against the same boundary.
    if (url.confinement()) {
        base = base.confinedTo(*url.confinement());
    }
    std::vector<URL> entries;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It is
    // cleared again after each stored entry, since the calls in the loop body may have set it.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems leave the type out of the entry and need a stat. It does not follow
        // links, so a link to a directory is listed as a non-directory, just as with DT_LNK.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isDirectory = ::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(base.appending(name, isDirectory ? URL::DirectoryHint::isDirectory : URL::DirectoryHint::notDirectory));
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    int error = errno;
    ::closedir(directory);
    if (error != 0) {
        return std::unexpected(posixError(error, "list the directory", path));
    }
    return entries;
}

std::expected<FileAttributes, Error> FileManager::attributesOfItem(const std::string& path) const
{
    return attributesOfItem(URL::fileURL(path));
}

std::expected<FileAttributes, Error> FileManager::attributesOfItem(const URL& url) const
{
    struct statx info {};
    // The descriptor the quick resolution gives is the item itself: its attributes are
    // read from it, without resolving the path a second time.
    auto item = openConfinedItem(url, FinalLink::keep, beneathOpener_);
    // The empty name with AT_EMPTY_PATH makes statx describe the descriptor. If there is none, or
    // that call fails, the item is located the slower way, which also supplies the error. Both
    // ways keep a final link, so a link gives its own attributes.
    if (!item || ::statx(item->get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, attributesMask, &info) != 0) {
        auto location = locateItem(url, FinalLink::keep, "read the attributes of");
        if (!location) {
            return std::unexpected(location.error());
        }
        if (::statx(location->directoryFd(), location->name.c_str(), AT_SYMLINK_NOFOLLOW, attributesMask, &info) != 0) {
            return std::unexpected(posixError(errno, "read the attributes of", location->path));
        }
    }
    return attributesOf(info);
}

Date FileManager::dateOf(const statx_timestamp& time)
{
    // The nanoseconds count forward even before 1970: -1 second and 500000000 nanoseconds make
    // half a second before the epoch.
    return Date(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
}

FileAttributes FileManager::attributesOf(const struct statx& info)
{
    FileAttributes attributes;
    attributes[FileAttributeKey::type] = std::string(typeName(info.stx_mode));
    attributes[FileAttributeKey::size] = static_cast<std::uint64_t>(info.stx_size);
    attributes[FileAttributeKey::modificationDate] = dateOf(info.stx_mtime);
    // Not every file system records a creation time; without the bit the field holds nothing
    // usable and the key is left out, so callers must expect it to be absent.
    if (info.stx_mask & STATX_BTIME) {
        attributes[FileAttributeKey::creationDate] = dateOf(info.stx_btime);
    }
    // Drops the file type and keeps the permissions with the setuid, setgid and sticky bits:
    // 0100644 becomes 0644.
    attributes[FileAttributeKey::posixPermissions] = static_cast<std::uint64_t>(info.stx_mode & 07777);
    attributes[FileAttributeKey::referenceCount] = static_cast<std::uint64_t>(info.stx_nlink);
    attributes[FileAttributeKey::ownerAccountID] = static_cast<std::uint64_t>(info.stx_uid);
    attributes[FileAttributeKey::groupOwnerAccountID] = static_cast<std::uint64_t>(info.stx_gid);
    attributes[FileAttributeKey::systemNumber] = static_cast<std::uint64_t>(::makedev(info.stx_dev_major, info.stx_dev_minor));
    attributes[FileAttributeKey::systemFileNumber] = static_cast<std::uint64_t>(info.stx_ino);
    return attributes;
}

std::expected<void, Error> FileManager::moveItem(const URL& from, const URL& to) const
{
    return transfer(from, to, true, false);
}

std::expected<void, Error> FileManager::copyItem(const URL& from, const URL& to) const
{
    return transfer(from, to, false, false);
}

std::expected<void, Error> FileManager::moveItemReplacingFile(const URL& from, const URL& to) const
{
    return transfer(from, to, true, true);
}

std::expected<void, Error> FileManager::copyItemReplacingFile(const URL& from, const URL& to) const
{
    return transfer(from, to, false, true);
}

// The shared body of the four move and copy methods. Final links are kept on both sides, so a link
// is moved or copied as a link, and one at the destination counts as an item in the way.
std::expected<void, Error> FileManager::transfer(const URL& from, const URL& to, bool move, bool replaceFile) const
{
    auto source = locateItem(from, FinalLink::keep, move ? "move" : "copy");
    if (!source) {
        return std::unexpected(source.error());
    }
    auto destination = locateItem(to, FinalLink::keep, move ? "move to" : "copy to");
    if (!destination) {
        return std::unexpected(destination.error());
    }
    const std::string action = std::string(move ? "move '" : "copy '") + source->path + "' to";
    struct stat info {};
    // Looking at the source first lets a missing one be reported under its own path, where a later
    // error would name the destination. The mode is also used to word the copy error below.
    if (::fstatat(source->directoryFd(), source->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(posixError(errno, move ? "move" : "copy", source->path));
    }
    const int sourceDirectory = source->directoryFd();
    const int destinationDirectory = destination->directoryFd();
    const char* sourceName = source->name.c_str();
    const char* destinationName = destination->name.c_str();
    if (!move) {
        if (auto copied = copyTree(sourceDirectory, source->name, destinationDirectory, destination->name, replaceFile);
            !copied) {
            // For a folder, EINVAL from the copy is worded as a destination inside the source,
            // which says more than the plain errno text.
            if (copied.error() == EINVAL && S_ISDIR(info.st_mode)) {
                return std::unexpected(posixError(EINVAL, "copy the folder '" + source->path + "' into itself at",
                                                  destination->path));
            }
            return std::unexpected(posixError(copied.error(), action, destination->path));
        }
        return {};
    }
    struct stat existing {};
    // A plain rename would replace an empty folder with another folder, so RENAME_NOREPLACE stays
    // set when a folder is in the way, even if replaceFile is true. Moving over a file with
    // replaceFile gives flags 0; every other case refuses with EEXIST.
    const bool destinationIsFolder = ::fstatat(destinationDirectory, destinationName, &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(existing.st_mode);
    // A folder in the way is never replaced; a file is, by the rename itself.
    const unsigned flags = replaceFile && !destinationIsFolder ? 0 : RENAME_NOREPLACE;
    if (::renameat2(sourceDirectory, sourceName, destinationDirectory, destinationName, flags) == 0) {
        return {};
    }
    int error = errno;
    // With flags 0 there is nothing to fall back from. EINVAL also comes from moving a folder into
    // itself; the plain renameat then fails the same way and that error is reported.
    if (flags != 0 && (error == EINVAL || error == ENOSYS)) {
        // The file system cannot refuse to replace; check first, then rename.
        if (::fstatat(destinationDirectory, destinationName, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            return std::unexpected(posixError(EEXIST, "move to", destination->path));
        }
        if (::renameat(sourceDirectory, sourceName, destinationDirectory, destinationName) == 0) {
            return {};
        }
        // Taken anew, so an EXDEV from the plain rename still reaches the copy below.
        error = errno;
    }
    if (error == EXDEV) {
        // Another file system: copy, then remove the original.
        if (auto copied = transfer(from, to, false, replaceFile); !copied) {
            return copied;
        }
        return removeItem(from);
    }
    return std::unexpected(posixError(error, action, destination->path));
}

std::expected<void, Error> FileManager::setExcludedFromBackup(const URL& url, bool excluded) const
{
    // O_NONBLOCK keeps the open from waiting when the item is a FIFO with no writer.
    auto opened = openItem(url, O_RDONLY | O_NONBLOCK, 0, "mark for backup");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // The length 5 covers "false" without a closing NUL, and the last argument 0 creates the
    // attribute or replaces its value.
    int result = excluded ? ::fsetxattr(opened->get(), backupAttribute, "false", 5, 0)
                          : ::fremovexattr(opened->get(), backupAttribute);
    // ENODATA on removal means there was no mark, which is the state asked for, so clearing it
    // twice succeeds.
    if (result != 0 && !(!excluded && errno == ENODATA)) {
        return std::unexpected(posixError(errno, "mark for backup", url.path()));
    }
    return {};
}

std::expected<bool, Error> FileManager::isExcludedFromBackup(const URL& url) const
{
    auto opened = openItem(url, O_RDONLY | O_NONBLOCK, 0, "read the backup mark of");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // Room for the five bytes of "false" and a little more; a value longer than eight bytes makes
    // fgetxattr fail with ERANGE, which is reported as an error and not as an answer.
    char value[8] = {};
    ssize_t length = ::fgetxattr(opened->get(), backupAttribute, value, sizeof value);
    if (length < 0) {
        if (errno == ENODATA) {
            return false;
        }
        return std::unexpected(posixError(errno, "read the backup mark of", url.path()));
    }
    // The stored value has no closing NUL, so the returned length bounds the comparison. Any other
    // value means not excluded.
    return std::string_view(value, static_cast<std::size_t>(length)) == "false";
}

std::expected<Data, Error> FileManager::readData(const URL& url) const
{
    return readWhole<Data>(url);
}

std::expected<std::string, Error> FileManager::readString(const URL& url, StringEncoding encoding) const
{
    std::string path = url.path();
    auto inapplicable = [&] {
        return std::unexpected(foundationError(FoundationErrorCode::fileReadInapplicableStringEncoding,
                                               "The file '" + path + "' can't be read as " + std::string(name(encoding)) + " text."));
    };
    // UTF-16 has to be converted, so its raw bytes are read first and the text is built from them.
    if (encoding == StringEncoding::utf16) {
        auto bytes = readWhole<Data>(url);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        auto text = decodeString(*bytes, encoding);
        if (!text) {
            return inapplicable();
        }
        return std::move(*text);
    }
    // ASCII and UTF-8 text is stored as it stands in the file: read it in place and check.
    auto text = readWhole<std::string>(url);
    if (!text) {
        return text;
    }
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    // Whatever is neither UTF-16 nor UTF-8 is checked as ASCII here, so a new encoding would need
    // its own branch.
    bool valid = encoding == StringEncoding::utf8 ? isValidUTF8(bytes) : isASCII(bytes);
    if (!valid) {
        return inapplicable();
    }
    return text;
}

std::expected<void, Error> FileManager::writeData(std::span<const std::uint8_t> bytes, const URL& url) const
{
    // Following the final link makes the write land on the target of a confined link, and the link
    // itself stays.
    auto location = locateItem(url, FinalLink::follow, "write to");
    if (!location) {
        return std::unexpected(location.error());
    }
    // A plain path is written through a link at its end, as open(2) would; a confined
    // name had its links followed already, and one put there since is replaced itself.
    const auto links = location->isConfined() ? FinalLinkPolicy::replace : FinalLinkPolicy::follow;
    if (auto written = writeFileAtomically(location->directoryFd(), location->name, bytes, links); !written) {
        return std::unexpected(posixError(written.error(), "write to", location->path));
    }
    return {};
}

std::expected<void, Error> FileManager::appendData(std::span<const std::uint8_t> bytes, const URL& url) const
{
    // Without O_CREAT a missing file is an error. O_APPEND puts the bytes at the end of the file
    // as it is at the time of each write.
    auto opened = openItem(url, O_WRONLY | O_APPEND, 0, "open for writing");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    struct stat info {};
    // The size before the write is what a failure goes back to: if 10 of 40 bytes reach a 100-byte
    // file, it is cut to 100 again.
    if (::fstat(opened->get(), &info) != 0) {
        return std::unexpected(posixError(errno, "append to", url.path()));
    }
    if (auto written = writeFully(opened->get(), bytes.data(), bytes.size()); !written) {
        // A part of the bytes is no append at all: the file goes back to what it was.
        (void)::ftruncate(opened->get(), info.st_size);
        return std::unexpected(posixError(written.error(), "append to", url.path()));
    }
    // Success is reported after the data is flushed to storage. EINVAL means the descriptor does
    // not support syncing, as with some special files, and is accepted.
    if (::fdatasync(opened->get()) != 0 && errno != EINVAL) {
        // Kept before ftruncate, which may overwrite errno.
        int error = errno;
        (void)::ftruncate(opened->get(), info.st_size);
        return std::unexpected(posixError(error, "append to", url.path()));
    }
    return {};
}

std::expected<void, Error> FileManager::writeString(std::string_view text, const URL& url, StringEncoding encoding) const
{
    // Encoding comes before the file is touched, so text the encoding cannot hold leaves an
    // existing file unchanged.
    auto bytes = encodeString(text, encoding, ByteOrderMark::include);
    if (!bytes) {
        return std::unexpected(foundationError(FoundationErrorCode::fileWriteInapplicableStringEncoding,
                                               "The text can't be written to '" + url.path() + "' as " + std::string(name(encoding)) + "."));
    }
    return writeData(*bytes, url);
}

}  // namespace vek
