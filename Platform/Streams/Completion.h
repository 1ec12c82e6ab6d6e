#pragma once

#include <optional>
#include <utility>

namespace vek {

// How a stream ended: finished, or failed with an error.
template <class Failure>
class Completion {
public:
    [[nodiscard]] static Completion finished() { return Completion(std::nullopt); }
    [[nodiscard]] static Completion failure(Failure error) { return Completion(std::move(error)); }

    [[nodiscard]] bool isFinished() const noexcept { return !error_.has_value(); }
    // The failure; none when finished.
    [[nodiscard]] const std::optional<Failure>& error() const noexcept { return error_; }

    friend bool operator==(const Completion&, const Completion&) = default;

private:
    explicit Completion(std::optional<Failure> error) : error_(std::move(error)) {}

    std::optional<Failure> error_;
};

}  // namespace vek
