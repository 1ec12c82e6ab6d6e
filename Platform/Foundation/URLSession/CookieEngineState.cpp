#include "Platform/Foundation/URLSession/CookieEngineState.h"

#include "Platform/Foundation/StringEncoding.h"

#include <algorithm>

namespace vek {

std::optional<std::string> refusedSetCookieName(std::string_view field)
{
    // libcurl ends a field at a bare CR and keeps what came before it, and takes bytes
    // that are not UTF-8 (which the JSON jar cannot hold); a control character in an
    // attribute only drops that attribute. Such a field sets nothing here.
    if (isPlainText(field, TabInText::allowed)) {
        return std::nullopt;
    }
    std::string_view name = field.substr(0, std::min(field.find('='), field.find(';')));
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::string();
    }
    name.remove_prefix(first);
    name.remove_suffix(name.size() - 1 - name.find_last_not_of(" \t"));
    return std::string(name);
}

}  // namespace vek
