// csv_test_util.h - helpers of the CSV tests: file contents, the expected text of a line made
// independently of the writer (printf and gmtime_r), and running under a chosen locale.
#ifndef QTB_CSV_TEST_UTIL_H
#define QTB_CSV_TEST_UTIL_H

#include "qtb.h"
#include "tempfiles.h"
#include "userlocale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace csvtest {

// The example bar of the CSV format: 2018-10-31 14:25 UTC, 1.12345 1.1239 1.12 1.12301, 57, 3.
inline QTBRates exampleBar(uint32_t time = 1540995900)
{
    QTBRates bar{};
    bar.time = time; // 2018-10-31 14:25:00 UTC
    bar.open = 1.12345;
    bar.high = 1.1239;
    bar.low = 1.12;
    bar.close = 1.12301;
    bar.volume = 57;
    bar.spread = 3;
    return bar;
}

using testsupport::ScopedEnvironment;
using testsupport::tempPath;

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

inline std::string replacePoints(const std::string& text, const std::string& decimalMark)
{
    std::string out;
    for (char c : text) {
        if (c == '.') {
            out += decimalMark;
        } else {
            out += c;
        }
    }
    return out;
}

// The price text as printf makes it (NaN and infinities without sign or payload).
inline std::string expectedPrice(double value, uint32_t precision, const std::string& mark)
{
    if (value != value) {
        return "nan";
    }
    if (value == 1.0 / 0.0) {
        return "inf";
    }
    if (value == -1.0 / 0.0) {
        return "-inf";
    }
    char text[512];
    if (precision == 0) {
        std::snprintf(text, sizeof text, "%g", value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(precision), value);
    }
    return replacePoints(text, mark);
}

// One bar line and its CR LF, made with gmtime_r and printf.
inline std::string expectedLine(const QTBRates& bar, const std::string& separator, const std::string& mark,
                                uint32_t precision)
{
    const time_t time = bar.time;
    std::tm fields{};
    gmtime_r(&time, &fields);
    char date[64];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d %02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min);
    std::string line = date;
    for (double price : {bar.open, bar.high, bar.low, bar.close}) {
        line += separator + expectedPrice(price, precision, mark);
    }
    line += separator + std::to_string(bar.volume) + separator + std::to_string(bar.spread);
    return line + "\r\n";
}

inline std::string expectedHeader(const std::string& separator)
{
    return "Time" + separator + "Open" + separator + "High" + separator + "Low" + separator + "Close" +
           separator + "Volume" + separator + "Spread\r\n";
}

// The header and the lines of bars.
inline std::string expectedCsv(const std::vector<QTBRates>& bars, const std::string& separator,
                               const std::string& mark, uint32_t precision)
{
    std::string text = expectedHeader(separator);
    for (const QTBRates& bar : bars) {
        text += expectedLine(bar, separator, mark, precision);
    }
    return text;
}

inline std::size_t lineCount(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

// A test that runs under a real locale named by use(); the locale is restored at its end.
class UserLocaleTest : public testing::Test {
protected:
    void use(const std::string& name)
    {
        locale_.emplace(name);
        ASSERT_TRUE(locale_->available())
            << name << " cannot be loaded; the test setup makes it with localedef";
    }
    std::optional<testsupport::UserLocale> locale_;
};

} // namespace csvtest

#endif // QTB_CSV_TEST_UTIL_H
