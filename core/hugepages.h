// hugepages.h - memory for large arrays (the library's history cache, the program's list rows).
//
// A block of at least largeBlockBytes is aligned to that size, rounded up to a multiple of it and
// marked for transparent huge pages where the system has them, so that filling it costs one page
// fault per 2 MiB instead of one per 4 KiB (a million cached bars take 44 MB). Smaller blocks, and
// every block where the system has no such pages, come from operator new.
#ifndef QTB_CORE_HUGEPAGES_H
#define QTB_CORE_HUGEPAGES_H

#include <cstddef>
#include <new>

namespace qtb::core {

inline constexpr std::size_t largeBlockBytes = std::size_t{2} << 20;

// Throws std::bad_alloc. A block goes back with freeLarge and the same byte count.
void* allocateLarge(std::size_t bytes);
void freeLarge(void* block, std::size_t bytes) noexcept;

// An allocator for std::vector over allocateLarge.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(bytesFor(n))); }
    void deallocate(T* block, std::size_t n) noexcept { freeLarge(block, bytesFor(n)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    static std::size_t bytesFor(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return n * sizeof(T);
    }
};

} // namespace qtb::core

#endif
