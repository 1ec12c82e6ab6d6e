/*
 * Holds a cancellation that runs at most once: on cancel(), on destruction, or when another is
 * assigned over it.
 */
#include "Platform/Streams/AnyCancellable.h"

#include <utility>

namespace vek {

// The closure shares ownership, keeping the object alive until it is cancelled; a null pointer
// makes cancelling do nothing.
AnyCancellable::AnyCancellable(std::shared_ptr<Cancellable> cancellable)
    : cancel_([cancellable = std::move(cancellable)] {
          if (cancellable) {
              cancellable->cancel();
          }
      })
{
}

// Leaves the source empty, so its destructor cancels nothing.
AnyCancellable::AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

AnyCancellable::~AnyCancellable()
{
    cancel();
}

void AnyCancellable::cancel()
{
    // Taken out first, so a cancellation that reaches back here runs only once.
    if (auto cancel = std::exchange(cancel_, nullptr)) {
        cancel();
    }
}

void AnyCancellable::store(std::vector<AnyCancellable>& storage) &&
{
    // From here the vector's element decides when cancellation happens.
    storage.push_back(std::move(*this));
}

}  // namespace vek
