// Tests of the file stream and openStream.
#include "engine_test_util.h"
#include "platform/filestream.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// The modes the library opens files with: to read, to read and write a history file, to rewrite
// an output.
constexpr uint32_t reading = platform::FileStream::modeRead;
// Holds no modeCreate flag, yet the test below expects openStream to create a missing file in this
// mode. The rewriting mode adds modeCreate and empties an existing file when it opens it.
constexpr uint32_t readingAndWriting = platform::FileStream::modeRead | platform::FileStream::modeWrite;
constexpr uint32_t rewriting = platform::FileStream::modeWrite | platform::FileStream::modeCreate;

// Fills n bytes with i * 7 + i / 251, cut to eight bits, so neighbouring bytes differ and the
// pattern shifts every 251 bytes. For example, i = 1 gives 7, and i = 251 gives 1758, stored as
// 222. A block read from the wrong offset therefore rarely matches the expected bytes.
std::vector<uint8_t> counting(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

} // namespace

// Both cases give QTB_ERROR_FILE_NOT_FOUND when only reading. The same directory opened for
// writing gives QTB_ERROR_FILE_ACCESS in a test further down.
TEST(openStream, reading_refuses_a_missing_path_and_a_directory)
{
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_NOT_FOUND, openStream(tempPath("missing"), reading));
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_NOT_FOUND, openStream(testing::TempDir(), reading));
}

TEST(openStream, reading_and_writing_creates_a_missing_file_empty)
{
    const std::string path = tempPath();
    auto stream = openStream(path, readingAndWriting);
    EXPECT_TRUE(stream->eof());
    EXPECT_EQ(stream->length(), 0u);
    // Reading the path back proves that the empty file exists on disk, not only in the stream.
    EXPECT_TRUE(mkhistory::readFile(path).empty());
}

TEST(openStream, rewriting_truncates_an_existing_file)
{
    const std::string path = writeTemp(counting(100));
    auto stream = openStream(path, rewriting);
    EXPECT_EQ(stream->position(), 0u);
    // The file is already empty right after the open, before any write through the stream.
    EXPECT_TRUE(mkhistory::readFile(path).empty());
}

TEST(openStream, refuses_what_cannot_be_opened_or_seeked)
{
    // A directory cannot be opened for writing.
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_ACCESS, openStream(testing::TempDir(), readingAndWriting));
    // A missing folder.
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_ACCESS, openStream(tempPath("no_such_dir") + "/x.csv", rewriting));
    // A pipe cannot seek, and opening it does not block.
    const std::string fifo = tempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO opens but cannot seek, so the open as a whole is refused with
    // QTB_ERROR_FILE_ACCESS.
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_ACCESS, openStream(fifo, readingAndWriting));
    ::unlink(fifo.c_str());
}

