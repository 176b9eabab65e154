// hugepages.cpp - large blocks: aligned and marked for huge pages on Linux, operator new elsewhere.
#include "hugepages.h"

#include <cstdlib>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

namespace qtb::core {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// Large blocks are whole multiples of largeBlockBytes; 0 for a block that is not large.
std::size_t largeBytes(std::size_t bytes) noexcept
{
    if (bytes < largeBlockBytes || bytes > static_cast<std::size_t>(-1) - largeBlockBytes) {
        return 0;
    }
    return (bytes + largeBlockBytes - 1) / largeBlockBytes * largeBlockBytes;
}

} // namespace

void* allocateLarge(std::size_t bytes)
{
    const std::size_t large = largeBytes(bytes);
    if (large == 0) {
        return ::operator new(bytes);
    }
    void* block = std::aligned_alloc(largeBlockBytes, large);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ::madvise(block, large, MADV_HUGEPAGE); // a hint: without huge pages nothing changes
    return block;
}

void freeLarge(void* block, std::size_t bytes) noexcept
{
    if (largeBytes(bytes) == 0) {
        ::operator delete(block);
    } else {
        std::free(block);
    }
}

#else

void* allocateLarge(std::size_t bytes)
{
    return ::operator new(bytes);
}

void freeLarge(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

#endif

} // namespace qtb::core
