// Tests of the library's CSV texts: prices against snprintf, whole lines.
#include "csv_test_util.h"
#include "csvformat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qtb;

namespace {

// What a price text is by definition: printf into a 512-byte buffer, then "." replaced.
std::string printfPrice(double value, uint32_t precision, const std::string& decimalMark)
{
    // The 512-byte buffer makes snprintf cut any longer text at 511 characters, and that cut
    // belongs to the expected text. Precision 0 chooses %g, which gives six significant digits in
    // its shortest form; any other precision chooses fixed notation with that many decimals.
    char buffer[512];
    if (precision == 0) {
        std::snprintf(buffer, sizeof buffer, "%g", value);
    } else {
        // Precisions above INT_MAX would become negative here, and printf treats a negative
        // precision as if none were given. For that reason no test calls this with such a
        // precision.
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision), value);
    }
    std::string text;
    // Each '.' becomes the whole mark, which may be several bytes, so the result can be longer
    // than 511 bytes. Signs, digits and "e+06" pass through unchanged.
    for (const char* c = buffer; *c != '\0'; ++c) {
        if (*c == '.') {
            text += decimalMark;
        } else {
            text += *c;
        }
    }
    return text;
}

// The price text as the writer makes it.
std::string priceText(double value, uint32_t precision, std::string_view decimalMark)
{
    // The string is sized by priceCapacity for this mark's length and filled in place; writePrice
    // returns the end of what it wrote, so the resize keeps exactly the text and drops the unused
    // tail.
    std::string text(csvformat::priceCapacity(decimalMark.size()), '\0');
    char* const end = csvformat::writePrice(text.data(), value, precision, decimalMark);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

double fromBits(uint64_t bits)
{
    // Reinterprets the 64 bits as a double, so a test can name an exact value, including a NaN
    // payload or a subnormal.
    return std::bit_cast<double>(bits);
}

// Compares priceText with printf for every value at every given precision and reports the
// first few differences with the value's bits, so a failure names the exact input.
void expectSameAsPrintf(const std::vector<double>& values, const std::vector<uint32_t>& precisions,
                        const std::string& decimalMark = ".")
{
    // Only the first five mismatches print their details. Every mismatch is counted, and the final
    // check reports the total.
    int reported = 0;
    long mismatches = 0;
    for (double value : values) {
        for (uint32_t precision : precisions) {
            const std::string expected = printfPrice(value, precision, decimalMark);
            const std::string actual = priceText(value, precision, decimalMark);
            if (actual != expected) {
                ++mismatches;
                if (reported++ < 5) {
                    // The hex bits identify the input exactly, while the streamed decimal after
                    // them is rounded to six significant digits.
                    ADD_FAILURE() << "value bits 0x" << std::hex << std::bit_cast<uint64_t>(value) << std::dec
                                  << " (" << value << ") precision " << precision << ": expected " << expected
                                  << ", got " << actual;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

std::vector<uint32_t> precisionRange(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> precisions;
    // Both ends are included, so precisionRange(0, 22) yields 23 precisions.
    for (uint32_t p = first; p <= last; ++p) {
        precisions.push_back(p);
    }
    return precisions;
}

std::mt19937_64 seededGenerator()
{
    // Follows googletest's random seed, so the same seed gives the same values, and every test
    // calling this within one run starts from the same state.
    return std::mt19937_64(static_cast<uint64_t>(testing::UnitTest::GetInstance()->random_seed()) + 20181031);
}

} // namespace

TEST(csv_price, examples_of_the_format)
{
    // Named so that the sign of zero stays visible: at precision 2 it prints "-0.00", and at 0 it
    // prints "-0".
    const double negativeZero = -0.0;
    struct Case {
        double value;
        uint32_t precision;
        const char* text;
    };
    // %g switches to an exponent when the decimal exponent is at least 6 or below -4. So 123456
    // stays plain, 1234567 gives "1.23457e+06", 0.0001 stays plain and 0.00001 gives "1e-05". The
    // exact binary halves 0.125 and 0.375 give "0.12" and "0.38", and 9.9999999 carries into
    // "10.00000".
    const Case cases[] = {
        {1.12345, 5, "1.12345"},
        {1.12, 5, "1.12000"},
        {negativeZero, 2, "-0.00"},
        {0.5, 0, "0.5"},
        {100000, 0, "100000"},
        {123456, 0, "123456"},
        {1234567, 0, "1.23457e+06"},
        {0.0001, 0, "0.0001"},
        {0.00001, 0, "1e-05"},
        {negativeZero, 0, "-0"},
        {-0.001, 2, "-0.00"},
        {1.1239, 0, "1.1239"},
        {2.5, 0, "2.5"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {9.9999999, 5, "10.00000"},
        {1e300, 0, "1e+300"},
        {5e-324, 0, "4.94066e-324"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priceText(c.value, c.precision, "."), c.text) << c.value << " at precision " << c.precision;
    }
}

TEST(csv_price, nan_and_infinity_ignore_sign_payload_and_precision)
{
    // NaNs that differ in sign and payload must all print the same "nan".
    const double nans[] = {
        fromBits(0x7FF8000000000000), fromBits(0xFFF8000000000000), fromBits(0x7FF0000000000001),
        fromBits(0xFFF0000000000001), fromBits(0x7FF4000000000000), fromBits(0x7FFC000000000000),
        fromBits(0xFFFFFFFFFFFFFFFF),
    };
    // The precisions include 0, values past the 511-character cut, and UINT32_MAX. None of them
    // changes these texts, and the "," mark never appears because the texts contain no point.
    for (uint32_t precision : {0u, 1u, 2u, 5u, 19u, 20u, 600u, 4294967295u}) {
        for (double nan : nans) {
            EXPECT_EQ(priceText(nan, precision, ","), "nan") << precision;
        }
        EXPECT_EQ(priceText(INFINITY, precision, ","), "inf") << precision;
        EXPECT_EQ(priceText(-INFINITY, precision, ","), "-inf") << precision;
    }
}

TEST(csv_price, random_bit_patterns_match_printf)
{
    auto generator = seededGenerator();
    std::vector<double> values;
    // Patterns are uniform over the bits, so exponents are spread evenly and most values are huge
    // or tiny. Non-finite patterns are skipped until 25000 finite values remain.
    while (values.size() < 25000) {
        const double value = fromBits(generator());
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    expectSameAsPrintf(values, precisionRange(0, 22));
}

TEST(csv_price, random_prices_match_printf)
{
    // Prices as files hold them: a few digits before the point, stored at some precision, plus
    // values a little off their decimal so that rounding has work to do.
    auto generator = seededGenerator();
    // raw falls between 0.001 and 10^6. stored rounds it to 0 to 8 decimals; for example, raw
    // 12.3456789 with 2 decimals gives the double nearest 12.35.
    std::uniform_real_distribution<double> magnitude(-3, 6);
    std::uniform_int_distribution<int> decimals(0, 8);
    std::vector<double> values;
    for (int i = 0; i < 50000; ++i) {
        const double raw = std::pow(10.0, magnitude(generator));
        const double scale = std::pow(10.0, decimals(generator));
        const double stored = std::round(raw * scale) / scale;
        // Every third iteration keeps the raw value instead of the stored one. Each iteration also
        // adds the neighbour of stored toward zero and the negated neighbour above it, so negative
        // values are tested too.
        values.push_back(i % 3 == 0 ? raw : stored);
        values.push_back(std::nextafter(stored, 0.0));
        values.push_back(-std::nextafter(stored, INFINITY));
    }
    expectSameAsPrintf(values, precisionRange(0, 20));
}

TEST(csv_price, exact_halves_round_as_printf_at_every_precision)
{
    // At p decimals the values that lie exactly halfway between two texts are the odd
    // multiples of 2^-(p+1); next to them lie the closest values on either side.
    auto generator = seededGenerator();
    for (uint32_t precision = 0; precision <= 17; ++precision) {
        std::vector<double> values;
        const int exponent = -static_cast<int>(precision) - 1;
        // At precision 2 this gives 1/8, 3/8 and so on up to 3999/8, that is 0.125, 0.375, …
        // 499.875.
        for (uint64_t j = 1; j < 4000; j += 2) {
            values.push_back(std::ldexp(static_cast<double>(j), exponent));
        }
        for (int i = 0; i < 4000; ++i) {
            // Shifting right by 11 leaves 53 random bits, and the OR makes them odd. The product
            // is therefore an exact halfway value with up to 53 significant bits, and ldexp scales
            // it without loss.
            const uint64_t odd = (generator() >> 11) | 1; // up to 53 bits
            values.push_back(std::ldexp(static_cast<double>(odd), exponent));
        }
        // Decimal halves such as 1.125 and 0.0000005, which binary holds only nearly.
        for (int k = 0; k < 2000; ++k) {
            // For example, at precision 3 with k 1 this is 0.0015. That value is not exact in
            // binary, so printf rounds by the stored value, which lies just above or just below
            // the half.
            values.push_back((k + 0.5) / std::pow(10.0, precision));
        }
        // The loop bound is fixed before appending, so only the original values receive neighbours
        // and negations; the vector ends at four times that size.
        const std::size_t exact = values.size();
        for (std::size_t i = 0; i < exact; ++i) {
            values.push_back(std::nextafter(values[i], 0.0));
            values.push_back(std::nextafter(values[i], INFINITY));
            values.push_back(-values[i]);
        }
        // At p 0 the general form rounds to six significant digits.
        expectSameAsPrintf(values, {precision});
        if (precision == 0) {
            // 100000.5 + k lies exactly between two six-digit integers. 1000.125 + k * 0.25 always
            // ends in .125, .375, .625 or .875 with four integer digits, so it lies halfway at the
            // sixth significant digit. Both are exact in binary.
            std::vector<double> sixDigitHalves;
            for (int k = 0; k < 20000; ++k) {
                sixDigitHalves.push_back(100000.5 + k);
                sixDigitHalves.push_back(1000.125 + k * 0.25);
                sixDigitHalves.push_back(-(1.5 + k) * 0.0009765625);
            }
            expectSameAsPrintf(sixDigitHalves, {0});
        }
    }
}

TEST(csv_price, extreme_magnitudes_match_printf)
{
    // Covers the edges of the double range and of the exact integers. The literal 2^53 + 1 rounds
    // to 2^53, and the literals for 2^63 - 1 and 2^64 - 1 round to 2^63 and 2^64.
    std::vector<double> values = {
        0.0,
        -0.0,
        5e-324,
        -5e-324,
        DBL_MIN,
        -DBL_MIN,
        DBL_MAX,
        -DBL_MAX,
        1e-300,
        1e300,
        9007199254740991.0,
        9007199254740992.0,
        9007199254740993.0,
        4503599627370495.5,
        9223372036854775807.0,
        18446744073709551615.0,
        1e19,
        1e20,
        1e22,
        1e23,
        0.5e-19,
        0.49999999999999994e-19,
        0.9999999999999999,
        999999.5,
        9999999.95,
        922337203685.4775807,
        92233720368.54775807,
        9223372036.854775807,
    };
    // Steps every seventh exponent from the smallest subnormal up to 2^1023, adding 1.5 times each
    // power and a negative multiple with many digits.
    for (int e = -1074; e <= 1023; e += 7) {
        values.push_back(std::ldexp(1.0, e));
        values.push_back(std::ldexp(1.5, e));
        values.push_back(-std::ldexp(1.0, e) * 1.2345678901234567);
    }
    expectSameAsPrintf(values, precisionRange(0, 25));
}

TEST(csv_price, long_precisions_are_cut_to_511_characters)
{
    const std::vector<double> values = {
        1.5, -1.5, 0.1, -0.0, 1e308, -1e308, 5e-324, 2.0 / 3.0, 0.9999999999999999, 123456.789};
    // 509 decimals fill 511 characters exactly for "1."; above that the cut bites.
    expectSameAsPrintf(values, {300, 508, 509, 510, 511, 600, 1073, 1074, 1075, 1100, 5000, 100000});
    // The expected text is cut at 511 before "::" replaces the point, so it can reach 512 bytes.
    // The writer must therefore cut at the same digit, not at the same output length.
    expectSameAsPrintf(values, {509, 600, 1100}, "::");
    for (double value : values) {
        // With a one-byte mark, the text never exceeds 511 characters, even at precision 100000.
        EXPECT_LE(priceText(value, 100000, ".").size(), 511u);
    }
}

TEST(csv_price, precisions_beyond_int_range_give_zeros_to_the_cut)
{
    // No printf takes such a precision; the text continues the exact digits with zeros.
    for (double value : {1.5, -1e308, 5e-324}) {
        // Precision 100000 already passes the cut, so UINT32_MAX must give the same text.
        // 2147483648 is the first precision above INT_MAX.
        const std::string wide = priceText(value, 4294967295u, ",");
        EXPECT_EQ(wide, priceText(value, 100000, ","));
        EXPECT_EQ(wide, printfPrice(value, 100000, ","));
        EXPECT_EQ(priceText(value, 2147483648u, ","), wide);
    }
}

TEST(csv_price, decimal_mark_replaces_the_point_whole)
{
    struct Case {
        double value;
        uint32_t precision;
        const char* mark;
        const char* text;
    };
    // The mark replaces only a point. "1e-05" has none, so "<mark>" never appears in it.
    const Case cases[] = {
        {1.5, 2, "::", "1::50"},
        {1.5, 0, "::", "1::5"},
        {1234567, 0, ",", "1,23457e+06"},
        {100000, 0, ",", "100000"},
        {-2.25, 3, "\xD9\xAB",
         "-2\xD9\xAB"
         "250"}, // U+066B ARABIC DECIMAL SEPARATOR
        {1e-5, 0, "<mark>", "1e-05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priceText(c.value, c.precision, c.mark), c.text);
    }
    // A three-byte mark is checked across precisions 0 to 21.
    expectSameAsPrintf({1.12345, -0.0, 1e-7, 123.456, 2.5}, precisionRange(0, 21), "\xE2\x80\xA6");
}

namespace {

using csvtest::exampleBar;

std::string lineOf(const QTBRates& bar, const std::string& separator, const std::string& mark,
                   uint32_t precision)
{
    std::string buffer(csvformat::lineCapacity(separator.size(), mark.size()), '\0');
    // A fresh cache for each call, so no state carries over from one line to the next.
    core::DayCache cache;
    char* end = csvformat::writeLine(buffer.data(), bar, separator, mark, precision, cache);
    buffer.resize(static_cast<std::size_t>(end - buffer.data()));
    return buffer;
}

} // namespace

TEST(csv_line, example_bar_at_each_separator_mark_and_precision)
{
    struct Case {
        const char* separator;
        const char* mark;
        uint32_t precision;
        const char* line;
    };
    // At precision 0 each price takes the %g form on its own: 1.1239 stays "1,1239" and 1.12 stays
    // "1,12". At precision 1 every price becomes "1.1".
    const Case cases[] = {
        {";", ",", 5, "2018.10.31 14:25;1,12345;1,12390;1,12000;1,12301;57;3\r\n"},
        {",", ".", 2, "2018.10.31 14:25,1.12,1.12,1.12,1.12,57,3\r\n"},
        {";", ",", 0, "2018.10.31 14:25;1,12345;1,1239;1,12;1,12301;57;3\r\n"},
        {", ", ".", 1, "2018.10.31 14:25, 1.1, 1.1, 1.1, 1.1, 57, 3\r\n"},
        {"\t", "::", 3, "2018.10.31 14:25\t1::123\t1::124\t1::120\t1::123\t57\t3\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineOf(exampleBar(), c.separator, c.mark, c.precision), c.line);
    }
    // 1540995959 is 59 seconds after the default time. Lines show only hours and minutes, so the
    // text is the same.
    EXPECT_EQ(lineOf(exampleBar(1540995959), ";", ",", 5), lineOf(exampleBar(), ";", ",", 5));
}

TEST(csv_line, volume_and_spread_are_full_unsigned_numbers)
{
    QTBRates bar = exampleBar();
    bar.volume = 1000;
    bar.spread = 4294967295u;
    bar.open = NAN;
    bar.close = -INFINITY;
    // NaN and -inf contain no point, so the "," mark does not appear in them. The spread prints
    // all ten digits of UINT32_MAX.
    EXPECT_EQ(lineOf(bar, ";", ",", 2), "2018.10.31 14:25;nan;1,12;1,12;-inf;1000;4294967295\r\n");
}

TEST(csv_line, longest_line_fits_its_capacity)
{
    QTBRates bar{};
    bar.time = 4294967295u;
    bar.open = bar.high = bar.low = bar.close = -DBL_MAX;
    bar.volume = bar.spread = 4294967295u;
    const std::string separator(7, ';');
    const std::string mark(5, ':');
    const std::string line = lineOf(bar, separator, mark, 4294967295u);
    // 16 characters of date, six 7-byte separators, and four prices each cut at 511 characters
    // with the one-character point replaced by 5 bytes. Add two ten-digit numbers and CR LF: 2140
    // bytes.
    EXPECT_EQ(line.size(), 16 + 6 * 7 + 4 * (511 - 1 + 5) + 2 * 10 + 2);
    EXPECT_LE(line.size(), csvformat::lineCapacity(separator.size(), mark.size()));
}