TEST(file_stream, serves_reads_across_buffer_refills)
{
    const std::vector<uint8_t> bytes = counting(200000);
    auto stream = openStream(writeTemp(bytes), reading);
    std::vector<uint8_t> got;
    std::size_t step = 1;
    // The loop ends only through eof(). read returns how many bytes it copied, and the chunk is
    // cut to that count, so a short final read adds no leftover bytes.
    while (!stream->eof()) {
        std::vector<uint8_t> chunk(step);
        chunk.resize(stream->read(chunk.data(), step));
        got.insert(got.end(), chunk.begin(), chunk.end());
        // Steps run 1, 14, 27, 40 and so on up to 105, then 105 % 97 + 13 = 21, always staying
        // between 13 and 109.
        step = step % 97 + 13; // odd sizes straddle the buffer's edge
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(stream->position(), bytes.size());
}

TEST(file_stream, a_large_block_read_and_a_short_read_at_the_end)
{
    const std::vector<uint8_t> bytes = counting(300000);
    auto stream = openStream(writeTemp(bytes), reading);
    // Ten spare bytes make the second request run past the end of the file.
    std::vector<uint8_t> got(bytes.size() + 10);
    EXPECT_EQ(stream->read(got.data(), 5), 5u);
    // The request asks for size + 5 bytes but gets size - 5, the bytes left after the first five:
    // a short read is not an error.
    EXPECT_EQ(stream->read(got.data() + 5, got.size() - 5), bytes.size() - 5);
    got.resize(bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(stream->eof());
}

TEST(file_stream, end_of_file_is_the_position_at_or_past_the_length)
{
    auto stream = openStream(writeTemp(counting(10)), reading);
    EXPECT_FALSE(stream->eof());
    ASSERT_TRUE(stream->seek(9));
    EXPECT_FALSE(stream->eof());
    ASSERT_TRUE(stream->seek(10));
    EXPECT_TRUE(stream->eof());
    ASSERT_TRUE(stream->seek(1000)); // not a failure of the seek
    // Position 1000 is past the length of 10, so eof holds and the readByte below fails.
    EXPECT_TRUE(stream->eof());
    uint8_t byte;
    EXPECT_FALSE(stream->readByte(byte));
    // Seeking back inside the file clears end of file again.
    ASSERT_TRUE(stream->seek(3));
    ASSERT_TRUE(stream->readByte(byte));
    EXPECT_EQ(byte, counting(10)[3]);
}

TEST(file_stream, peek_sees_the_next_bytes_without_moving)
{
    const std::vector<uint8_t> bytes = counting(70000);
    auto stream = openStream(writeTemp(bytes), reading);
    ASSERT_TRUE(stream->seek(65530)); // across the first buffer's end
    // 65530 + 42 = 65572, so the peeked range spans the buffer boundary named by the seek, and
    // peek must still give one contiguous pointer over it.
    const uint8_t* p = stream->peek(42);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 42),
              std::vector<uint8_t>(bytes.begin() + 65530, bytes.begin() + 65572));
    // peek leaves the position where it was; only advance moves it, by the peeked count.
    EXPECT_EQ(stream->position(), 65530u);
    stream->advance(42);
    EXPECT_EQ(stream->position(), 65572u);
    // At size - 10 exactly ten bytes remain, so peek(10) succeeds and peek(11) returns null.
    ASSERT_TRUE(stream->seek(bytes.size() - 10));
    EXPECT_EQ(stream->peek(11), nullptr); // fewer bytes before the end
    EXPECT_NE(stream->peek(10), nullptr);
}

TEST(file_stream, writes_reach_the_file_and_the_buffer_at_once)
{
    const std::vector<uint8_t> bytes = counting(1000);
    const std::string path = writeTemp(bytes);
    auto stream = openStream(path, readingAndWriting);
    uint8_t first[100];
    ASSERT_EQ(stream->read(first, sizeof first), sizeof first); // fills the buffer
    const uint8_t patch[4] = {1, 2, 3, 4};
    // The 4-byte patch at 500 lands inside bytes the stream already holds, which is why the reread
    // below must show the new bytes.
    const platform::FileStream::Body body{500, patch, sizeof patch};
    // Body names an offset, the bytes and their count. writeBodies takes a run of them with
    // writeLimit() as the limit and reports in written how many bodies reached the file.
    ASSERT_EQ(stream->writeBodies({&body, 1}, platform::FileStream::writeLimit(), {}).written, 1u);
    EXPECT_EQ(stream->position(), 100u); // a positioned write does not move the stream

    std::vector<uint8_t> expected = bytes;
    std::copy(std::begin(patch), std::end(patch), expected.begin() + 500);
    EXPECT_EQ(mkhistory::readFile(path), expected); // on disk before any flush or close
    ASSERT_TRUE(stream->seek(498));
    uint8_t again[8];
    // Bytes 498 to 505 straddle the patch at 500 to 503, so the read shows whether the buffered
    // copy changed along with the file.
    ASSERT_EQ(stream->read(again, sizeof again), sizeof again);
    EXPECT_EQ(std::vector<uint8_t>(again, again + 8),
              std::vector<uint8_t>(expected.begin() + 498, expected.begin() + 506));

    ASSERT_TRUE(stream->seek(998));
    // Writing 4 bytes at 998 runs 2 bytes past the old length of 1000, so position and length both
    // become 1002.
    ASSERT_TRUE(stream->write(patch, sizeof patch)); // extends the file
    EXPECT_EQ(stream->position(), 1002u);
    EXPECT_EQ(stream->length(), 1002u);
}

