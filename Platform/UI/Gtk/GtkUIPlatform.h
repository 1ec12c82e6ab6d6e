#pragma once

#include "Platform/UI/UIPlatform.h"
#include "Runtime/InstanceConfiguration.h"

#include <memory>

namespace vek {

// The UI backend of a desktop session: a GtkApplication whose window scenes
// are GtkApplicationWindows showing their root view controller's view, and
// whose share sheet is a GTK dialog with real targets (GtkShareDialog). Its
// idiom is the pad's: the share sheet is anchored at the centre of the
// presenting view, as a popover without an arrow would be.
//
// Null when no display can be opened. `automation` marks a window driven by
// WebDriver; the backend behaves the same otherwise.
[[nodiscard]] std::unique_ptr<UIPlatform> makeGtkUIPlatform(const InstanceConfiguration& config, bool automation);

}  // namespace vek
