#include "Runtime/WebView/Gtk/MemoryFilePool.h"

#include "Platform/Foundation/ConcurrentPerform.h"
#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace vek {
namespace {

// Copies `pieces`, `total` bytes in all, one after another to `out`. A large
// copy is shared out among a few threads, each writing a part of `out` of its
// own, and the caller waits for them here: the first write to each page of a
// file costs the kernel a fault, which threads take in parallel (for tens of
// megabytes several times faster than one thread).
void copyPieces(char* out, std::span<const std::string_view> pieces, std::size_t total,
                std::size_t sliceMinimum = std::size_t{4} << 20)
{
    constexpr std::size_t maxWorkers = 8;
    const auto copyRange = [out, pieces](std::size_t begin, std::size_t end) {
        std::size_t at = 0;
        for (std::string_view piece : pieces) {
            const std::size_t from = std::max(begin, at);
            const std::size_t to = std::min(end, at + piece.size());
            if (from < to) {
                std::memcpy(out + from, piece.data() + (from - at), to - from);
            }
            at += piece.size();
        }
    };
    concurrentPerformInSlices(total, sliceMinimum, maxWorkers, 1, copyRange);
}

// Makes the pages of `memory`, the start of a shared mapping, writable
// without a fault: a few threads at once, each for a part of its own, as
// copyPieces does with its writes. Pages that exist already cost little. A
// kernel without MADV_POPULATE_WRITE (before Linux 5.14) leaves the faults to
// the writes.
void populate(char* memory, std::size_t size)
{
    constexpr std::size_t sliceMinimum = std::size_t{4} << 20;
    constexpr std::size_t maxWorkers = 8;
    // Whole pages, since madvise takes an aligned start.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    concurrentPerformInSlices(size, sliceMinimum, maxWorkers, page, [memory](std::size_t begin, std::size_t end) {
        (void)madvise(memory + begin, end - begin, MADV_POPULATE_WRITE);
    });
}

}  // namespace

MemoryFilePool::Lease::~Lease()
{
    if (auto pool = pool_.lock(); pool && file_) {
        pool->giveBack(std::move(file_), std::move(mapping_), generation_);
    }
}

std::shared_ptr<MemoryFilePool> MemoryFilePool::create(Limits limits)
{
    return std::shared_ptr<MemoryFilePool>(new MemoryFilePool(limits));
}

std::expected<void, std::string> MemoryFilePool::Lease::grow(std::size_t size)
{
    if (size <= mapping_.size()) {
        return {};
    }
    if (ftruncate(file_.get(), static_cast<off_t>(size)) != 0) {
        return std::unexpected(std::string("ftruncate: ") + std::strerror(errno));
    }
    return mapping_.grow(file_.get(), size);
}

void MemoryFilePool::Lease::write(std::size_t at, std::string_view piece)
{
    // A stream's pieces come while the next ones are made on other threads:
    // slices smaller than fill's keep the copy from being the slowest step.
    constexpr std::size_t sliceMinimum = std::size_t{1} << 20;
    copyPieces(mapping_.data() + at, std::span(&piece, 1), piece.size(), sliceMinimum);
}

std::expected<MemoryFilePool::Lease, std::string> MemoryFilePool::fill(std::span<const std::string_view> pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    auto taken = lease(total);
    if (taken) {
        copyPieces(taken->data(), pieces, total);
    }
    return taken;
}

std::expected<MemoryFilePool::Lease, std::string> MemoryFilePool::take(std::size_t size)
{
    auto taken = lease(size);
    if (taken) {
        populate(taken->data(), size);
    }
    return taken;
}

std::expected<MemoryFilePool::Lease, std::string> MemoryFilePool::lease(std::size_t total)
{
    std::optional<Free> taken;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        // The smallest file that is large enough, else the largest.
        auto best = free_.begin();
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            const std::size_t size = it->mapping.size();
            const std::size_t bestSize = best->mapping.size();
            const bool fits = size >= total;
            const bool bestFits = bestSize >= total;
            if (fits != bestFits ? fits : (fits ? size < bestSize : size > bestSize)) {
                best = it;
            }
        }
        if (best != free_.end()) {
            taken = std::move(*best);
            free_.erase(best);
        }
    }
    UniqueFd file;
    WritableMapping mapping;
    std::size_t size = total;
    if (taken) {
        file = std::move(taken->file);
        mapping = std::move(taken->mapping);
        size = mapping.size();
        // Growing keeps the pages the file has; the reader maps the size it finds.
        if (size < total) {
            if (ftruncate(file.get(), static_cast<off_t>(total)) != 0) {
                return std::unexpected(std::string("ftruncate: ") + std::strerror(errno));
            }
            size = total;
        }
    } else {
        auto made = newMemoryFile(total);
        if (!made) {
            return std::unexpected(made.error());
        }
        if (auto sealed = addSeals(made->get(), F_SEAL_SHRINK | F_SEAL_SEAL); !sealed) {
            return std::unexpected(sealed.error());
        }
        file = std::move(*made);
    }
    // A file that fails here is not given back.
    if (auto mapped = mapping.grow(file.get(), size); !mapped) {
        return std::unexpected(mapped.error());
    }
    return Lease(weak_from_this(), std::move(file), std::move(mapping), generation);
}

void MemoryFilePool::clear()
{
    std::vector<Free> closing;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        closing.swap(free_);
    }
}

bool MemoryFilePool::dropUnusedSince(Clock::time_point before)
{
    std::vector<Free> closing;
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end();) {
        if (it->returned < before) {
            closing.push_back(std::move(*it));
            it = free_.erase(it);
        } else {
            ++it;
        }
    }
    return !free_.empty();
}

void MemoryFilePool::giveBack(UniqueFd file, WritableMapping mapping, std::uint64_t generation)
{
    if (mapping.size() > limits_.fileSize) {
        return;
    }
    // Closed outside the lock (as `file` is, when it is not kept): unmapping
    // and closing the last descriptor free the pages.
    std::vector<Free> closing;
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        return;
    }
    free_.push_back(Free{std::move(file), std::move(mapping), Clock::now()});
    if (free_.size() > limits_.files) {
        auto smallest = std::min_element(free_.begin(), free_.end(),
                                         [](const Free& a, const Free& b) { return a.mapping.size() < b.mapping.size(); });
        closing.push_back(std::move(*smallest));
        free_.erase(smallest);
    }
}

}  // namespace vek
