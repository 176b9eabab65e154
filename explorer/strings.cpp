/*
 * Builds the program's text table from a list of id and text pairs, then reads texts back out of
 * it as UTF-8. blocks() sorts the entries into blocks of 16 slots, keyed by id / 16 + 1, and lays
 * out each block as a count followed by that many UTF-16 units; the map is built on first use and
 * kept for the rest of the run. findStringBlock hands out a view of one block for language 0 or
 * 1033. getString walks that view to the id's slot and converts its units through toUtf8 and
 * appendUtf8, and withArgument fills in a single placeholder.
 */
#include "strings.h"

#include <map>
#include <vector>

namespace {

struct Entry {
    // Only the entries' ids decide where a text lands: its block is id / 16 + 1 and its slot is id
    // % 16.
    uint16_t id;
    const char16_t* text;
};

// Ids 1000-1054: captions, labels, column names and messages of the windows; 2000-2024: period
// names; 2100-2102: bar-separator kinds; 5000-5026: error and warning texts.
constexpr Entry entries[] = {
    {1000, u"History File"},
    {1001, u"Open"},
    {1002, u"Close"},
    {1003, u"Symbol: %s."},
    {1004, u"File Size: %s."},
    {1005, u"None"},
    {1006, u"Rates"},
    {1007, u"MetaTrader History File"},
    {1008, u"Reload"},
    {1009, u"Export"},
    {1010, u"Filter Rates"},
    {1011, u"Filter by range"},
    {1012, u"Start"},
    {1013, u"Count"},
    {1014, u"Filter by date"},
    {1015, u"Start date"},
    {1016, u"End date"},
    {1017, u"Clear history?"},
    {1018, u"Are you really sure you want to clear the previously loaded history?"},
    {1019, u"Accept"},
    {1020, u"Cancel"},
    {1021, u"Time"},
    {1022, u"Open"},
    {1023, u"High"},
    {1024, u"Low"},
    {1025, u"Close"},
    {1026, u"Volume"},
    {1027, u"Spread"},
    {1028, u"Comma-Separated Values"},
    {1029, u"Success"},
    {1030, u"Exported rates: %d."},
    {1031, u"Timeframe"},
    {1032, u"Period"},
    {1033, u"Custom period"},
    {1034, u"Exit"},
    {1035, u"About"},
    {1036, u"bytes"},
    {1037, u"Period: %s."},
    {1038, u"Minutes"},
    {1039, u"Minute"},
    {1040, u"Rates Loaded: %s."},
    {1041, u"Values other than 1 minute are experimental for the time being."},
    {1042, u"Override parsing options"},
    {1043, u"Separator"},
    {1044, u"Custom separator (HEX)"},
    {1045, u"Rates Editor"},
    {1046, u"Edit"},
    {1047, u"Warning"},
    {1048, u"The date and/or time has been modified. This will corrupt the file if there are forward ticks with lesser dates.\nYou can either cancel the operation and revert this tick's date and/or time back to its original value or you can continue the operation and fix forward dates to greater dates and times."},
    {1049, u"Critical and dangerous decision"},
    {1050, u"Are you really sure you want to modify the history file?\nIt is very easy to corrupt it if you do not know what you are doing.\nRemember to make a BACKUP of your files first!"},
    {1051, u"FastParse (Experimental)"},
    {1052, u"Halt on corrupted rates"},
    {1053, u"Ignore corrupted rates"},
    {1054, u"Validate data integrity"},
    {2000, u"Custom"},
    {2001, u"1 Minute"},
    {2002, u"2 Minutes"},
    {2003, u"3 Minutes"},
    {2004, u"4 Minutes"},
    {2005, u"5 Minutes"},
    {2006, u"6 Minutes"},
    {2007, u"10 Minutes"},
    {2008, u"12 Minutes"},
    {2009, u"15 Minutes"},
    {2010, u"20 Minutes"},
    {2011, u"30 Minutes"},
    {2012, u"1 Hour"},
    {2013, u"2 Hours"},
    {2014, u"3 Hours"},
    {2015, u"4 Hours"},
    {2016, u"6 Hours"},
    {2017, u"8 Hours"},
    {2018, u"12 Hours"},
    {2019, u"1 Day"},
    {2020, u"1 Week"},
    {2021, u"1 Month"},
    {2022, u"1 Trimester"},
    {2023, u"1 Semester"},
    {2024, u"1 Year"},
    {2100, u"None"},
    {2101, u"Standard"},
    {2102, u"Custom"},
    {5000, u"QTB Error"},
    {5001, u"Error"},
    {5002, u"Unknown error."},
    {5003, u"Invalid date range"},
    {5004, u"The start date must be less or equal to the end date."},
    {5005, u"Invalid CSV parameters.\nSeparator has at least one character in common with decimal mark.\nPlease change your parameters at the regional settings in the control panel."},
    {5006, u"The specified file does not exists."},
    {5007, u"Couldn't access the specified file."},
    {5008, u"The specified file is not readable."},
    {5009, u"The specified file is not writeable."},
    {5010, u"The specified file is not seekable."},
    {5011, u"Write error."},
    {5012, u"Couldn't access one of the rates.\nThe operation will now halt for the integrity of the history."},
    {5013, u"Invalid parsing option"},
    {5014, u"The custom parsing separator can not be empty."},
    {5015, u"Could not apply the specified parsing options. Make sure all the settings are valid."},
    {5016, u"Could not get symbol precision. Prices will be displayed and exported using the default system format."},
    {5017, u"Invalid date. The date and time can not be less or equal than the date and time of the previous tick."},
    {5018, u"Invalid date. The year must be equal than the year of the previous tick."},
    {5019, u"Invalid open price format or value."},
    {5020, u"Invalid high price format or value."},
    {5021, u"Invalid low price format or value."},
    {5022, u"Invalid close price format or value."},
    {5023, u"Invalid volume format or value."},
    {5024, u"Invalid spread format or value."},
    {5025, u"The low price can not be greater than the high price."},
    {5026, u"Something wrong happened while trying to update history data.\nTry reloading history to check if changes were applied."},
};

// The one language id findStringBlock answers for besides the neutral 0.
constexpr uint16_t englishUnitedStates = 1033;

// The table's blocks, built once from the entries above.
const std::map<uint16_t, std::u16string>& blocks()
{
    // A function-local static, so the lambda runs once, on the first call, and every span handed
    // out later points into this same map.
    static const std::map<uint16_t, std::u16string> table = [] {
        std::map<uint16_t, std::vector<std::u16string_view>> texts;
        for (const Entry& entry : entries) {
            // Worked example: id 1003 gives 1003 / 16 = 62, so block 63, and 1003 % 16 = 11, so
            // slot 11. The cast keeps the block id modulo 65536.
            auto& block = texts[static_cast<uint16_t>(entry.id / 16 + 1)];
            // Every block gets all 16 slots. A slot no entry fills stays an empty view and is
            // later written as the count 0. Resizing an already full block changes nothing.
            block.resize(16);
            // If two entries share an id, the later one in the list wins.
            block[entry.id % 16] = entry.text;
        }
        std::map<uint16_t, std::u16string> built;
        for (const auto& [blockId, block] : texts) {
            std::u16string& units = built[blockId];
            for (std::u16string_view text : block) {
                // Each slot is stored as one unit holding the text's length, followed by the text
                // itself. getString relies on this layout to skip from one entry to the next.
                units.push_back(static_cast<char16_t>(text.size()));
                units.append(text);
            }
        }
        return built;
    }();
    return table;
}

// Writes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 =
// 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 to UTF-8; a surrogate pair becomes one code point, a lone surrogate U+FFFD.
std::string toUtf8(std::span<const char16_t> units)
{
    std::string out;
    // Each unit yields at least one byte, so the input length is a lower bound on the output size.
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // A pair is taken only when a high surrogate is directly followed by a low one inside the
        // span. A high surrogate in the last position falls through to the replacement branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // Worked example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
            // second unit is then skipped.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace

std::span<const char16_t> findStringBlock(uint16_t blockId, uint16_t languageId)
{
    // Any other language gets an empty span, so getString, which always passes 0, never hits this
    // branch.
    if (languageId != 0 && languageId != englishUnitedStates)
        return {};
    const auto& table = blocks();
    const auto found = table.find(blockId);
    if (found == table.end())
        return {};
    // The span views the static map's string, so it stays valid after this call returns.
    return found->second;
}

std::string getString(uint32_t id)
{
    // Block and slot come from the same id / 16 + 1 and id % 16 rule used to build the table. A
    // block that does not exist gives an empty span, so the loop never runs and the result is
    // empty.
    const std::span<const char16_t> block = findStringBlock(static_cast<uint16_t>(id / 16 + 1), 0);
    size_t position = 0;
    for (uint32_t entry = 0; position < block.size(); ++entry) {
        // Reads the count unit at the start of an entry and moves past it. Entries before the
        // wanted one are skipped by adding their count to position.
        const size_t count = block[position++];
        // A count that would run past the end of the block ends the search with the empty text
        // instead of reading out of bounds.
        if (count > block.size() - position)
            return {};
        // Worked example: for id 1003 this matches at entry 11, after skipping ten empty slots for
        // ids 992 to 999 and 1001 and 1002 with their texts. An id with no text matches a count of
        // 0 and returns "".
        if (entry == id % 16)
            return toUtf8(block.subspan(position, count));
        position += count;
    }
    return {};
}

std::string withArgument(std::string text, std::string_view placeholder, std::string_view argument)
{
    // Only the first occurrence is replaced. An empty placeholder is found at position 0, so the
    // argument is inserted at the front.
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), argument);
    return text;
}
