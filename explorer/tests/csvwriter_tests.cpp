// The program's CSV writer and price text, with the bytes they leave on disk.
#include "csvwriter.h"

#include "file_fixture.h"
#include "filestream.h"
#include "programerror.h"
#include "texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace explorer;

namespace {

using csv_routines = fixture::TestFiles;

// The value-initialisation leaves every field not set below at zero.
QTBRates bar(uint32_t time, double open, double high, double low, double close, uint32_t volume,
             uint32_t spread)
{
    QTBRates rates{};
    rates.time = time;
    rates.open = open;
    rates.high = high;
    rates.low = low;
    rates.close = close;
    rates.volume = volume;
    rates.spread = spread;
    return rates;
}

const QTBRates workedExample = bar(1540987200, 1.1345, 1.135, 1.134, 1.1348, 37, 2); // 2018-10-31 12:00 UTC

} // namespace

// Precision 0 is written with six decimals, like printf's default; precision 5 gives five. Each
// line ends in CRLF and the header uses the same separator as the rates.
TEST_F(csv_routines, worked_example_with_semicolon_and_comma)
{
    const std::string file = path("out.csv");
    {
        // The inner scope closes the stream before contents reads the file.
        FileStream stream = openStream(file, 6);
        writeCsvHeader(stream, ";");
        writeCsvRates(stream, workedExample, ";", ",", 5);
        writeCsvRates(stream, workedExample, ";", ",", 0);
        flushCsv(stream);
    }
    EXPECT_EQ(contents(file), "Time;Open;High;Low;Close;Volume;Spread\r\n"
                              "2018.10.31 12:00;1,13450;1,13500;1,13400;1,13480;37;2\r\n"
                              "2018.10.31 12:00;1,134500;1,135000;1,134000;1,134800;37;2\r\n");
}

TEST_F(csv_routines, tab_separator_and_lines_reach_the_file_by_the_end_of_the_stream)
{
    const std::string file = path("tab.csv");
    {
        FileStream stream = openStream(file, 6);
        writeCsvHeader(stream, "\t");
        // Time 0 is written as the epoch. A negative close keeps its sign, and precision 3 pads 2
        // to 2.000.
        writeCsvRates(stream, bar(0, 1.5, 2, 0.25, -1.5, 0, 255), "\t", ".", 3);
    } // no flushCsv: the destructor writes what was gathered
    EXPECT_EQ(contents(file), "Time\tOpen\tHigh\tLow\tClose\tVolume\tSpread\r\n"
                              "1970.01.01 00:00\t1.500\t2.000\t0.250\t-1.500\t0\t255\r\n");
}

TEST_F(csv_routines, rates_lines_for_special_times_and_prices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QTBRates rates;
        const char* separator;
        const char* mark;
        uint32_t precision;
        const char* line;
    } cases[] = {
        {bar(0, 1.5, 1.5, 1.5, 1.5, 1, 2), ",", ".", 0,
         "1970.01.01 00:00,1.500000,1.500000,1.500000,1.500000,1,2"},
        {bar(2147483647, 1, 2, 3, 4, 5, 6), ";", ",", 1, "2038.01.19 03:14;1,0;2,0;3,0;4,0;5;6"},
        // Times past 2038 are written like any other.
        {bar(2147483648u, 1, 1, 1, 1, 0, 0), ";", ".", 2, "2038.01.19 03:14;1.00;1.00;1.00;1.00;0;0"},
        {bar(4294967295u, 1, 1, 1, 1, 0, 0), ";", ".", 2, "2106.02.07 06:28;1.00;1.00;1.00;1.00;0;0"},
        {bar(951825600, nan, -nan, inf, -inf, 0, 0), ";", ",", 5, "2000.02.29 12:00;nan;-nan;inf;-inf;0;0"},
        {bar(60, 0.000015, 123456.5, -0.0, 2.5, 4294967295u, 7), ", ", " dec ", 4,
         "1970.01.01 00:01, 0 dec 0000, 123456 dec 5000, -0 dec 0000, 2 dec 5000, 4294967295, 7"},
    };
    for (const auto& c : cases) {
        // Every case reuses one path, and each expectation holds only if openStream starts the
        // file empty.
        const std::string file = path("special.csv");
        {
            FileStream stream = openStream(file, 6);
            writeCsvRates(stream, c.rates, c.separator, c.mark, c.precision);
            flushCsv(stream);
        }
        EXPECT_EQ(contents(file), std::string(c.line) + "\r\n");
    }
}

