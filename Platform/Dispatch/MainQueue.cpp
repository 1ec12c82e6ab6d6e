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
        auto* heap = new Block(std::move(block));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<Block*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<Block*>(data); });
    }
};

}  // namespace

DispatchQueue& DispatchQueue::main()
{
    static MainQueue queue;
    return queue;
}

}  // namespace vek
