// fuzz_main.cpp - the libFuzzer entry: every input goes through the harness.
#include "harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    qtbfuzz::runInput(data, size);
    return 0;
}
