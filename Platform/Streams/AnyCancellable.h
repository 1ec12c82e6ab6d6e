#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Streams/Cancellable.h"

namespace vek {

// Owns a cancellation: cancels when cancel() is called or when it is destroyed,
// whichever comes first, and only once. Moving it moves the ownership.
class AnyCancellable final : public Cancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    explicit AnyCancellable(std::shared_ptr<Cancellable> cancellable);

    AnyCancellable(AnyCancellable&& other) noexcept;
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() override;

    void cancel() override;

    // Hands this cancellation to a collection that keeps it (and so the work) alive
    // until the collection goes away.
    void store(std::vector<AnyCancellable>& storage) &&;

private:
    std::function<void()> cancel_;
};

}  // namespace vek
