/*
 * Creates, fills, seals and maps anonymous memory files, so that long texts pass between processes
 * as a descriptor. sealedMemoryFile runs the sending side in one go: add up the sizes, create the
 * file, write the pieces, then seal. On the reading side MemoryMapping checks the seals and maps
 * the whole file, slice hands out bounded views, and KeptMapping reuses one mapping between calls.
 * WritableMapping lets a writer fill a file through memory instead of pwrite. System call failures
 * come back as text in std::expected.
 */
#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vek {
namespace {

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
std::string failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::expected<UniqueFd, std::string> newMemoryFile(std::size_t size)
{
    UniqueFd fd(memfd_create("vekshell-bridge", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) {
        return std::unexpected(failure("memfd_create"));
    }
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
        return std::unexpected(failure("ftruncate"));
    }
    return fd;
}

// Passes its own offset to pwrite, so the descriptor's file position is neither used nor moved. A
// short write goes on where it stopped: if 6 of 10 bytes land at offset 4, the remaining 4 go to
// offset 10. Empty pieces take no space.
std::expected<void, std::string> writePieces(int fd, std::span<const std::string_view> pieces)
{
    off_t at = 0;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const ssize_t written = pwrite(fd, piece.data(), piece.size(), at);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return std::unexpected(failure("write"));
            }
            piece.remove_prefix(static_cast<std::size_t>(written));
            at += written;
        }
    }
    return {};
}

std::expected<void, std::string> addSeals(int fd, int seals)
{
    if (fcntl(fd, F_ADD_SEALS, seals) != 0) {
        return std::unexpected(failure("F_ADD_SEALS"));
    }
    return {};
}

std::expected<UniqueFd, std::string> sealedMemoryFile(std::span<const std::string_view> pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    // Sized first, so that the file takes its pages once rather than as it grows.
    auto fd = newMemoryFile(total);
    if (!fd) {
        return fd;
    }
    if (auto written = writePieces(fd->get(), pieces); !written) {
        return std::unexpected(written.error());
    }
    // Sealing comes last because F_SEAL_WRITE makes every later write fail; F_SEAL_SEAL then fixes
    // the set of seals itself.
    if (auto sealed = addSeals(fd->get(), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL); !sealed) {
        return std::unexpected(sealed.error());
    }
    return fd;
}

std::expected<MemoryMapping, std::string> MemoryMapping::map(int fd)
{
    // Only a file no one can shrink any more is mapped: a shrinking file
    // would fault the reader.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        return std::unexpected(std::string("the memory file is not sealed"));
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return std::unexpected(failure("fstat"));
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file becomes a null mapping, which the destructor
    // skips.
    if (size == 0) {
        return MemoryMapping(nullptr, 0);
    }
    // Nothing is written through this private mapping, so Linux copies none of its pages and later
    // writes to the file show through it. KeptMapping relies on that when it returns an old
    // mapping for new contents.
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        return std::unexpected(failure("mmap"));
    }
    return MemoryMapping(static_cast<const char*>(data), size);
}

// Emptying the source keeps its destructor from unmapping the same range a second time.
MemoryMapping::MemoryMapping(MemoryMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MemoryMapping::~MemoryMapping()
{
    if (data_ != nullptr) {
        munmap(const_cast<char*>(data_), size_);
    }
}

std::expected<std::shared_ptr<const MemoryMapping>, std::string> KeptMapping::map(int fd, std::size_t largest)
{
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return std::unexpected(failure("fstat"));
    }
    // The seals were checked when the kept one was mapped: none can go.
    if (kept_ && status.st_dev == device_ && status.st_ino == inode_ &&
        static_cast<std::size_t>(status.st_size) == kept_->bytes().size()) {
        return kept_;
    }
    auto mapped = MemoryMapping::map(fd);
    if (!mapped) {
        return std::unexpected(mapped.error());
    }
    auto mapping = std::make_shared<const MemoryMapping>(std::move(*mapped));
    // Reached only once the new mapping exists, so a failure leaves the old one kept. A file above
    // the limit still drops the old one; callers holding its shared_ptr can go on reading.
    kept_.reset();
    if (mapping->bytes().size() <= largest) {
        kept_ = mapping;
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    return mapping;
}

std::expected<WritableMapping, std::string> WritableMapping::map(int fd, std::size_t size)
{
    if (size == 0) {
        return WritableMapping();
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return std::unexpected(failure("mmap"));
    }
    return WritableMapping(static_cast<char*>(data), size);
}

WritableMapping::WritableMapping(WritableMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

WritableMapping& WritableMapping::operator=(WritableMapping&& other) noexcept
{
    if (this != &other) {
        if (data_ != nullptr) {
            munmap(data_, size_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

WritableMapping::~WritableMapping()
{
    if (data_ != nullptr) {
        munmap(data_, size_);
    }
}

// Grows only the mapping: the file must already have `size` bytes, as touching pages past its end
// raises SIGBUS. A smaller size changes nothing.
std::expected<void, std::string> WritableMapping::grow(int fd, std::size_t size)
{
    if (size <= size_) {
        return {};
    }
    if (data_ == nullptr) {
        auto mapped = map(fd, size);
        if (!mapped) {
            return std::unexpected(mapped.error());
        }
        *this = std::move(*mapped);
        return {};
    }
    // The mapping may move, so pointers taken from data() earlier are invalid after this. On
    // failure the old mapping and its size stay as they were.
    void* data = mremap(data_, size_, size, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) {
        return std::unexpected(failure("mremap"));
    }
    data_ = static_cast<char*>(data);
    size_ = size;
    return {};
}

std::expected<std::string_view, std::string> MemoryMapping::slice(std::size_t offset, std::size_t length) const
{
    // Subtracting after the first test cannot wrap, while offset + length could. With 10 bytes,
    // offset 8 and length 3 fail since 3 > 2; offset 10 and length 0 give an empty view.
    if (offset > size_ || length > size_ - offset) {
        return std::unexpected(std::string("a string lies outside the memory file"));
    }
    return std::string_view(data_ + offset, length);
}

}  // namespace vek
