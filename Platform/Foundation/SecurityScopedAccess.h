#pragma once

#include "Platform/Foundation/URL.h"

namespace vek {

// Holds security-scoped access to a URL for one scope: access is asked for on
// construction and, only if it was granted, given back on destruction.
class SecurityScopedAccess {
public:
    explicit SecurityScopedAccess(const URL& url) : url_(url), granted_(url.startAccessingSecurityScopedResource()) {}
    ~SecurityScopedAccess()
    {
        if (granted_) {
            url_.stopAccessingSecurityScopedResource();
        }
    }
    SecurityScopedAccess(const SecurityScopedAccess&) = delete;
    SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;

    [[nodiscard]] bool isGranted() const noexcept { return granted_; }

private:
    const URL& url_;
    bool granted_;
};

}  // namespace vek
