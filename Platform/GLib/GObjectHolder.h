#pragma once

// Owners for what GLib hands out, for code that may use GLib (the Gtk and Desktop
// folders, Runtime/WebView/Gtk, App, Dispatch): the object, string or source goes when
// its owner does, on every path out of a scope. GObjectHolder and SourceId themselves
// are declared in GObjectHolderForward.h, for headers that hold one as a member.

#include "Platform/GLib/GObjectHolderForward.h"

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vek {

inline void GObjectUnref::operator()(void* object) const noexcept
{
    g_object_unref(object);
}

inline void SourceId::reset(unsigned id) noexcept
{
    if (id_ != 0) {
        g_source_remove(id_);
    }
    id_ = id;
}

inline SourceId& SourceId::operator=(SourceId&& other) noexcept
{
    if (this != &other) {
        reset(std::exchange(other.id_, 0));
    }
    return *this;
}

inline SourceId::~SourceId()
{
    reset();
}

struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};

// Memory GLib allocated for the caller (a gchar* answer), released by g_free.
template <class T = gchar>
using GFreeHolder = std::unique_ptr<T, GFree>;

struct GVariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};

// One reference to a GVariant that is not floating (a D-Bus reply, or one
// taken with g_variant_ref_sink), dropped by g_variant_unref.
using GVariantHolder = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace vek
