// mkhistory.h - writes history files: a header with symbol and precision, then one-minute bars
// of a plausible random walk, with the separator kind, junk, corrupt records and a cut tail that
// tests and benchmarks need. The same seed gives the same bytes.
#ifndef QTB_TOOLS_MKHISTORY_H
#define QTB_TOOLS_MKHISTORY_H

#include "qtb.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mkhistory {

// File layout constants of a history file.
constexpr uint32_t version = 501;
constexpr std::size_t markerOffset = 132;
constexpr std::size_t symbolOffset = 164;
constexpr std::size_t barAreaOffset = 15144;
constexpr std::size_t precisionOffset = 15237;
constexpr std::size_t headerSize = precisionOffset + 4; // 15241
constexpr std::size_t bodySize = 38;
constexpr uint8_t standardSeparator[4] = {0x84, 0x88, 0x18, 0x01};

enum class SeparatorKind { none, standard, custom };

// How a corrupt record is broken.
enum class Corruption {
    unalignedTime,        // time not a multiple of 60 (7 seconds later)
    highBelowLow,         // high and low exchanged, so high < low
    timeNotAfterPrevious, // the time of the record before it
};

struct Options {
    std::string symbol = "EURUSD";
    uint32_t precision = 5;
    uint32_t count = 1000;           // one-minute bars
    uint32_t startTime = 1672531200; // 2023-01-01 00:00:00 UTC
    SeparatorKind separator = SeparatorKind::standard;
    std::vector<uint8_t> customSeparator; // 1 to 8 bytes, with SeparatorKind::custom
    uint32_t junkBefore = 0;              // junk bytes between the header and the first separator
    uint32_t junkBetween = 0;             // at most this many junk bytes after each body (0: none)
    uint32_t junkEvery = 1;               // junk after every junkEvery-th body only
    std::vector<std::pair<uint32_t, Corruption>> corrupt; // records broken on purpose
    uint32_t corruptCount = 0;                            // further records broken at random places and kinds
    uint32_t cutTail = 0;                                 // bytes removed from the end of the file
    uint64_t seed = 1;
};

struct History {
    std::vector<uint8_t> bytes;      // the whole file
    std::vector<QTBRates> bars;      // every record whose body lies whole in the file, in
                                     // file order (corrupt ones included), volume and spread
                                     // as the bytes hold them
    std::vector<uint64_t> positions; // file offset of each record's body (after its separator)
    std::vector<bool> corrupt;       // which of `bars` were broken on purpose
    std::vector<uint8_t> separator;  // the separator bytes used
};

// The separator bytes of a kind (customSeparator for custom).
std::vector<uint8_t> separatorBytes(const Options& options);

// The parsing options that find the bars of history: its separator, fastParse as given, every
// other flag off.
QTBParsingOptions parsingOptions(const History& history, bool fastParse = false);

// Builds the file in memory. Throws std::invalid_argument for impossible options (a custom
// separator of 0 or more than 8 bytes, a symbol that does not fit the header).
History build(const Options& options);

// Builds the file and writes it to path; throws std::runtime_error when it cannot be written.
History write(const Options& options, const std::string& path);

// ---- Pieces for hand-made fixtures -----------------------------------------------------------

// A header of headerSize bytes: version, "History" marker, symbol (UTF-8 in, UTF-16 in the
// file) and precision; every other byte `filler`.
std::vector<uint8_t> header(const std::string& symbol, uint32_t precision, uint8_t filler = 0);
// Appends the separator and the 38-byte body of rates (volume and spread as their low bytes).
void appendBar(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& separator, const QTBRates& rates);
// The 38-byte body of rates.
std::vector<uint8_t> body(const QTBRates& rates);
void putU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

// "2023-01-01", "2023-01-01T10:30" or "2023-01-01 10:30:00" (UTC) to seconds since 1970;
// throws std::invalid_argument when it is not such a date or lies outside the uint32 range.
uint32_t parseTime(const std::string& text);

} // namespace mkhistory

#endif
