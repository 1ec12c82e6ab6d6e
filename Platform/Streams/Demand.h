#pragma once

#include <cstddef>
#include <optional>

namespace vek {

// How many more values a subscriber wants: none, a count, or unlimited.
class Demand {
public:
    [[nodiscard]] static constexpr Demand none() noexcept { return Demand(0); }
    [[nodiscard]] static constexpr Demand unlimited() noexcept { return Demand(); }
    [[nodiscard]] static constexpr Demand max(std::size_t count) noexcept { return Demand(count); }

    [[nodiscard]] constexpr bool isUnlimited() const noexcept { return !count_.has_value(); }
    // The count; none for an unlimited demand.
    [[nodiscard]] constexpr std::optional<std::size_t> count() const noexcept { return count_; }
    // Whether at least one value is wanted.
    [[nodiscard]] constexpr bool wantsValues() const noexcept { return isUnlimited() || *count_ > 0; }

    // Adding saturates at unlimited; anything plus unlimited is unlimited.
    [[nodiscard]] Demand operator+(Demand other) const noexcept;
    Demand& operator+=(Demand other) noexcept { return *this = *this + other; }

    friend constexpr bool operator==(Demand, Demand) noexcept = default;

private:
    constexpr Demand() noexcept = default;
    explicit constexpr Demand(std::size_t count) noexcept : count_(count) {}

    std::optional<std::size_t> count_;
};

}  // namespace vek
