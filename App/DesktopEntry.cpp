#include "App/DesktopEntry.h"

#include <algorithm>

namespace vek {
namespace {

bool isPlainExecCharacter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._+,:@=-_").find(c) != std::string_view::npos;
}

}  // namespace

std::string desktopStringValue(std::string_view text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\t': result += "\\t"; break;
        case '\r': result += "\\r"; break;
        default: result += c;
        }
    }
    return result;
}

std::string desktopExecArgument(std::string_view argument)
{
    std::string inner;
    const bool plain = !argument.empty() && std::ranges::all_of(argument, isPlainExecCharacter);
    for (char c : argument) {
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            inner += '\\';
        }
        inner += c;
        if (c == '%') {
            inner += '%';
        }
    }
    inner = desktopStringValue(inner);
    return plain ? inner : "\"" + inner + "\"";
}

std::string DesktopEntry::text() const
{
    std::string exec;
    for (const auto& argument : command) {
        exec += desktopExecArgument(argument);
        exec += ' ';
    }
    exec += "%U";
    std::string result = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    result += "Name=" + desktopStringValue(name) + "\n";
    result += "Exec=" + exec + "\n";
    if (icon) {
        result += "Icon=" + desktopStringValue(*icon) + "\n";
    }
    result += "Terminal=false\nStartupNotify=true\n";
    if (urlScheme) {
        result += "MimeType=x-scheme-handler/" + *urlScheme + ";\n";
    }
    return result;
}

}  // namespace vek
