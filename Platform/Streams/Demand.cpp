/*
 * Adds two demands without letting a large sum wrap round to a small one.
 */
#include "Platform/Streams/Demand.h"

#include <limits>

namespace vek {

Demand Demand::operator+(Demand other) const noexcept
{
    if (isUnlimited() || other.isUnlimited()) {
        return unlimited();
    }
    std::size_t sum = *count_ + *other.count_;
    // An unsigned sum that overflows wraps below either operand.
    if (sum < *count_) {
        return unlimited();
    }
    return max(sum);
}

}  // namespace vek
