#pragma once

#include <cstdint>
#include <memory>

namespace vek {

// Brings parts of a file into the page cache ahead of the writes that will fill them,
// on a thread of its own that shares each part out among a few helpers. A writer then
// copies into pages that are there already; taking every page itself, one after the
// other, is what slows a large write where fresh memory is slow to take (on a virtual
// machine whose host has taken freed memory back, each block taken is a fault in the
// host, and faults on several threads overlap). The pages are read, never written:
// over blocks reserved with fallocate(2) they are zeros, and nothing reaches the disk.
//
// Best effort: a part that cannot be mapped, or a kernel without MADV_POPULATE_READ
// (before Linux 5.14), leaves the pages to the writes.
class PageCacheWarmer {
public:
    // For the open file `fd`, which is duplicated: the caller keeps its own. Its
    // thread starts at once, so make one when there is something to warm.
    explicit PageCacheWarmer(int fd);
    // Parts asked for and not begun are dropped; the one being warmed ends by itself.
    ~PageCacheWarmer();

    PageCacheWarmer(const PageCacheWarmer&) = delete;
    PageCacheWarmer& operator=(const PageCacheWarmer&) = delete;

    // Asks for [offset, offset + length), which should lie inside the file's size
    // (pages past its end are skipped). Returns at once; parts are warmed in the order
    // asked for.
    void warm(std::uint64_t offset, std::uint64_t length);

    struct State;  // the descriptor, the parts asked for, shared with the thread

private:
    // Null when the descriptor could not be duplicated or the thread not started.
    std::shared_ptr<State> state_;
};

}  // namespace vek
