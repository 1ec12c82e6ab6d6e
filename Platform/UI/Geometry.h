/*
 * Plain point, size and rectangle values that start at zero and compare exactly, member by member.
 */
#pragma once

namespace vek {

struct CGPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    // Half the width past the origin: x 10 and width 40 give 30.
    [[nodiscard]] double midX() const noexcept { return origin.x + size.width / 2; }
    [[nodiscard]] double midY() const noexcept { return origin.y + size.height / 2; }
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

}  // namespace vek
