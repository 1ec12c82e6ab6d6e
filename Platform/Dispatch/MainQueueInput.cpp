#include "Platform/Dispatch/MainQueueInput.h"

#include "Platform/GLib/GObjectHolder.h"

#include <glib-unix.h>
#include <glib.h>

namespace vek {

struct MainQueueInput::Watch {
    Handler onReadable;
    // Let go when the handler stops the watch; the source is then gone.
    // Declared after the handler: removed before it goes.
    SourceId source;
};

MainQueueInput::MainQueueInput(int fd, Handler onReadable)
    : watch_(std::make_unique<Watch>(Watch{std::move(onReadable)}))
{
    GSource* source =
        g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL));
    // GLib blocks a source that may not recurse while it runs: it takes the
    // descriptor out of the context's poll set and puts it back afterwards,
    // and each of the two changes signals the context's wake-up descriptor. A
    // sequential caller paid three system calls per line for that (two writes
    // and a read of the eventfd). The handler never iterates the context, so
    // it cannot recurse.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        // A descriptor source calls a GUnixFDSourceFunc through the plain type.
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](gint, GIOCondition, gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            if (watch->onReadable()) {
                return G_SOURCE_CONTINUE;
            }
            watch->source.forget();
            return G_SOURCE_REMOVE;
        })),
        watch_.get(), nullptr);
    watch_->source.reset(g_source_attach(source, nullptr));
    g_source_unref(source);
}

// The watch's source goes with it, unless its handler stopped it already.
MainQueueInput::~MainQueueInput() = default;

}  // namespace vek
