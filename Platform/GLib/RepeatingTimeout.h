#pragma once

// A check the default main loop runs every few seconds for as long as it
// answers true, for code that may use GLib (see GObjectHolder.h). Its source
// is removed when its owner goes, so the check may use the owner.

#include <glib.h>

#include <functional>
#include <utility>

namespace vek {

class RepeatingTimeout {
public:
    RepeatingTimeout() = default;
    RepeatingTimeout(const RepeatingTimeout&) = delete;
    RepeatingTimeout& operator=(const RepeatingTimeout&) = delete;
    ~RepeatingTimeout()
    {
        if (source_ != 0) {
            g_source_remove(source_);
        }
    }

    // Runs `check` every `seconds` until it answers false; nothing when a
    // check runs already.
    void startUnlessRunning(unsigned seconds, std::function<bool()> check)
    {
        if (source_ != 0) {
            return;
        }
        check_ = std::move(check);
        source_ = g_timeout_add_seconds(
            seconds,
            +[](gpointer self) -> gboolean {
                auto* timeout = static_cast<RepeatingTimeout*>(self);
                if (timeout->check_()) {
                    return G_SOURCE_CONTINUE;
                }
                timeout->source_ = 0;
                return G_SOURCE_REMOVE;
            },
            this);
    }

private:
    guint source_ = 0;
    std::function<bool()> check_;
};

}  // namespace vek
