#pragma once

#include "Platform/UI/UIPlatform.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/WebView.h"

#include <expected>
#include <memory>
#include <string>

namespace vek {

// The real window: the GTK UI backend and the WebKit web view.
struct WindowBackend {
    std::unique_ptr<UIPlatform> platform;
    WebViewFactory webViewFactory;
};

// An error when the window backend could not be made (or was not built).
[[nodiscard]] std::expected<WindowBackend, std::string> makeWindowBackend(const InstanceConfiguration& configuration,
                                                                        bool automation);

}  // namespace vek
