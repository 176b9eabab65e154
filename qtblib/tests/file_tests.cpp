// Tests of QTBFile's constructor, header reading and accessors.
#include "engine_test_util.h"

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Builds a complete header through mkhistory::header; each bad case below copies it and changes
// one field at a fixed byte offset, so only that field is at fault.
std::vector<uint8_t> validHeader(const std::string& symbol = "EURUSD", uint32_t precision = 5)
{
    return mkhistory::header(symbol, precision);
}

// Writes each UTF-16 unit as two bytes, low byte first, growing the vector when the units run past
// its end; for example unit 0x0048 at offset 132 sets bytes[132] to 0x48 and bytes[133] to 0x00.
void putUnits(std::vector<uint8_t>& bytes, std::size_t offset, const std::u16string& units)
{
    if (bytes.size() < offset + 2 * units.size()) {
        bytes.resize(offset + 2 * units.size());
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[offset + 2 * i] = static_cast<uint8_t>(units[i]);
        bytes[offset + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
}

// name is the case's test name, bytes the whole file written to disk, and code the error the
// constructor must raise.
struct BadHeader {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
};

std::vector<BadHeader> badHeaders()
{
    std::vector<BadHeader> cases;
    cases.push_back({"empty", {}, QTB_ERROR_END_OF_FILE});
    cases.push_back({"three_bytes", {0xF5, 0x01, 0x00}, QTB_ERROR_END_OF_FILE});
    {
        auto bytes = validHeader();
        // The version is the first four bytes, so 500 there leaves the rest of the header valid.
        mkhistory::putU32(bytes, 0, 500);
        cases.push_back({"version_500", bytes, QTB_ERROR_INVALID_HEADER});
    }
    {
        auto bytes = validHeader();
        putUnits(bytes, 132, u"history");
        cases.push_back({"marker_in_lower_case", bytes, QTB_ERROR_INVALID_HISTORY_FILE});
    }
    {
        auto bytes = validHeader();
        // The appended zero unit ends the marker after eight units instead of seven, so the marker
        // itself is wrong rather than the file being short.
        putUnits(bytes, 132, std::u16string(u"HistoryX") + u'\0');
        cases.push_back({"marker_with_more_units", bytes, QTB_ERROR_INVALID_HISTORY_FILE});
    }
    {
        auto bytes = validHeader();
        // 146 is 132 plus seven units of two bytes, so the file ends exactly where the zero unit
        // would start.
        bytes.resize(146); // the marker's seven units, no zero unit
        cases.push_back({"marker_without_its_zero_unit", bytes, QTB_ERROR_END_OF_FILE});
    }
    {
        auto bytes = validHeader();
        bytes.resize(120);
        cases.push_back({"cut_before_the_marker", bytes, QTB_ERROR_END_OF_FILE});
    }
    {
        auto bytes = validHeader();
        bytes.resize(164);
        // Truncating to 164 and writing twelve units grows the file to 188 bytes with no zero unit
        // after the symbol.
        putUnits(bytes, 164, u"EURUSDEURUSD"); // runs to the end of the file
        cases.push_back({"symbol_running_to_the_end", bytes, QTB_ERROR_END_OF_FILE});
    }
    {
        auto bytes = validHeader();
        // 15239 is two bytes past 15237, where the precision starts, so only half of its four
        // bytes remain.
        bytes.resize(15239); // cut inside the precision
        cases.push_back({"cut_inside_the_precision", bytes, QTB_ERROR_END_OF_FILE});
    }
    {
        auto bytes = validHeader();
        bytes.resize(15237); // ends right before the precision
        cases.push_back({"cut_before_the_precision", bytes, QTB_ERROR_END_OF_FILE});
    }
    return cases;
}

// A case is shown by its name: its bytes hold an address, which differs from run to run.
void PrintTo(const BadHeader& header, std::ostream* os)
{
    *os << header.name;
}

class bad_header : public testing::TestWithParam<BadHeader> {};

} // namespace

// The file's bytes must match afterwards, so a failing open may neither truncate nor rewrite the
// file.
TEST_P(bad_header, fails_with_its_code_and_leaves_the_file_alone)
{
    const BadHeader& c = GetParam();
    const std::string path = writeTemp(c.bytes);
    EXPECT_QTB_ERROR(c.code, QTBFile file(path));
    EXPECT_EQ(mkhistory::readFile(path), c.bytes);
}

// Test names come from the case names, so each name must be unique and a valid test-name
// identifier.
INSTANTIATE_TEST_SUITE_P(file, bad_header, testing::ValuesIn(badHeaders()),
                         [](const testing::TestParamInfo<BadHeader>& info) {
                             return std::string(info.param.name);
                         });

// The constructor creates the missing file, which stays zero bytes long, and then fails reading
// the version from it.
TEST(file, a_missing_path_is_created_empty_and_fails_at_the_version)
{
    const std::string path = tempPath();
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, QTBFile file(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
}

TEST(file, a_directory_cannot_be_opened)
{
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_ACCESS, QTBFile file(testing::TempDir()));
}

TEST(file, a_file_the_user_may_not_write_cannot_be_opened)
{
    // Root bypasses the 0444 mode, so the open would succeed and the test would prove nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write anything";
    }
    const std::string path = writeTemp(validHeader());
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_QTB_ERROR(QTB_ERROR_FILE_ACCESS, QTBFile file(path));
}

