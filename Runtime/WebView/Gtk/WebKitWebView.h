#pragma once

#include "Runtime/WebView.h"

namespace vek {

// Web views over WebKitGTK. The application is served from its web root at
// vekshell://app/, the bridge client is injected into its top frame, and
// every message from the page must carry that page's secret.
//
// With `automation`, the views' web context lets WebKitWebDriver drive them:
// its session is told the application's name ("vekshell") and version, and
// asking it for a new browsing context hands it the shell's view.
// The factory creates its web context on first use and keeps it; call it on
// the main queue.
[[nodiscard]] WebViewFactory makeWebKitWebViewFactory(bool automation);

}  // namespace vek
