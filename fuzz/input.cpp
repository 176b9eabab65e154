// input.cpp - the bytes of a fuzz input from its control block and its file (harness.h).
#include "harness.h"

#include <algorithm>
#include <cstring>

namespace qtbfuzz {

std::vector<uint8_t> makeInput(const Control& control, const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> input(controlSize + file.size());
    std::memcpy(input.data(), &control.options, sizeof control.options);
    for (int i = 0; i < 4; ++i) {
        input[16 + i] = static_cast<uint8_t>(control.period >> (8 * i));
    }
    input[20] = static_cast<uint8_t>(control.skip);
    input[21] = static_cast<uint8_t>(control.skip >> 8);
    input[22] = control.maxCount;
    input[23] = control.window;
    std::memcpy(input.data() + 24, control.script, sizeof control.script);
    std::copy(file.begin(), file.end(), input.begin() + controlSize);
    return input;
}

} // namespace qtbfuzz