TEST(file, reads_symbol_and_precision_as_stored)
{
    const struct {
        std::string symbol;
        uint32_t precision;
    } cases[] = {{"EURUSD", 5}, {"ABCDEFGHIJKL", 0}, {"", 21}, {"X", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        QTBFile file(writeTemp(validHeader(c.symbol, c.precision), c.symbol + ".qtb"));
        EXPECT_EQ(toUtf8(file.symbol()), c.symbol);
        EXPECT_EQ(file.precision(), c.precision);
    }
}

TEST(file, starts_with_default_options_a_rewound_cursor_and_nothing_loaded)
{
    QTBFile file(writeTemp(validHeader()));
    EXPECT_FALSE(file.isLoaded());
    EXPECT_EQ(file.period(), 0u);
    EXPECT_EQ(file.historyLength(), 0u);
    EXPECT_FALSE(file.inTransaction());
    EXPECT_EQ(file.separatorBytes(), (std::vector<uint8_t>{0x84, 0x88, 0x18, 0x01}));
    EXPECT_FALSE(file.fastParse());
    EXPECT_FALSE(file.haltOnCorruptedRates());
    EXPECT_FALSE(file.ignoreCorruptedRates());
    EXPECT_EQ(file.streamPosition(), 15144u);
    EXPECT_EQ(file.barCount(), 0u);
    EXPECT_EQ(file.rawRecordCount(), 0u);
    EXPECT_EQ(file.cursorPeriod(), 0u);
    EXPECT_TRUE(sameBits(file.lastBar(), initialRates()));
    EXPECT_TRUE(sameBits(file.lastRawRecord(), initialRates()));
}

TEST(file, typed_reads_fail_with_end_of_file_at_the_end_and_read_little_endian)
{
    auto bytes = validHeader();
    // Starting at 15241: 01 02 03 04 read as a uint32 give 0x04030201, and the first two bytes
    // alone give char16_t 0x0201. The eight bytes from 15245, ending F0 3F, are the little-endian
    // double 1.0, and 0xAB is the last byte of the file.
    const std::vector<uint8_t> tail = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0xF0, 0x3F, 0xAB};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    QTBFile file(writeTemp(bytes));
    file.seekTo(15241);
    EXPECT_EQ(file.read<uint32_t>(), 0x04030201u);
    file.seekTo(15241);
    EXPECT_EQ(file.read<char16_t>(), u'\x0201');
    file.seekTo(15245);
    EXPECT_EQ(file.read<double>(), 1.0);
    EXPECT_EQ(file.read<uint8_t>(), 0xABu);
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.read<uint8_t>());
    file.seekTo(bytes.size() - 2);
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.read<uint32_t>());
    file.seekTo(bytes.size() + 100); // not a failure; the read fails
    EXPECT_QTB_ERROR(QTB_ERROR_END_OF_FILE, file.read<double>());
    uint8_t block[8];
    file.seekTo(bytes.size() - 3);
    // A block read returns how many bytes it got, here 3 of the 8 asked for, instead of raising
    // end of file.
    EXPECT_EQ(file.read(block, sizeof block), 3u); // a short block is no failure
}
