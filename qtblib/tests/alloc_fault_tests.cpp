// Allocations that fail inside the C interface: a call that fails for memory leaves no descriptor
// of the files it opened. This program's own operator new fails one chosen allocation of a call,
// each in turn, so every way out of the call is taken once.
#include "api_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

namespace {

// Allocations still to succeed before the one that fails; below 0, none fails.
long allocationsLeft = -1;
bool allocationFailed = false;

void* allocate(std::size_t size) noexcept
{
    if (allocationsLeft == 0) {
        allocationsLeft = -1;
        allocationFailed = true;
        return nullptr;
    }
    if (allocationsLeft > 0) {
        --allocationsLeft;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    void* block = allocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

using namespace apitest;

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(allocation_fault, a_call_that_fails_for_memory_leaves_no_descriptor_open)
{
    const std::string history = tempPath("history.qtb");
    writeHistory(history, 100);
    // Made before any allocation fails: the calls alone may meet a failure.
    const std::u16string history16 = utf16(history);
    const std::u16string csv16 = utf16(tempPath("out.csv"));
    struct Call {
        const char* name;
        std::function<uint32_t()> run; // undoes what a success did
    };
    const Call calls[] = {
        {"QTBOpenFile",
         [&] {
             uint32_t handle = 0;
             const uint32_t code = QTBOpenFile(history16.c_str(), &handle);
             if (code == 0) {
                 QTBCloseFile(handle);
             }
             return code;
         }},
        {"QTB2CSV",
         [&] {
             uint32_t exported = 0;
             return QTB2CSV(history16.c_str(), csv16.c_str(), u";", u".", 0, 1, 0, 0, &exported);
         }},
    };
    for (const Call& call : calls) {
        const std::size_t before = openDescriptors();
        for (long n = 0;; ++n) {
            allocationFailed = false;
            allocationsLeft = n;
            const uint32_t code = call.run();
            allocationsLeft = -1;
            EXPECT_EQ(openDescriptors(), before) << call.name << ", allocation " << n << " failing";
            if (!allocationFailed) {
                EXPECT_EQ(code, 0u) << call.name;
                break;
            }
        }
    }
}

} // namespace
