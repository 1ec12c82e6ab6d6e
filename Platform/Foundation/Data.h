#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vek {

// Allocates like std::allocator but leaves bytes uninitialised on resize(), so a buffer
// sized from a file is filled by read(2) alone instead of being zeroed first.
template <class T>
class ByteAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = ByteAllocator<U>;
    };

    ByteAllocator() = default;
    template <class U>
    ByteAllocator(const ByteAllocator<U>&) noexcept  // NOLINT(google-explicit-constructor)
    {
    }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }

    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Raw bytes, as read from or written to a file.
using Data = std::vector<std::uint8_t, ByteAllocator<std::uint8_t>>;

}  // namespace vek