TEST_F(csv_routines, lines_longer_than_a_piece_of_output_reach_the_file_whole)
{
    // A separator that makes a line pass 64 KiB, between lines of the usual size.
    const std::string wide(70000, '|');
    const auto widened = [&](std::string line) {
        // The search starts over from the front after each replacement. This ends because the wide
        // separator contains no ';'.
        for (size_t at; (at = line.find(';')) != std::string::npos;)
            line.replace(at, 1, wide);
        return line;
    };
    const std::string file = path("wide.csv");
    {
        FileStream stream = openStream(file, 6);
        writeCsvRates(stream, workedExample, ";", ".", 5);
        // The header and the rates line using the wide separator are each far larger than the
        // lines written before and after them.
        writeCsvHeader(stream, wide);
        writeCsvRates(stream, workedExample, wide, ",", 0);
        writeCsvRates(stream, workedExample, ";", ".", 5);
        flushCsv(stream);
    }
    const std::string line = "2018.10.31 12:00;1.13450;1.13500;1.13400;1.13480;37;2\r\n";
    EXPECT_EQ(contents(file), line + widened("Time;Open;High;Low;Close;Volume;Spread\r\n") +
                                  widened("2018.10.31 12:00;1,134500;1,135000;1,134000;1,134800;37;2\r\n") +
                                  line);
}

TEST_F(csv_routines, row_prices_get_the_file_mark_and_the_rest_stays)
{
    // Fields are given as time, open, high, low, close, volume, spread. Judging by the expected
    // output, writeCsvRow takes the separator, then the row's mark, then the file's mark.
    const CsvRow row{"2018.10.31 12:00", "1,13450", "1,135", "1", "1,13480", "37", "2"};
    const std::string file = path("rows.csv");
    {
        FileStream stream = openStream(file, 6);
        writeCsvRow(stream, row, ";", ",", "."); // converted
        writeCsvRow(stream, row, ";", ",", ","); // same marks: unchanged
        // Only the four price fields are converted. The date's dots are kept, and so are
        // separators equal to the mark, since writeCsvRow does not check them.
        writeCsvRow(stream, {"2018.10.31 12:00", "1.5", "2.5", "0.5", "1.0", "1", "0"}, ",", ".",
                    ","); // dots of the date stay
        // A mark of several characters is replaced as a whole: "1::5" becomes "1.5".
        writeCsvRow(stream, {"t", "1::5", "2", "3", "4", "5", "6"}, ";", "::", ".");
        flushCsv(stream);
    }
    EXPECT_EQ(contents(file), "2018.10.31 12:00;1.13450;1.135;1;1.13480;37;2\r\n"
                              "2018.10.31 12:00;1,13450;1,135;1;1,13480;37;2\r\n"
                              "2018.10.31 12:00,1,5,2,5,0,5,1,0,1,0\r\n"
                              "t;1.5;2;3;4;5;6\r\n");
}

TEST_F(csv_routines, a_full_disk_fails_with_5011)
{
    // On Linux, /dev/full accepts opening but fails every write with "no space". The header is
    // only gathered, so the failure shows at the flush.
    FileStream stream = openStream("/dev/full", 6);
    writeCsvHeader(stream, ";"); // gathered
    expectFailure(TextId::writeError, [&] { flushCsv(stream); });
    // Every later line fails too.
    expectFailure(TextId::writeError, [&] { writeCsvRates(stream, workedExample, ";", ".", 5); });

    // With no flush, the 100000 lines fill the gathered output, so the write error comes from
    // writeCsvRates itself.
    FileStream lines = openStream("/dev/full", 6);
    expectFailure(TextId::writeError, [&] {
        for (int i = 0; i < 100000; ++i)
            writeCsvRates(lines, workedExample, ";", ".", 5);
    });
}

