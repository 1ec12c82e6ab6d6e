#pragma once

// GObjectHolder for headers that must not bring GLib's own: a class may hold
// a GObject as a member here, and its source, which includes GObjectHolder.h
// where the reference is dropped, defines its constructors and destructor.

#include <memory>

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

}  // namespace vek
