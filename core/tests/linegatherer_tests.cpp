// The line gatherer over a sink in memory: blocks of whole lines, and what a file that takes only
// part of a block keeps of it.
#include "linegatherer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace core = qtb::core;

namespace {

// A file in memory that takes at most `room` bytes in all, as a full disk would.
class MemorySink : public core::LineSink {
public:
    explicit MemorySink(std::size_t room = std::string::npos) : room_(room) {}

    std::size_t writeBlock(std::string_view block) noexcept override
    {
        blocks.emplace_back(block);
        blockStart_ = file.size();
        const std::size_t taken = std::min(block.size(), room_ - file.size());
        file.append(block.substr(0, taken));
        return taken;
    }
    void cutBlock(std::size_t kept) noexcept override
    {
        ++cuts;
        file.resize(blockStart_ + kept);
    }

    std::string file;
    std::vector<std::string> blocks;
    int cuts = 0;

private:
    std::size_t room_;
    std::size_t blockStart_ = 0;
};

// Adds line through lineSpace and commitLine, asking for more room than it takes.
bool addLine(core::LineGatherer& gatherer, core::LineSink& sink, std::string_view line)
{
    char* const out = gatherer.lineSpace(line.size() + 8, sink);
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, line.data(), line.size());
    gatherer.commitLine(out + line.size());
    return true;
}

} // namespace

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

TEST(line_gatherer, lines_reach_the_sink_in_blocks_of_whole_lines)
{
    MemorySink sink;
    core::LineGatherer gatherer(32);
    std::string expected;
    const std::string longLine = std::string(100, 'x') + "\r\n"; // longer than a block
    for (int i = 0; i < 40; ++i) {
        const std::string line = i == 17 ? longLine : "line " + std::to_string(i) + "\r\n";
        ASSERT_TRUE(i % 2 == 0 ? addLine(gatherer, sink, line) : gatherer.appendLine(line, sink));
        expected += line;
    }
    EXPECT_GT(gatherer.size(), 0u); // the last lines wait for writeOut
    EXPECT_EQ(sink.file.size() + gatherer.size(), expected.size());
    core::LineGatherer moved = std::move(gatherer);
    EXPECT_EQ(gatherer.size(), 0u);
    ASSERT_TRUE(moved.writeOut(sink));
    EXPECT_EQ(sink.file, expected);
    EXPECT_GT(sink.blocks.size(), 4u);
    for (const std::string& block : sink.blocks) {
        EXPECT_TRUE(block.ends_with("\r\n")) << block;
        EXPECT_LE(block.size(), longLine.size() + 8) << block; // the room asked for the longest line
    }
    EXPECT_EQ(sink.cuts, 0);
    EXPECT_TRUE(moved.writeOut(sink)); // nothing gathered: nothing written
    EXPECT_FALSE(moved.failed());
}

TEST(line_gatherer, a_file_that_takes_part_of_a_block_is_cut_back_and_takes_nothing_more)
{
    const std::string line = "2018.10.31 14:25;1\r\n"; // 20 bytes
    struct Case {
        std::size_t room;
        std::size_t kept;
        int cuts;
    };
    // Blocks of 64 bytes hold three lines; the second block begins at byte 60.
    for (const Case c : {Case{0, 0, 0}, Case{10, 0, 1}, Case{40, 40, 0}, Case{59, 40, 1}, Case{60, 60, 0},
                         Case{75, 60, 1}, Case{119, 100, 1}}) {
        MemorySink sink(c.room);
        core::LineGatherer gatherer(64);
        gatherer.reserveBlock();
        int added = 0;
        while (added < 10 && gatherer.appendLine(line, sink)) {
            ++added;
        }
        EXPECT_FALSE(gatherer.writeOut(sink)) << "room " << c.room;
        EXPECT_TRUE(gatherer.failed());
        EXPECT_EQ(sink.file,
                  [&] {
                      std::string whole;
                      while (whole.size() < c.kept) {
                          whole += line;
                      }
                      return whole;
                  }())
            << "room " << c.room;
        EXPECT_EQ(sink.cuts, c.cuts) << "room " << c.room;

        // Once failed, lines are still taken into a free block but never written.
        const std::size_t writes = sink.blocks.size();
        EXPECT_TRUE(gatherer.appendLine(line, sink));
        EXPECT_FALSE(gatherer.writeOut(sink));
        EXPECT_EQ(gatherer.lineSpace(65, sink), nullptr);
        EXPECT_FALSE(gatherer.appendLine(std::string(70, 'y'), sink));
        EXPECT_EQ(sink.blocks.size(), writes);
    }
}
