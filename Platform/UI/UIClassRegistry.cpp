/*
 * Maps class names to factories, so that objects can be created from a name known only at run
 * time.
 */
#include "Platform/UI/UIClassRegistry.h"

namespace vek {

void UIClassRegistry::registerClass(std::string name, Factory factory)
{
    factories_.insert_or_assign(std::move(name), std::move(factory));
}

std::shared_ptr<UIResponder> UIClassRegistry::make(std::string_view name) const
{
    // The map's transparent std::less<> comparator lets find take the string_view without building
    // a std::string.
    auto it = factories_.find(name);
    return it == factories_.end() ? nullptr : it->second();
}

bool UIClassRegistry::contains(std::string_view name) const
{
    return factories_.find(name) != factories_.end();
}

std::vector<std::string> UIClassRegistry::names() const
{
    std::vector<std::string> result;
    for (const auto& [name, factory] : factories_) {
        // The map is ordered, so the names come out sorted.
        result.push_back(name);
    }
    return result;
}

}  // namespace vek
