#pragma once

#include "Platform/UI/Geometry.h"

namespace vek {

// A view: its bounds and, in a window backend, the native widget that shows it
// (a GtkWidget* with the GTK backend; null in the simulator). The handle is
// opaque so that no toolkit header leaks above the platform layer.
class UIView {
public:
    UIView() = default;
    explicit UIView(CGRect bounds, void* nativeHandle = nullptr) : bounds_(bounds), nativeHandle_(nativeHandle) {}
    virtual ~UIView() = default;

    [[nodiscard]] CGRect bounds() const noexcept { return bounds_; }
    void setBounds(CGRect bounds) noexcept { bounds_ = bounds; }

    [[nodiscard]] void* nativeHandle() const noexcept { return nativeHandle_; }
    void setNativeHandle(void* handle) noexcept { nativeHandle_ = handle; }

private:
    CGRect bounds_;
    void* nativeHandle_ = nullptr;
};

}  // namespace vek
