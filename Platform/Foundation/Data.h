#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vek {

namespace detail {
// Large buffers (whole files) come from 2 MB-aligned blocks the kernel may back with huge
// pages: filling 256 MB then takes 128 page faults instead of 65536.
constexpr std::size_t largeBufferSize = std::size_t{4} << 20;
void* allocateLargeBuffer(std::size_t bytes);
void freeLargeBuffer(void* pointer) noexcept;
// Asks for huge pages on the 2 MB-aligned part of a large buffer that is not touched yet
// (such as a std::string about to be filled from a file).
void adviseHugePages(void* buffer, std::size_t bytes) noexcept;
}  // namespace detail

// Allocates like std::allocator but leaves bytes uninitialised on resize(), so a buffer
// sized from a file is filled by read(2) alone instead of being zeroed first.
template <class T>
class ByteAllocator : public std::allocator<T> {
public:
    using value_type = T;

    template <class U>
    struct rebind {
        using other = ByteAllocator<U>;
    };

    ByteAllocator() = default;
    template <class U>
    ByteAllocator(const ByteAllocator<U>&) noexcept  // NOLINT(google-explicit-constructor)
    {
    }

    [[nodiscard]] T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= detail::largeBufferSize) {
            return static_cast<T*>(detail::allocateLargeBuffer(n * sizeof(T)));
        }
        return std::allocator<T>::allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= detail::largeBufferSize) {
            detail::freeLargeBuffer(p);
            return;
        }
        std::allocator<T>::deallocate(p, n);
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
