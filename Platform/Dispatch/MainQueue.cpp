#include "Platform/Dispatch/DispatchQueue.h"

#include <glib.h>

#include <atomic>
#include <memory>

namespace vek {
namespace {

// Idle sources of one priority run in the order they were attached, which
// gives the queue its first-in, first-out order.
class MainQueue final : public DispatchQueue {
    struct Posted {
        Block block;
        std::atomic<bool> ready{false};
    };

public:
    void async(Block block) override
    {
        // Always through a source: g_main_context_invoke would run the block at
        // once on a caller that owns (or can acquire) the context, ahead of
        // blocks already queued, or on the calling worker thread before the loop runs.
        auto* posted = new Posted{std::move(block)};
        // GLib hands the source over with its own locks, which race detectors
        // do not see; the flag makes the hand-over of the block visible to them.
        posted->ready.store(true, std::memory_order_release);
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* work = static_cast<Posted*>(data);
                (void)work->ready.load(std::memory_order_acquire);
                work->block();
                return G_SOURCE_REMOVE;
            },
            posted, [](gpointer data) { delete static_cast<Posted*>(data); });
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
};

}  // namespace

DispatchQueue& DispatchQueue::main()
{
    static MainQueue queue;
    return queue;
}

}  // namespace vek
