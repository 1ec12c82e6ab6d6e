#include "Platform/Dispatch/DispatchQueue.h"

#include <glib.h>

#include <memory>

namespace vek {
namespace {

// Idle sources of one priority run in the order they were attached, which
// gives the queue its first-in, first-out order.
class MainQueue final : public DispatchQueue {
public:
    void async(Block block) override
    {
        // Always through a source: g_main_context_invoke would run the block at
        // once on a caller that owns (or can acquire) the context, ahead of
        // blocks already queued, or on the calling worker thread before the loop runs.
        auto* heap = new Block(std::move(block));
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<Block*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<Block*>(data); });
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
