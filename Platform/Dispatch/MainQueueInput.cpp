#include "Platform/Dispatch/MainQueueInput.h"

#include <glib-unix.h>
#include <glib.h>

namespace vek {

struct MainQueueInput::Watch {
    Handler onReadable;
    // Cleared when the handler stops the watch; the source is then gone.
    guint source = 0;
};

MainQueueInput::MainQueueInput(int fd, Handler onReadable)
    : watch_(std::make_unique<Watch>(Watch{std::move(onReadable)}))
{
    watch_->source = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            if (watch->onReadable()) {
                return G_SOURCE_CONTINUE;
            }
            watch->source = 0;
            return G_SOURCE_REMOVE;
        },
        watch_.get(), nullptr);
}

MainQueueInput::~MainQueueInput()
{
    // A handler that stopped the watch has removed its source already.
    if (watch_->source != 0) {
        g_source_remove(watch_->source);
    }
}

}  // namespace vek
