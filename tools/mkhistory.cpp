// mkhistory.cpp - builds history files for tests, benchmarks and samples.
#include "mkhistory.h"

#include "calendar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace mkhistory {
namespace {

// A small deterministic generator (SplitMix64), the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // Each call adds a fixed step to the state and mixes the result, so the sequence depends only
    // on the seed and the number of draws made so far.
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A bound of 0 gives 0 without dividing; otherwise the remainder, so below(3) gives 0, 1 or 2.
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(next() % bound); }
    // The top 53 bits of a draw, scaled by 2 to the power -53, give a double in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; } // [0, 1)

private:
    uint64_t state_;
};

bool contains(const std::vector<uint8_t>& bytes, uint8_t value)
{
    return std::find(bytes.begin(), bytes.end(), value) != bytes.end();
}

// A junk byte that is no byte of the separator, so junk never starts or continues a match.
uint8_t junkByte(Random& random, const std::vector<uint8_t>& separator)
{
    // A separator has at most 8 bytes, so at least 248 of the 256 values qualify and the loop
    // ends; with no separator any byte is taken.
    for (;;) {
        const auto value = static_cast<uint8_t>(random.next());
        if (!contains(separator, value)) {
            return value;
        }
    }
}

// The reverse of body(): the first 36 bytes go straight into the start of the struct, and volume
// and spread come back as single bytes.
QTBRates decode(const uint8_t* body)
{
    QTBRates rates;
    std::memcpy(&rates, body, 36);
    rates.volume = body[36];
    rates.spread = body[37];
    return rates;
}

// Rounds to the decimals of scale: roundTo(1.123456, 1e5) is round(112345.6) / 1e5 = 1.12346. For
// 16 and 17 digits (scale 1e16, 1e17) the value is returned as it is.
double roundTo(double value, double scale)
{
    return scale > 1e15 ? value : std::round(value * scale) / scale;
}

} // namespace

std::vector<uint8_t> separatorBytes(const Options& options)
{
    // Only the custom kind is checked here, so build() and everything after it see a custom
    // separator of 1 to 8 bytes. The last return is reached only by a value outside the
    // enumeration.
    switch (options.separator) {
    case SeparatorKind::none:
        return {};
    case SeparatorKind::standard:
        return {std::begin(standardSeparator), std::end(standardSeparator)};
    case SeparatorKind::custom:
        if (options.customSeparator.empty() || options.customSeparator.size() > 8) {
            throw std::invalid_argument("a custom separator has 1 to 8 bytes");
        }
        return options.customSeparator;
    }
    return {};
}

