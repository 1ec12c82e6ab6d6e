/*
 * Hands out 2 MB-aligned blocks for large buffers, takes them back, and asks the kernel for huge
 * pages behind those blocks or behind memory a caller already holds.
 */
#include "Platform/Foundation/Data.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace vek::detail {

namespace {
constexpr std::size_t hugePageSize = std::size_t{2} << 20;
}

void* allocateLargeBuffer(std::size_t bytes)
{
    // Rounded up to whole huge pages, so 5 MB becomes 6 MB; the advice below then covers full
    // pages to the end.
    std::size_t rounded = (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
    void* pointer = std::aligned_alloc(hugePageSize, rounded);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    // Only advice: without transparent huge pages the buffer works as any other.
    (void)::madvise(pointer, rounded, MADV_HUGEPAGE);
    return pointer;
}

void adviseHugePages(void* buffer, std::size_t bytes) noexcept
{
    if (bytes < largeBufferSize) {
        return;
    }
    // The start rounds up and the end down, so memory of neighbours is not advised: 4 MB beginning
    // 1 MB past a boundary leaves 2 MB.
    auto start = (reinterpret_cast<std::uintptr_t>(buffer) + hugePageSize - 1) / hugePageSize * hugePageSize;
    auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) / hugePageSize * hugePageSize;
    if (end > start) {
        (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

void freeLargeBuffer(void* pointer) noexcept
{
    std::free(pointer);
}

}  // namespace vek::detail
