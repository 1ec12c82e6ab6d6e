#include "Platform/Foundation/UnwrittenText.h"

#include "Platform/Foundation/Data.h"

namespace vek {

std::string unwrittenText(std::size_t length)
{
    std::string text;
    // resize_and_overwrite spares the zero fill: every page would be touched twice.
    // A large text is backed by huge pages where the system allows it; the advice is
    // a hint, and the text works the same either way.
    text.resize_and_overwrite(length, [](char* p, std::size_t n) {
        detail::adviseHugePages(p, n);
        return n;
    });
    return text;
}

}  // namespace vek
