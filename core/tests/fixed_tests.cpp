// writeFixed against snprintf's "%.<n>f" under the "C" locale (set for the test's thread, so the
// machine's locale does not matter): around each limit of the integer path, at exact halves, and
// over random values. Where writeFixed declines, it must have a reason and have written nothing.
#include "fixed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <locale.h>

namespace core = qtb::core;

namespace {

constexpr char untouched = '\x7F';

class FixedText : public ::testing::Test {
protected:
    void SetUp() override
    {
        cLocale_ = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        ASSERT_NE(cLocale_, locale_t{});
        previous_ = ::uselocale(cLocale_);
    }
    void TearDown() override
    {
        ::uselocale(previous_);
        ::freelocale(cLocale_);
    }

    // What the text is by definition: printf's, with every "." replaced by the mark.
    static std::string printfText(double value, uint32_t decimals, const std::string& mark)
    {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(decimals), value);
        std::string text;
        for (const char* c = buffer; *c != '\0'; ++c) {
            if (*c == '.') {
                text += mark;
            } else {
                text += *c;
            }
        }
        return text;
    }

    // writeFixed's text, or nothing when it declines. Either way it stays within fixedCapacity,
    // and a decline leaves the buffer as it was.
    static std::optional<std::string> fixedText(double value, uint32_t decimals, const std::string& mark)
    {
        const std::size_t capacity = core::fixedCapacity(mark.size());
        std::string buffer(capacity + 16, untouched);
        const char* end = core::writeFixed(buffer.data(), value, decimals, mark);
        EXPECT_EQ(buffer.find_first_not_of(untouched, capacity), std::string::npos)
            << "wrote past its capacity: " << value << " at " << decimals;
        if (end == nullptr) {
            EXPECT_EQ(buffer.find_first_not_of(untouched), std::string::npos)
                << "declined after writing: " << value << " at " << decimals;
            return std::nullopt;
        }
        return std::string(buffer.c_str(), end);
    }

    // Checks every value at every number of decimals; reports the first few differences with the
    // value's bits, so that a failure names the exact input. Returns how many were declined.
    static int expectSameAsPrintf(const std::vector<double>& values,
                                  const std::vector<uint32_t>& decimalsList, const std::string& mark = ".")
    {
        int reported = 0;
        int declined = 0;
        for (const double value : values) {
            for (const uint32_t decimals : decimalsList) {
                const std::optional<std::string> text = fixedText(value, decimals, mark);
                if (!text) {
                    ++declined;
                    // Only what the integer path cannot hold: 2^53 and above, or 2^63 units.
                    EXPECT_TRUE(std::fabs(value) >= 0x1p53 ||
                                std::fabs(value) * std::pow(10.0, decimals) >= 0x1p62)
                        << "declined " << value << " at " << decimals;
                    continue;
                }
                const std::string expected = printfText(value, decimals, mark);
                if (*text != expected && reported++ < 5) {
                    ADD_FAILURE() << "value bits 0x" << std::hex << std::bit_cast<uint64_t>(value) << std::dec
                                  << " (" << value << ") at " << decimals << ": expected " << expected
                                  << ", got " << *text;
                }
            }
        }
        return declined;
    }

    static std::vector<uint32_t> everyDecimals()
    {
        std::vector<uint32_t> all;
        for (uint32_t decimals = 1; decimals <= core::maxFixedDecimals; ++decimals) {
            all.push_back(decimals);
        }
        return all;
    }

private:
    locale_t cLocale_{};
    locale_t previous_{};
};

} // namespace