TEST(file_stream, a_restarted_call_serves_no_byte_read_before_it)
{
    const std::vector<uint8_t> bytes = counting(5000);
    const std::string path = writeTemp(bytes);
    auto stream = openStream(path, readingAndWriting);
    uint8_t some[10];
    ASSERT_EQ(stream->read(some, sizeof some), sizeof some); // the whole file is buffered now
    // Another opener rewrites bytes 1000 to 1003 and cuts the file at 2000.
    std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + 2000);
    std::fill(changed.begin() + 1000, changed.begin() + 1004, uint8_t{0xEE});
    // The change goes through another writer, so the stream's buffer still holds the old 5000
    // bytes.
    mkhistory::writeFile(path, changed);

    // After restart the stream must read from the file again; otherwise the seek and read below
    // would serve the old buffered bytes.
    stream->restart(100);
    ASSERT_TRUE(stream->seek(998));
    std::vector<uint8_t> got(2000);
    // From 998 the cut file holds 2000 - 998 = 1002 bytes, so the read stops there and includes
    // the 0xEE bytes at 1000 to 1003.
    EXPECT_EQ(stream->read(got.data(), got.size()), 1002u); // across several sized refills
    got.resize(1002);
    EXPECT_EQ(got, std::vector<uint8_t>(changed.begin() + 998, changed.end()));
    EXPECT_TRUE(stream->eof());
}

TEST(file_stream, a_run_of_bodies_is_written_only_inside_the_file_and_below_the_limit)
{
    using platform::FileStream;
    const std::vector<uint8_t> bytes = counting(1000);
    const uint8_t body[38] = {9, 9, 9};
    struct Case {
        const char* name;
        std::vector<uint64_t> offsets;
        uint64_t limit;
        std::size_t written;
        bool stopped;
        std::vector<uint64_t> changed; // the offsets whose body reaches the file
    };
    // With a 38-byte body in a 1000-byte file, offset 962 ends exactly at 1000, while 963 would
    // end at 1001 and stops the run. In the limit case, 500 + 38 = 538 still fits the limit of
    // 538, while 600 + 38 = 638 is passed over without setting stopped.
    const Case cases[] = {
        {"inside", {0, 500, 962}, UINT64_MAX, 3, false, {0, 500, 962}},
        {"the last one byte past the end", {100, 963}, UINT64_MAX, 1, true, {100}},
        {"the first past the end: nothing", {2000, 2100}, UINT64_MAX, 0, true, {}},
        {"past the size limit: passed over", {100, 500, 600}, 538, 2, false, {100, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp(bytes);
        auto stream = openStream(path, readingAndWriting);
        std::vector<FileStream::Body> run;
        for (const uint64_t offset : c.offsets) {
            run.push_back({offset, body, sizeof body});
        }
        // written counts the bodies that reached the file, and stopped reports that a body past
        // the end cut the run short.
        const FileStream::BodyWrites result = stream->writeBodies(run, c.limit, {});
        EXPECT_EQ(result.written, c.written);
        EXPECT_EQ(result.stopped, c.stopped);
        std::vector<uint8_t> expected = bytes;
        for (const uint64_t offset : c.changed) {
            std::copy(std::begin(body), std::end(body),
                      expected.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        EXPECT_EQ(mkhistory::readFile(path), expected); // never grown
    }
}

TEST(file_stream, writes_to_a_full_disk_fail)
{
    // /dev/full accepts the open but fails every write for lack of space; without it the test is
    // skipped.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    auto stream = openStream("/dev/full", rewriting);
    const uint8_t line[3] = {'a', '\r', '\n'};
    // write reports the failure by returning false.
    EXPECT_FALSE(stream->write(line, sizeof line));
}
