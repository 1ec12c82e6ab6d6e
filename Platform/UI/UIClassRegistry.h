#pragma once

#include "Platform/UI/UIResponder.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// The name a class is known by to the application loop (its delegate class
// names, scene configurations). A class made by name declares
// `static constexpr const char* className = "...";`.
template <class T>
[[nodiscard]] std::string NSStringFromClass()
{
    return T::className;
}

// Classes the application loop can make by name: the principal class, the
// application delegate and scene delegates. Filled once while the program
// starts and handed to UIApplicationMain, which owns it from then on.
class UIClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<UIResponder>()>;

    // A later registration under the same name replaces the earlier one.
    void registerClass(std::string name, Factory factory);

    template <class T>
    void registerClass()
    {
        registerClass(NSStringFromClass<T>(), [] { return std::make_shared<T>(); });
    }

    // A new instance of the class, or null when no class has that name.
    [[nodiscard]] std::shared_ptr<UIResponder> make(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace vek
