#pragma once

#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/UI/UIPlatform.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// The UI backend of a desktop session: a GtkApplication whose window scenes
// are GtkApplicationWindows showing their root view controller's view, and
// whose share sheet is a GTK dialog with real targets (GtkShareDialog). Its
// idiom is the pad's: the share sheet is anchored at the centre of the
// presenting view, as a popover without an arrow would be.
//
// `displayName` names the application to the desktop; `layout` is the
// application's sandbox, whose id and data root make the shell's identity:
// one shell runs per application id and data root (see gtkApplicationId).
// `openURLs` are handed to the window scene once it has connected, as one
// opening; when a shell of the same id already runs, they go to that one
// instead (over the session bus) and `run` returns 0 without a window. Text
// that is no URL is dropped with a line on standard error, in the shell that
// sends and in the one that receives.
//
// Null when no display can be opened. `automation` marks a window driven by
// WebDriver: WebDriver talks to the process it started, so such a run never
// hands over; when the name is taken, it runs a window of its own that
// receives no openings.
[[nodiscard]] std::unique_ptr<UIPlatform> makeGtkUIPlatform(std::string displayName, const SandboxLayout& layout,
                                                            bool automation, std::vector<std::string> openURLs = {});

// The GApplication id of a shell: the app id, and with a data root a suffix
// ".r" and 12 hex digits of the SHA-256 of that folder's canonical path, so
// that shells of other data roots (test runs) never take each other's
// openings. None when the app id is not usable as a GApplication id; such a
// shell is never unique.
[[nodiscard]] std::optional<std::string> gtkApplicationId(const SandboxLayout& layout);

}  // namespace vek
