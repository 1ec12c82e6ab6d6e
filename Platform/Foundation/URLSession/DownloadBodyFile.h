#pragma once

#include "Platform/Foundation/URLSession/PageCacheWarmer.h"
#include "Platform/Foundation/UniqueFd.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vek {

// The temporary file a running download writes its body to: "vekdownload-" and six
// random letters and digits, in a temporary folder. It is private (0600) while it is
// written. From its creation until this object goes away an exclusive flock(2) is held
// on it, which tells removeAbandonedDownloadFiles in any process that a live download
// still uses it.
class DownloadBodyFile {
public:
    // Writes slower than this, over two stretches of 32 MiB in a row, mean that the
    // memory the page cache takes is slow to come (on the benchmark machine, a virtual
    // machine: 3.6-5 GB/s while memory is quick to take, two to four times slower
    // when it has to come back from the host). From then on the file's reserved runs
    // are brought into the page cache ahead of the writes (PageCacheWarmer), by
    // threads whose faults overlap. Faster writes never warm: there it costs more than
    // it saves (bench/download).
    static constexpr double slowWritesBytesPerSecond = 2e9;

    // A new file in `folder`, which is made (0700) when it is missing. errno on failure.
    // `slowWrites` is the rate below which writes warm the file ahead.
    [[nodiscard]] static std::expected<DownloadBodyFile, int> create(const std::string& folder,
                                                                     double slowWrites = slowWritesBytesPerSecond);

    DownloadBodyFile(DownloadBodyFile&&) noexcept = default;
    DownloadBodyFile& operator=(DownloadBodyFile&&) noexcept = default;
    // Removes the file if it is still at its path, and gives up the lock.
    ~DownloadBodyFile();

    // The descriptor the body is written to, until finishWriting.
    [[nodiscard]] int fd() const noexcept { return writer_.get(); }

    // Writes all of `bytes` behind what is written (from one thread at a time).
    // The file's blocks are reserved ahead of the writes: as far ahead as what is
    // written so far, at most 64 MiB, so that the file system allocates large runs at
    // once rather than page by page (bench/download's downloadbody_bench: 1 GiB in
    // 1 MiB pieces in about 200 ms, where plain writes take about 320). The file's
    // size takes in what is reserved until finishWriting, so that a reserved run can
    // be warmed (above). On a file system that cannot reserve it writes all the same.
    // errno on failure.
    [[nodiscard]] std::expected<void, int> write(std::span<const char> bytes);
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // Ends writing: the file is cut to what was written, gets the mode
    // a new file of the process gets (0666 less the umask), as the file it will become,
    // and the writing descriptor is closed, which is where some file systems report a
    // failed write. The lock stays. errno on failure.
    [[nodiscard]] std::expected<void, int> finishWriting();

    // Removes the file if it is still the one at its path (it may have been moved away);
    // the lock stays until this object goes away.
    void remove() noexcept;

private:
    DownloadBodyFile(std::string path, UniqueFd writer, UniqueFd lock, double slowWrites) noexcept
        : path_(std::move(path)), writer_(std::move(writer)), slowWrites_(slowWrites), lock_(std::move(lock))
    {
    }

    void reserveAhead(std::uint64_t end);
    // Times a write of `bytes`; once writes are slow, warms what is reserved.
    void noteWrite(std::uint64_t bytes, double seconds);

    std::string path_;
    UniqueFd writer_;
    std::uint64_t written_ = 0;
    std::uint64_t reserved_ = 0;  // the end of the blocks reserved
    bool reserving_ = true;       // false once the file system would not
    double slowWrites_;
    // The stretch of writes being timed, until warming starts.
    std::uint64_t stretchBytes_ = 0;
    double stretchSeconds_ = 0;
    int slowStretches_ = 0;  // in a row
    std::unique_ptr<PageCacheWarmer> warmer_;  // once writes were slow
    // A second descriptor of the same open file: the flock belongs to both, and lasts
    // until the last of them is closed.
    UniqueFd lock_;
};

// Whether `name` is one that DownloadBodyFile gives its files.
[[nodiscard]] bool isDownloadBodyFileName(std::string_view name) noexcept;

// Removes the body files in `folder` that no live download holds: those of a process
// that ended in the middle of a download. Files of other names, links, folders and the
// files of running downloads (of this process or another) stay. Best effort: what cannot
// be examined or removed stays too.
void removeAbandonedDownloadFiles(const std::string& folder);

// The same in the application's temporary directory, if it has one; called at start-up.
void removeAbandonedDownloadFiles();

// The folder a session keeps running downloads in when its configuration names none:
// the application's temporary directory, else $TMPDIR, else /tmp.
[[nodiscard]] std::string defaultDownloadFolder();

}  // namespace vek
