#pragma once

#include "Platform/Foundation/UniqueFd.h"
#include "Runtime/WebView/Gtk/WebProcess/PageChannel.h"
#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// Memory files for the long strings of answers to one web process, written
// again once it has read them. A new file costs the kernel a zeroed page for
// every 4 KiB written into it, which for tens of megabytes takes longer than
// the copy itself (bench/webview).
//
// A file handed out is sealed against shrinking, the one change that could
// fault a mapping of it, and against new seals. The window keeps it mapped,
// writes into it again only after the reader has given it back, and grows it
// when an answer needs more room. Any thread may use the pool.
class MemoryFilePool : public std::enable_shared_from_this<MemoryFilePool> {
public:
    using Clock = std::chrono::steady_clock;

    // At most `files` files wait to be used again, none larger than
    // `fileSize`: a larger answer takes a file of its own.
    struct Limits {
        std::size_t files;
        std::size_t fileSize;
    };
    static constexpr Limits defaultLimits{2, pagechannel::keptAnswerFileSize};

    // One file lent out. It goes back to its pool when the lease goes, which
    // must be once its reader is done with what it holds.
    class Lease {
    public:
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        [[nodiscard]] int fd() const noexcept { return file_.get(); }
        // The file's memory, for its holder to write: it spans the whole file.
        [[nodiscard]] char* data() const noexcept { return mapping_.data(); }
        [[nodiscard]] std::size_t size() const noexcept { return mapping_.size(); }
        // Grows the file and its memory to `size` bytes; what it holds stays.
        [[nodiscard]] std::expected<void, std::string> grow(std::size_t size);
        // Copies `piece` to `at` in the file's memory, which must hold it; a
        // large piece by a few threads at once, as fill copies.
        void write(std::size_t at, std::string_view piece);

    private:
        friend class MemoryFilePool;
        Lease(std::weak_ptr<MemoryFilePool> pool, UniqueFd file, WritableMapping mapping,
              std::uint64_t generation) noexcept
            : pool_(std::move(pool)), file_(std::move(file)), mapping_(std::move(mapping)), generation_(generation)
        {
        }

        std::weak_ptr<MemoryFilePool> pool_;
        UniqueFd file_;
        WritableMapping mapping_;
        std::uint64_t generation_ = 0;
    };

    [[nodiscard]] static std::shared_ptr<MemoryFilePool> create(Limits limits = defaultLimits);

    // A file whose start holds `pieces` one after another: the smallest free
    // one that is large enough, else the largest free one grown, else a new one.
    [[nodiscard]] std::expected<Lease, std::string> fill(std::span<const std::string_view> pieces);

    // A file of at least `size` bytes, chosen as fill chooses, for the caller
    // to write from one thread. Its pages up to `size` are made before it is
    // handed out, by a few threads at once, so that the writes fault on none.
    [[nodiscard]] std::expected<Lease, std::string> take(std::size_t size);

    // Closes the free files, and those lent out when they come back: they
    // belonged to a web process that a new page may not share.
    void clear();

    // Closes the free files given back before `before`. Returns whether any
    // are left.
    bool dropUnusedSince(Clock::time_point before);

private:
    explicit MemoryFilePool(Limits limits) noexcept : limits_(limits) {}
    // A file of at least `size` bytes, mapped whole, its contents unchanged.
    [[nodiscard]] std::expected<Lease, std::string> lease(std::size_t size);
    void giveBack(UniqueFd file, WritableMapping mapping, std::uint64_t generation);

    // A file and its mapping, which always spans the whole file.
    struct Free {
        UniqueFd file;
        WritableMapping mapping;
        Clock::time_point returned;
    };

    const Limits limits_;
    std::mutex mutex_;
    std::vector<Free> free_;
    std::uint64_t generation_ = 0;
};

}  // namespace vek
