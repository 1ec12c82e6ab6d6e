#include "Runtime/Base64/UnwrittenText.h"

#include <sys/mman.h>

#include <cstdint>

namespace vek {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

}  // namespace

std::string unwrittenText(std::size_t length)
{
    std::string text;
    // resize_and_overwrite spares the zero fill: every page would be touched twice.
    text.resize_and_overwrite(length, [](char*, std::size_t n) { return n; });
    // Only the huge pages wholly inside the text; the advice is a hint the system may
    // ignore (huge pages turned off), and the text works the same either way.
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + length) & ~(hugePage - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return text;
}

}  // namespace vek
