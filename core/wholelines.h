// wholelines.h - what of a block of text lines survives a write that stopped part way: output is
// gathered in whole lines, and after a failed write the file is cut back to its last whole line.
#ifndef QTB_CORE_WHOLELINES_H
#define QTB_CORE_WHOLELINES_H

#include <cstddef>
#include <string_view>

namespace qtb::core {

// The length of the whole lines (each ended by '\n') among the first `written` bytes of block:
// where a file that took only those bytes of the block is cut back to.
constexpr std::size_t wholeLinesLength(std::string_view block, std::size_t written) noexcept
{
    if (written > block.size()) {
        written = block.size();
    }
    const std::size_t lastEnd = block.substr(0, written).rfind('\n');
    return lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
}

} // namespace qtb::core

#endif
