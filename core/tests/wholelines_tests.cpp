/*
 * Checks wholeLinesLength, reached here through wholelines.h, over a block of three CRLF-ended
 * lines: a write that stops after any byte count keeps only the lines that end at or before that
 * count.
 */
#include "wholelines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace core = qtb::core;

TEST(wholelines, a_write_that_stopped_keeps_only_the_lines_it_finished)
{
    constexpr std::string_view block = "a;1\r\nbb;2\r\nc;3\r\n";
    struct Case {
        std::size_t written;
        std::size_t kept;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{4, 0}, Case{5, 5}, Case{6, 5}, Case{10, 5},
                         Case{11, 11}, Case{15, 11}, Case{16, 16}, Case{99, 16}}) {
        EXPECT_EQ(core::wholeLinesLength(block, c.written), c.kept) << "written " << c.written;
    }
    EXPECT_EQ(core::wholeLinesLength("no line end", 11), 0u);
    static_assert(core::wholeLinesLength("x\ny", 3) == 2);
}
