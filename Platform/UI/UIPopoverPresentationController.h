#pragma once

#include "Platform/UI/Geometry.h"
#include "Platform/UI/UIView.h"

#include <cstdint>
#include <memory>

namespace vek {

// Arrow directions a popover may use; a bit set, empty for no arrow.
using UIPopoverArrowDirection = std::uint32_t;
namespace UIPopoverArrowDirections {
inline constexpr UIPopoverArrowDirection none = 0;
inline constexpr UIPopoverArrowDirection up = 1;
inline constexpr UIPopoverArrowDirection down = 2;
inline constexpr UIPopoverArrowDirection left = 4;
inline constexpr UIPopoverArrowDirection right = 8;
inline constexpr UIPopoverArrowDirection any = 15;
}  // namespace UIPopoverArrowDirections

// Where a popover is anchored: a view, a rectangle in it, the allowed arrows.
class UIPopoverPresentationController {
public:
    [[nodiscard]] std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<UIView>& view) { sourceView_ = view; }

    [[nodiscard]] CGRect sourceRect() const noexcept { return sourceRect_; }
    void setSourceRect(CGRect rect) noexcept { sourceRect_ = rect; }

    [[nodiscard]] UIPopoverArrowDirection permittedArrowDirections() const noexcept { return arrows_; }
    void setPermittedArrowDirections(UIPopoverArrowDirection arrows) noexcept { arrows_ = arrows; }

private:
    std::weak_ptr<UIView> sourceView_;
    CGRect sourceRect_;
    UIPopoverArrowDirection arrows_ = UIPopoverArrowDirections::any;
};

}  // namespace vek
