/*
 * Keeps header fields as a list of name and value pairs in the order they were added, matching
 * names without regard to case by scanning the list. Adding may leave several fields of one name,
 * which lookups either join or return separately, while setting leaves just one.
 */
#include "Platform/Foundation/URLSession/HTTPHeaderFields.h"

#include "Platform/Foundation/AsciiCase.h"

#include <algorithm>

namespace vek {

void HTTPHeaderFields::set(std::string name, std::string value)
{
    // Must come before name is moved from. The replacement goes to the end of the list, not to the
    // old field's place.
    remove(name);
    fields_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaderFields::add(std::string name, std::string value)
{
    fields_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaderFields::remove(std::string_view name)
{
    std::erase_if(fields_, [&](const Field& field) { return equalsIgnoringCase(field.first, name); });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const
{
    // Stays empty when no field matches, which differs from a field with an empty value. Values
    // "a" and "b" give "a, b".
    std::optional<std::string> joined;
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (!equalsIgnoringCase(fieldName, name)) {
            continue;
        }
        if (joined) {
            joined->append(", ").append(fieldValue);
        } else {
            joined = fieldValue;
        }
    }
    return joined;
}

std::vector<std::string> HTTPHeaderFields::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (equalsIgnoringCase(fieldName, name)) {
            found.push_back(fieldValue);
        }
    }
    return found;
}

bool HTTPHeaderFields::contains(std::string_view name) const
{
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const Field& field) { return equalsIgnoringCase(field.first, name); });
}

}  // namespace vek