// Writes little-endian, growing the vector with zero bytes when it is short: 0x01020304 at offset
// 0 gives 04 03 02 01.
void putU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value)
{
    if (bytes.size() < offset + 4) {
        bytes.resize(offset + 4);
    }
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> header(const std::string& symbol, uint32_t precision, uint8_t filler)
{
    // The filler first covers every byte; bytes 4 up to the bar area are then zeroed, so it stays
    // only from barAreaOffset on.
    std::vector<uint8_t> bytes(headerSize, filler);
    putU32(bytes, 0, version);
    std::fill(bytes.begin() + 4, bytes.begin() + static_cast<std::ptrdiff_t>(barAreaOffset), 0);
    const char16_t marker[] = u"History";
    // Each UTF-16 unit is stored low byte first, as are the symbol's units below.
    for (std::size_t i = 0; i < 8; ++i) { // the seven units and the zero unit
        bytes[markerOffset + 2 * i] = static_cast<uint8_t>(marker[i]);
        bytes[markerOffset + 2 * i + 1] = static_cast<uint8_t>(marker[i] >> 8);
    }
    // The symbol as UTF-16 (ASCII and two-byte UTF-8 sequences are enough for symbols).
    std::u16string units;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        const auto c = static_cast<uint8_t>(symbol[i]);
        // Two-byte UTF-8 sequences are decoded, so "é" (C3 A9) becomes the unit 0xE9; any other
        // byte, including a lead byte at the end of the text, becomes a unit of its own.
        if ((c & 0xE0) == 0xC0 && i + 1 < symbol.size()) {
            units += static_cast<char16_t>((c & 0x1F) << 6 | (static_cast<uint8_t>(symbol[++i]) & 0x3F));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    units += u'\0';
    // The terminating zero unit is counted, so a symbol that fits must end before the bar area.
    if (symbolOffset + 2 * units.size() > barAreaOffset) {
        throw std::invalid_argument("the symbol does not fit the header");
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[symbolOffset + 2 * i] = static_cast<uint8_t>(units[i]);
        bytes[symbolOffset + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    putU32(bytes, precisionOffset, precision);
    return bytes;
}

std::vector<uint8_t> body(const QTBRates& rates)
{
    // 38 bytes: the 36 copied from the start of rates, then the low byte of volume and of spread,
    // so a volume of 300 is stored as 44.
    std::vector<uint8_t> bytes(bodySize);
    std::memcpy(bytes.data(), &rates, 36);
    bytes[36] = static_cast<uint8_t>(rates.volume);
    bytes[37] = static_cast<uint8_t>(rates.spread);
    return bytes;
}

void appendBar(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& separator, const QTBRates& rates)
{
    bytes.insert(bytes.end(), separator.begin(), separator.end());
    const std::vector<uint8_t> b = body(rates);
    bytes.insert(bytes.end(), b.begin(), b.end());
}

QTBParsingOptions parsingOptions(const History& history, bool fastParse)
{
    // A history whose separator equals the standard bytes gets QTB_SEPARATOR_STANDARD even when it
    // was given as a custom one.
    QTBParsingOptions options{};
    const std::vector<uint8_t> standard(std::begin(standardSeparator), std::end(standardSeparator));
    if (history.separator.empty()) {
        options.separator = QTB_SEPARATOR_NONE;
    } else if (history.separator == standard) {
        options.separator = QTB_SEPARATOR_STANDARD;
    } else {
        options.separator = QTB_SEPARATOR_CUSTOM;
        std::copy(history.separator.begin(), history.separator.end(), options.customSeparator);
        options.customSeparatorLength = static_cast<uint8_t>(history.separator.size());
    }
    options.fastParse = fastParse ? 1 : 0;
    return options;
}

History build(const Options& options)
{
    History history;
    history.separator = separatorBytes(options);
    const std::vector<uint8_t>& separator = history.separator;
    const bool noSeparator = separator.empty();
    // Without a separator, junk could not be told apart from bars, so it is refused before any
    // byte is made.
    if (noSeparator && (options.junkBefore != 0 || options.junkBetween != 0)) {
        throw std::invalid_argument("junk needs a separator to be passed over");
    }
    Random random(options.seed);

    // Header bytes from the bar area on must not take part in the search for the first separator.
    uint8_t filler = 0;
    while (contains(separator, filler)) {
        ++filler;
    }
    std::vector<uint8_t>& bytes = history.bytes;
    bytes = header(options.symbol, options.precision, filler);
    if (noSeparator) {
        // The header is cut at barAreaOffset, so the first body starts there and the precision
        // field is left for after the bars.
        bytes.resize(barAreaOffset); // bars start right at the bar area; precision put in below
    } else {
        bool precisionInSeparator = false;
        // When any byte of the precision field is also a separator byte, one filler byte is put
        // between the header and what follows.
        for (std::size_t i = precisionOffset; i < headerSize; ++i) {
            precisionInSeparator = precisionInSeparator || contains(separator, bytes[i]);
        }
        if (precisionInSeparator) {
            bytes.push_back(filler);
        }
        for (uint32_t i = 0; i < options.junkBefore; ++i) {
            bytes.push_back(junkByte(random, separator));
        }
    }

    // Records to break: the explicit ones, then random ones.
    std::map<uint32_t, Corruption> broken;
    // Explicit entries beyond count are dropped, and a later entry for the same index overwrites
    // an earlier one.
    for (const auto& [index, kind] : options.corrupt) {
        if (index < options.count) {
            broken[index] = kind;
        }
    }
    // Random picks skip records already broken and stop once every record is, so corruptCount may
    // exceed count. These draws come before the walk, so changing corruptCount changes the prices
    // too.
    for (uint32_t n = 0; n < options.corruptCount && broken.size() < options.count; ++n) {
        uint32_t index;
        do {
            index = random.below(options.count);
        } while (broken.count(index) != 0);
        broken[index] = static_cast<Corruption>(random.below(3));
    }

    // A random walk in units of the last decimal.
    const int digits = static_cast<int>(std::min<uint32_t>(options.precision, 17));
    const double scale = std::pow(10.0, digits);
    const double unit = 1.0 / scale;
    double price = 1.1 * std::pow(10.0, std::max(0, 5 - digits));
    uint32_t previousTime = options.startTime;
    history.positions.reserve(options.count);
    bytes.reserve(bytes.size() + static_cast<std::size_t>(options.count) *
                                     (separator.size() + bodySize + options.junkBetween / 2 + 1));
    for (uint32_t i = 0; i < options.count; ++i) {
        QTBRates rates;
        rates.time = options.startTime + 60u * i;
        const double open = roundTo(price, scale);
        // Close moves up to 20 units either way; below 100 units it is put back between 100 and
        // 110 units.
        double close = price + (random.unit() - 0.5) * 40 * unit;
        if (close < 100 * unit) {
            close = 100 * unit + random.unit() * 10 * unit;
        }
        const double closeRounded = roundTo(close, scale);
        rates.open = open;
        rates.close = closeRounded;
        // High lies up to 10 units over the larger of open and close, low up to 10 under the
        // smaller, so an intact bar has low <= open, close <= high.
        rates.high = roundTo(std::max(open, closeRounded) + random.unit() * 10 * unit, scale);
        rates.low = roundTo(std::min(open, closeRounded) - random.unit() * 10 * unit, scale);
        // Volume runs from 1 to 255 and spread from 0 to 19, so both fit the single bytes of the
        // body.
        rates.volume = 1 + random.below(255);
        rates.spread = random.below(20);
        // The unrounded close is carried on, and the next open is its rounding, so each open
        // equals the previous bar's close.
        price = close;

        const auto found = broken.find(i);
        if (found != broken.end()) {
            Corruption kind = found->second;
            // The first record has no record before it, so that kind becomes an unaligned time
            // instead.
            if (kind == Corruption::timeNotAfterPrevious && i == 0) {
                kind = Corruption::unalignedTime;
            }
            switch (kind) {
            case Corruption::unalignedTime:
                rates.time += 7;
                break;
            case Corruption::highBelowLow: {
                const double high = rates.high;
                const double low = rates.low;
                rates.high = low;
                // If high and low were equal, low is put one unit above, so high < low holds after
                // the swap: 1.1 and 1.1 become high 1.1, low 1.10001.
                rates.low = high > low ? high : low + unit;
                break;
            }
            case Corruption::timeNotAfterPrevious:
                rates.time = previousTime;
                break;
            }
        }
        // The time as written, corruption included, so the next record's timeNotAfterPrevious
        // copies what the file holds.
        previousTime = rates.time;

        bytes.insert(bytes.end(), separator.begin(), separator.end());
        // The offset just after the separator, where the body starts.
        history.positions.push_back(bytes.size());
        const std::vector<uint8_t> b = body(rates);
        bytes.insert(bytes.end(), b.begin(), b.end());
        history.corrupt.push_back(found != broken.end());

        // Junk goes after a body that is not the last, and only when its number is a multiple of
        // junkEvery (0 counts as 1): junkEvery 3 puts 1 to junkBetween bytes after the 3rd, 6th,
        // 9th body.
        if (options.junkBetween != 0 && i + 1 < options.count &&
            (i + 1) % std::max<uint32_t>(options.junkEvery, 1) == 0) {
            const uint32_t length = 1 + random.below(options.junkBetween);
            for (uint32_t k = 0; k < length; ++k) {
                bytes.push_back(junkByte(random, separator));
            }
        }
    }

    if (noSeparator) {
        // The precision lies inside the bar area; it is written over whatever bar covers it.
        if (bytes.size() < headerSize) {
            bytes.resize(headerSize, filler);
        }
        // The precision overwrites part of a body: (15237 - 15144) / 38 puts it in the third bar,
        // bytes 17 to 20 of its body. A file shorter than the header is padded with the filler
        // first.
        putU32(bytes, precisionOffset, options.precision);
    }
    // A cut longer than the file leaves it empty.
    bytes.resize(bytes.size() - std::min<std::size_t>(options.cutTail, bytes.size()));

    // The bars as the final bytes hold them.
    std::size_t whole = 0;
    // Positions rise, so counting stops at the first body that the cut left incomplete; positions,
    // corrupt and bars then keep only the whole records.
    while (whole < history.positions.size() && history.positions[whole] + bodySize <= bytes.size()) {
        ++whole;
    }
    history.positions.resize(whole);
    history.corrupt.resize(whole);
    history.bars.reserve(whole);
    for (const uint64_t position : history.positions) {
        // Decoded from the final bytes, so a bar overwritten by the precision shows the bytes as
        // they stand.
        history.bars.push_back(decode(bytes.data() + position));
    }
    return history;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failure to open, write or flush throws alike.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Only a file that cannot be opened throws; the rest is read whole.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

History write(const Options& options, const std::string& path)
{
    History history = build(options);
    writeFile(path, history.bytes);
    return history;
}

uint32_t parseTime(const std::string& text)
{
    // Fixed layout: YYYY-MM-DD, then optionally T or blank, HH:MM and optionally :SS.
    const auto number = [&](std::size_t at, std::size_t width) -> unsigned {
        // Every field has a fixed place and width, so "2023-01-01T10" fails here, as its minutes
        // would lie past the end.
        if (at + width > text.size()) {
            throw std::invalid_argument("not a date: " + text);
        }
        unsigned value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                throw std::invalid_argument("not a date: " + text);
            }
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    const auto expect = [&](std::size_t at, char c) {
        if (at >= text.size() || text[at] != c) {
            throw std::invalid_argument("not a date: " + text);
        }
    };
    const int year = static_cast<int>(number(0, 4));
    expect(4, '-');
    const unsigned month = number(5, 2);
    expect(7, '-');
    const unsigned day = number(8, 2);
    unsigned hour = 0, minute = 0, second = 0;
    // Ten characters are a date alone at midnight; sixteen add hours and minutes, nineteen
    // seconds, and anything longer is refused.
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != ' ') {
            throw std::invalid_argument("not a date: " + text);
        }
        hour = number(11, 2);
        expect(13, ':');
        minute = number(14, 2);
        if (text.size() > 16) {
            expect(16, ':');
            second = number(17, 2);
            if (text.size() > 19) {
                throw std::invalid_argument("not a date: " + text);
            }
        }
    }
    // Day is only checked against 1 to 31 here.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        throw std::invalid_argument("not a date: " + text);
    }
    const int64_t seconds = qtb::core::secondsFromUtc(year, month, day, hour, minute, second);
    // A negative count, as for years before 1970, or one past the uint32 range is refused instead
    // of being wrapped.
    if (seconds < 0 || seconds > 0xFFFFFFFFll) {
        throw std::invalid_argument("date outside 1970-2106: " + text);
    }
    return static_cast<uint32_t>(seconds);
}

} // namespace mkhistory
