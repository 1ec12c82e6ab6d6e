#pragma once

// A check the default main loop runs every few seconds for as long as it
// answers true, for code that may use GLib (see GObjectHolder.h). Its source
// is removed when its owner goes, so the check may use the owner.

#include "Platform/GLib/GObjectHolder.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace vek {

class RepeatingTimeout {
public:
    RepeatingTimeout() = default;
    RepeatingTimeout(const RepeatingTimeout&) = delete;
    RepeatingTimeout& operator=(const RepeatingTimeout&) = delete;
    ~RepeatingTimeout() = default;

    // Runs `check` every `seconds` until it answers false; nothing when a
    // check runs already.
    void startUnlessRunning(unsigned seconds, std::function<bool()> check)
    {
        if (source_) {
            return;
        }
        check_ = std::move(check);
        source_.reset(g_timeout_add_seconds(
            seconds,
            +[](gpointer self) -> gboolean {
                auto* timeout = static_cast<RepeatingTimeout*>(self);
                if (timeout->check_()) {
                    return G_SOURCE_CONTINUE;
                }
                timeout->source_.forget();
                return G_SOURCE_REMOVE;
            },
            this));
    }

private:
    // Declared last: removed before the check it calls goes.
    std::function<bool()> check_;
    SourceId source_;
};

}  // namespace vek