TEST_F(FixedText, examples)
{
    struct Case {
        double value;
        uint32_t decimals;
        const char* mark;
        const char* text;
    };
    const Case cases[] = {
        {1.12345, 5, ".", "1.12345"},
        {1.12, 5, ".", "1.12000"},
        {-0.0, 2, ".", "-0.00"},
        {-0.001, 2, ".", "-0.00"},
        {0.125, 2, ".", "0.12"},
        {0.375, 2, ".", "0.38"},
        {9.9999999, 5, ".", "10.00000"},
        {1.5, 2, "::", "1::50"},
        {-2.25, 3, "\xD9\xAB",
         "-2\xD9\xAB"
         "250"},
        {0.0, 19, ",", "0,0000000000000000000"},
        {5e-324, 19, ".", "0.0000000000000000000"},
        {99999999.5, 1, ".", "99999999.5"},
        {0.99999996, 7, ".", "1.0000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixedText(c.value, c.decimals, c.mark), std::optional<std::string>(c.text))
            << c.value << " at " << c.decimals;
    }
}

TEST_F(FixedText, takes_what_its_integer_fits_and_declines_the_rest)
{
    struct Case {
        double value;
        uint32_t decimals;
        bool taken;
    };
    const Case cases[] = {
        // Integers from 2^52 up have no bit below the point (shift 0); 2^53 and above are left out.
        {0x1p52, 1, true},
        {0x1p53 - 1, 3, true}, // 9.007e18 units, below 2^63
        {-(0x1p53 - 1), 3, true},
        {0x1p53 - 1, 4, false}, // 9.007e19 units
        {0x1p53, 1, false},
        {0x1p52 - 0.5, 1, true}, // one bit below the point
        {1e15, 3, true},
        {1e15, 4, false},
        // The number of decimals: 1 to 19.
        {1.5, 0, false},
        {0.5, 19, true},  // 5e18 units
        {1.5, 19, false}, // 1.5e19 units
        {1.5, 20, false},
        // Not numbers.
        {NAN, 2, false},
        {-NAN, 2, false},
        {INFINITY, 2, false},
        {-INFINITY, 2, false},
        // The smallest magnitudes round to zero at any number of decimals.
        {5e-324, 1, true},
        {-DBL_MIN, 19, true},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> text = fixedText(c.value, c.decimals, ".");
        EXPECT_EQ(text.has_value(), c.taken) << c.value << " at " << c.decimals;
        if (text) {
            EXPECT_EQ(*text, printfText(c.value, c.decimals, ".")) << c.value << " at " << c.decimals;
        }
    }
}

TEST_F(FixedText, matches_printf_around_every_limit_of_the_integer_path)
{
    std::vector<double> values;
    const auto around = [&](double value) {
        for (const double v : {value, std::nextafter(value, 0.0), std::nextafter(value, INFINITY)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    };
    // Binary exponents where the arithmetic changes: a subnormal, shift 1074 down to 118 (rounds
    // to zero), 117 to 64 (the 128-bit quotient), 63 to 1 (in 64-bit words; 63 is 2^-11, where
    // the short case starts), 0 (integers below 2^53) and 2^53, where the path ends.
    for (const int exponent :
         {-1074, -1060, -1022, -66, -65, -64, -13, -12, -11, -10, 0, 20, 50, 51, 52, 53}) {
        around(std::ldexp(1.0, exponent));
        around(std::ldexp(1.9999999999999998, exponent));
        around(std::ldexp(1.2345678901234567, exponent));
    }
    // Rounded texts of eight and of nine digits, where the short case hands over.
    for (const double value : {9999999.95, 99999999.5, 0.99999995, 9.99999995, 999999.995, 1e7, 1e8}) {
        around(value);
    }
    // Values whose units lie around 2^63 at some number of decimals.
    for (uint32_t decimals = 1; decimals <= core::maxFixedDecimals; ++decimals) {
        around(0x1p63 / std::pow(10.0, decimals));
        around(0x1p64 / std::pow(10.0, decimals));
    }
    expectSameAsPrintf(values, everyDecimals());
}

TEST_F(FixedText, exact_halves_go_to_the_even_neighbour)
{
    // At d decimals the values that lie exactly halfway between two texts are the odd multiples
    // of 2^-(d+1); next to them lie the closest values on either side.
    std::mt19937_64 random(20181031);
    for (uint32_t decimals = 1; decimals <= core::maxFixedDecimals; ++decimals) {
        std::vector<double> values;
        for (uint64_t odd = 1; odd < 2000; odd += 2) {
            values.push_back(std::ldexp(static_cast<double>(odd), -static_cast<int>(decimals) - 1));
        }
        for (int i = 0; i < 2000; ++i) {
            values.push_back(
                std::ldexp(static_cast<double>((random() >> 11) | 1), -static_cast<int>(decimals) - 1));
        }
        const std::size_t exact = values.size();
        for (std::size_t i = 0; i < exact; ++i) {
            values.push_back(std::nextafter(values[i], 0.0));
            values.push_back(std::nextafter(values[i], INFINITY));
            values.push_back(-values[i]);
        }
        expectSameAsPrintf(values, {decimals});
    }
}

TEST_F(FixedText, random_values_match_printf_with_any_mark)
{
    std::mt19937_64 random(20181031);
    std::vector<double> bitPatterns;
    while (bitPatterns.size() < 20000) {
        // Exponents across the whole range the path takes, and a little beyond.
        const uint64_t exponent = 900 + random() % 200;
        bitPatterns.push_back(std::bit_cast<double>((random() & 0x800FFFFFFFFFFFFF) | (exponent << 52)));
    }
    expectSameAsPrintf(bitPatterns, everyDecimals());

    // Prices as files hold them: a few digits before the point, stored at some precision, and
    // the values right next to them.
    std::uniform_real_distribution<double> magnitude(-3, 6);
    std::uniform_int_distribution<int> stored(0, 8);
    std::vector<double> prices;
    for (int i = 0; i < 20000; ++i) {
        const double raw = std::pow(10.0, magnitude(random));
        const double scale = std::pow(10.0, stored(random));
        const double price = std::round(raw * scale) / scale;
        prices.push_back(i % 3 == 0 ? raw : price);
        prices.push_back(std::nextafter(price, 0.0));
        prices.push_back(-std::nextafter(price, INFINITY));
    }
    EXPECT_EQ(expectSameAsPrintf(prices, {1, 2, 3, 4, 5, 6, 7, 8, 10}), 0);
    for (const char* mark : {",", "::", "\xE2\x80\xA6", "<mark>"}) {
        expectSameAsPrintf(std::vector<double>(prices.begin(), prices.begin() + 3000), everyDecimals(), mark);
    }
}
