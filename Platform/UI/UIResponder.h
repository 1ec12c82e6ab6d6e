#pragma once

namespace vek {

// The base of objects the application loop talks to: the application, its
// delegate, scenes and their delegates. Delegate classes made by name
// (UIClassRegistry) derive from it.
class UIResponder {
public:
    UIResponder() = default;
    virtual ~UIResponder() = default;

    UIResponder(const UIResponder&) = delete;
    UIResponder& operator=(const UIResponder&) = delete;
};

}  // namespace vek
