#include "Platform/GLib/GObjectHolder.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <utility>

namespace vek {
namespace {

// An idle source that counts its runs in `runs` and ends itself after one.
guint countingIdle(int& runs)
{
    return g_idle_add(+[](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_REMOVE;
    }, &runs);
}

void runPending()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(SourceId, RemovesTheSourceItHoldsWhenItGoesOrTakesAnother)
{
    int gone = 0;
    int replacedByReset = 0;
    int replacedByMove = 0;
    int kept = 0;
    {
        SourceId held(countingIdle(gone));
        SourceId other(countingIdle(replacedByReset));
        other.reset(countingIdle(kept));
        SourceId moved(countingIdle(replacedByMove));
        moved = std::move(other);
        EXPECT_TRUE(moved);
        EXPECT_FALSE(other);  // moved from: it holds nothing to remove
        moved.forget();
    }
    runPending();
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(replacedByReset, 0);
    EXPECT_EQ(replacedByMove, 0);
    EXPECT_EQ(kept, 1);  // forgotten, so it ran
}

}  // namespace
}  // namespace vek
