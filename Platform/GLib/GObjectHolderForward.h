#pragma once

// GObjectHolder for headers that must not bring GLib's own: a class may hold
// a GObject as a member here, and its source, which includes GObjectHolder.h
// where the reference is dropped, defines its constructors and destructor.

#include <memory>
#include <utility>

namespace vek {

struct GObjectUnref {
    // Defined in GObjectHolder.h: a source that drops a holder without it
    // gets "used but never defined".
    inline void operator()(void* object) const noexcept;
};

// One reference to a GObject (a GFile, a GDBusConnection, ...), dropped by
// g_object_unref. Takes a reference it is given; it adds none of its own.
template <class T>
using GObjectHolder = std::unique_ptr<T, GObjectUnref>;

// The id of a source attached to a GLib main context: the source is removed
// when its owner goes or takes another, so that its callback never runs on an
// owner that is gone.
class SourceId {
public:
    SourceId() noexcept = default;
    explicit SourceId(unsigned id) noexcept : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    // These three are defined in GObjectHolder.h, as GObjectUnref's call is.
    inline SourceId& operator=(SourceId&& other) noexcept;
    inline ~SourceId();
    // Removes the source held, if any, and holds `id`.
    inline void reset(unsigned id = 0) noexcept;

    // Lets go of the source without removing it: for its callback, when it
    // answers G_SOURCE_REMOVE and GLib removes it.
    void forget() noexcept { id_ = 0; }

    [[nodiscard]] explicit operator bool() const noexcept { return id_ != 0; }

private:
    unsigned id_ = 0;
};

}  // namespace vek