TEST_F(csv_routines, a_failed_write_leaves_the_file_ending_after_its_last_complete_line)
{
    // The file may grow to 100000 bytes only: the write that passes the limit is cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, so the copy in saved can raise it back once the file is
    // closed.
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string file = path("limited.csv");
    int written = 0;
    {
        FileStream stream = openStream(file, 6);
        try {
            // The loop stops at the first ProgramError, so written counts the lines accepted
            // before the failure.
            for (; written < 100000; ++written)
                writeCsvRates(stream,
                              bar(static_cast<uint32_t>(written) * 60, 1.1345, 1.135, 1.134, 1.1348, 37, 2),
                              ";", ".", 5);
            flushCsv(stream);
        } catch (const ProgramError& e) {
            EXPECT_EQ(e.textId(), TextId::writeError);
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);

    const std::string bytes = contents(file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 100000u);
    // The file ends in CRLF, so a line cut off by the limit is not left behind.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_LT(written, 100000);
    // Every line that is there is whole.
    std::istringstream in(bytes);
    std::string line;
    // getline splits at '\n' and keeps the '\r'. All 100000 times fall within 1970, so every whole
    // line has the sample's length.
    while (std::getline(in, line))
        EXPECT_EQ(line.size(), std::string("1970.01.01 00:00;1.13450;1.13500;1.13400;1.13480;37;2\r").size());
}

TEST(csv_prices, price_texts_are_those_of_printf)
{
    // A fixed seed keeps the random values the same on every run.
    std::mt19937_64 random(31);
    std::vector<double> values{0.0,
                               -0.0,
                               0.5,
                               1.5,
                               2.5,
                               0.125,
                               1.1345,
                               1e-7,
                               123456789.987654321,
                               1e300,
                               -1e-300,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::denorm_min()};
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = random();
        double value;
        // Random bit patterns reinterpreted as doubles cover every exponent. Infinities and NaNs
        // are dropped, and a five-decimal value in 0 to 99.99999 is added each round.
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            values.push_back(value);
        values.push_back(static_cast<double>(random() % 10000000) / 100000.0);
    }
    for (uint32_t precision : {0u, 1u, 2u, 3u, 5u, 8u, 17u, 30u}) {
        for (double value : values) {
            // The first snprintf, given no buffer, returns the length. The +1 makes room for the
            // terminating zero, and precision 0 stands for printf's default of 6.
            std::vector<char> expected(
                static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f",
                                                  precision == 0 ? 6 : static_cast<int>(precision), value)) +
                1);
            std::snprintf(expected.data(), expected.size(), "%.*f",
                          precision == 0 ? 6 : static_cast<int>(precision), value);
            ASSERT_EQ(formatPrice(value, precision, "."), expected.data()) << value << " at " << precision;
        }
    }
    EXPECT_EQ(formatPrice(1.23450, 5, ","), "1,23450");
}

TEST(price_text, damaged_precision_keeps_the_text_bounded_and_every_digit)
{
    // The smallest double has 1074 decimals; past maxPriceDecimals only zeros would follow.
    const double tiny = std::numeric_limits<double>::denorm_min();
    std::vector<char> expected(2000);
    std::snprintf(expected.data(), expected.size(), "%.*f", static_cast<int>(maxPriceDecimals), tiny);
    for (uint32_t precision : {maxPriceDecimals, maxPriceDecimals + 1, 1000000000u, 4294967295u})
        EXPECT_EQ(formatPrice(tiny, precision, "."), expected.data()) << precision;
    // "1," plus maxPriceDecimals digits: the text length stays bounded even for the largest
    // precision.
    EXPECT_EQ(formatPrice(1.5, 4294967295u, ",").size(), 2 + maxPriceDecimals);
}

TEST(csv_separators, separator_and_decimal_mark_must_not_share_a_byte)
{
    const struct {
        const char* separator;
        const char* mark;
        bool passes;
    } cases[] = {
        {";", ".", true},  {",", ",", false},
        {", ", ".", true}, {", ", ",", false},
        {"", ",", true},   {";", "", true},
        {"\t", ".", true}, {"\xC2\xB7", "\xC3\xB7", false}, // share the byte 0xB7
    };
    for (const auto& c : cases) {
        if (c.passes) {
            EXPECT_NO_THROW(checkCsvSeparators(c.separator, c.mark)) << c.separator << c.mark;
        } else {
            try {
                checkCsvSeparators(c.separator, c.mark);
                ADD_FAILURE() << "passed: '" << c.separator << "' '" << c.mark << "'";
            } catch (const ProgramError& e) {
                EXPECT_EQ(e.textId(), TextId::invalidCsvParameters);
                // The exception's message is the table text for the same id.
                EXPECT_EQ(std::string(e.what()), getString(TextId::invalidCsvParameters));
            }
        }
    }
}
