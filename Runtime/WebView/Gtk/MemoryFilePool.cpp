#include "Runtime/WebView/Gtk/MemoryFilePool.h"

#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace vek {

MemoryFilePool::Lease::~Lease()
{
    if (auto pool = pool_.lock(); pool && file_) {
        pool->giveBack(std::move(file_), size_, generation_);
    }
}

std::shared_ptr<MemoryFilePool> MemoryFilePool::create(Limits limits)
{
    return std::shared_ptr<MemoryFilePool>(new MemoryFilePool(limits));
}

std::expected<MemoryFilePool::Lease, std::string> MemoryFilePool::fill(std::span<const std::string_view> pieces)
{
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    std::optional<Free> taken;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        // The smallest file that is large enough, else the largest.
        auto best = free_.begin();
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            const bool fits = it->size >= total;
            const bool bestFits = best->size >= total;
            if (fits != bestFits ? fits : (fits ? it->size < best->size : it->size > best->size)) {
                best = it;
            }
        }
        if (best != free_.end()) {
            taken = std::move(*best);
            free_.erase(best);
        }
    }
    UniqueFd file;
    std::size_t size = total;
    if (taken) {
        file = std::move(taken->file);
        size = taken->size;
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
    // A file that fails here is not given back: what it holds is unknown.
    if (auto written = writePieces(file.get(), pieces); !written) {
        return std::unexpected(written.error());
    }
    return Lease(weak_from_this(), std::move(file), size, generation);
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

void MemoryFilePool::giveBack(UniqueFd file, std::size_t size, std::uint64_t generation)
{
    if (size > limits_.fileSize) {
        return;
    }
    // Closed outside the lock (as `file` is, when it is not kept): closing
    // the last descriptor frees the pages.
    std::vector<Free> closing;
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        return;
    }
    free_.push_back(Free{std::move(file), size, Clock::now()});
    if (free_.size() > limits_.files) {
        auto smallest = std::min_element(free_.begin(), free_.end(),
                                         [](const Free& a, const Free& b) { return a.size < b.size; });
        closing.push_back(std::move(*smallest));
        free_.erase(smallest);
    }
}

}  // namespace vek
