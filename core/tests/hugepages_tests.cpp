// Large blocks: aligned to and rounded up to whole huge pages, and marked for huge pages in the
// kernel's own account of the process's memory (/proc/self/smaps) when the system has them.
#include "hugepages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace core = qtb::core;

namespace {

// The VmFlags line of the mapping that holds address, from /proc/self/smaps; empty when none.
std::string vmFlagsAt(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return {};
}

} // namespace

TEST(huge_pages, large_blocks_are_aligned_whole_and_marked)
{
    for (const std::size_t bytes : {core::largeBlockBytes, core::largeBlockBytes * 3 + 1}) {
        void* block = core::allocateLarge(bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % core::largeBlockBytes, 0u) << bytes;
        // Every byte up to the next whole huge page is the block's own.
        const std::size_t whole =
            (bytes + core::largeBlockBytes - 1) / core::largeBlockBytes * core::largeBlockBytes;
        std::memset(block, 0x5A, whole);
        if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
            EXPECT_NE(vmFlagsAt(block).find(" hg"), std::string::npos) << vmFlagsAt(block);
        }
        core::freeLarge(block, bytes);
    }
}

TEST(huge_pages, small_blocks_and_vectors_work_as_usual)
{
    void* small = core::allocateLarge(100);
    std::memset(small, 1, 100);
    core::freeLarge(small, 100);

    std::vector<uint64_t, core::LargeAllocator<uint64_t>> values;
    for (uint64_t i = 0; i < 1000000; ++i) {
        values.push_back(i);
    }
    EXPECT_EQ(values[999999], 999999u);
    EXPECT_THROW(values.reserve(SIZE_MAX / 4), std::length_error);
    core::LargeAllocator<uint64_t> allocator;
    EXPECT_THROW(static_cast<void>(allocator.allocate(SIZE_MAX / 4)), std::bad_array_new_length);
}
