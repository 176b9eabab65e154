/*
 * Holds every program text as an id-text pair and serves them the way a Windows string table
 * would. On the first lookup, blocks() sorts the pairs into blocks of 16 slots and packs each
 * block into one UTF-16 string of count-prefixed texts, which is then kept for the life of the
 * process. findStringBlock hands out those packed blocks by block id, and getString walks a block
 * to the id's slot and converts that text to UTF-8. withArgument and placeholder are string
 * helpers that fill in a text and mark a control's text.
 */
#include "texts.h"

#include <map>
#include <vector>

namespace explorer {

namespace {

// One id and its text; text points at a zero-terminated UTF-16 literal with static lifetime, so
// the views built from it stay valid.
struct Entry {
    TextId id;
    const char16_t* text;
};

// Order here does not matter because blocks() places each text by its id; an id listed twice keeps
// the text listed last.
constexpr Entry entries[] = {
    {TextId::historyFileGroup, u"History File"},
    {TextId::openButton, u"Open"},
    {TextId::closeButton, u"Close"},
    {TextId::symbolLine, u"Symbol: %s."},
    {TextId::fileSizeLine, u"File Size: %s."},
    {TextId::none, u"None"},
    {TextId::ratesGroup, u"Rates"},
    {TextId::historyFileType, u"QTB History File"},
    {TextId::reloadButton, u"Reload"},
    {TextId::exportButton, u"Export"},
    {TextId::filterCaption, u"Filter Rates"},
    {TextId::filterByRangeCheck, u"Filter by range"},
    {TextId::rangeStartLabel, u"Start"},
    {TextId::rangeCountLabel, u"Count"},
    {TextId::filterByDateCheck, u"Filter by date"},
    {TextId::startDateLabel, u"Start date"},
    {TextId::endDateLabel, u"End date"},
    {TextId::clearHistoryCaption, u"Clear history?"},
    {TextId::clearHistoryQuestion, u"Are you really sure you want to clear the previously loaded history?"},
    {TextId::acceptButton, u"Accept"},
    {TextId::cancelButton, u"Cancel"},
    {TextId::timeColumn, u"Time"},
    {TextId::openColumn, u"Open"},
    {TextId::highColumn, u"High"},
    {TextId::lowColumn, u"Low"},
    {TextId::closeColumn, u"Close"},
    {TextId::volumeColumn, u"Volume"},
    {TextId::spreadColumn, u"Spread"},
    {TextId::csvFileType, u"Comma-Separated Values"},
    {TextId::successCaption, u"Success"},
    {TextId::exportedRatesMessage, u"Exported rates: %d."},
    {TextId::timeframeGroup, u"Timeframe"},
    {TextId::periodLabel, u"Period"},
    {TextId::customPeriodLabel, u"Custom period"},
    {TextId::exitButton, u"Exit"},
    {TextId::about, u"About"},
    {TextId::bytesUnit, u"bytes"},
    {TextId::periodLine, u"Period: %s."},
    {TextId::minutesUnit, u"Minutes"},
    {TextId::minuteUnit, u"Minute"},
    {TextId::ratesLoadedLine, u"Rates Loaded: %s."},
    {TextId::experimentalPeriodNote, u"Values other than 1 minute are experimental for the time being."},
    {TextId::overrideParsingOptionsCheck, u"Override parsing options"},
    {TextId::separatorLabel, u"Separator"},
    {TextId::customSeparatorLabel, u"Custom separator (HEX)"},
    {TextId::editorCaption, u"Rates Editor"},
    {TextId::editButton, u"Edit"},
    {TextId::warningCaption, u"Warning"},
    {TextId::timeChangedWarning,
     u"The date and/or time has been modified. This will corrupt the file if there are forward ticks with "
     u"lesser dates.\nYou can either cancel the operation and revert this tick's date and/or time back to "
     u"its original value or you can continue the operation and fix forward dates to greater dates and "
     u"times."},
    {TextId::confirmEditCaption, u"Critical and dangerous decision"},
    {TextId::confirmEditQuestion,
     u"Are you really sure you want to modify the history file?\nIt is very easy to corrupt it if you do not "
     u"know what you are doing.\nRemember to make a BACKUP of your files first!"},
    {TextId::fastParseCheck, u"FastParse (Experimental)"},
    {TextId::haltOnCorruptCheck, u"Halt on corrupted rates"},
    {TextId::ignoreCorruptCheck, u"Ignore corrupted rates"},
    {TextId::validateDataCheck, u"Validate data integrity"},
    {TextId::customPeriod, u"Custom"},
    {TextId::period1Minute, u"1 Minute"},
    {TextId::period2Minutes, u"2 Minutes"},
    {TextId::period3Minutes, u"3 Minutes"},
    {TextId::period4Minutes, u"4 Minutes"},
    {TextId::period5Minutes, u"5 Minutes"},
    {TextId::period6Minutes, u"6 Minutes"},
    {TextId::period10Minutes, u"10 Minutes"},
    {TextId::period12Minutes, u"12 Minutes"},
    {TextId::period15Minutes, u"15 Minutes"},
    {TextId::period20Minutes, u"20 Minutes"},
    {TextId::period30Minutes, u"30 Minutes"},
    {TextId::period1Hour, u"1 Hour"},
    {TextId::period2Hours, u"2 Hours"},
    {TextId::period3Hours, u"3 Hours"},
    {TextId::period4Hours, u"4 Hours"},
    {TextId::period6Hours, u"6 Hours"},
    {TextId::period8Hours, u"8 Hours"},
    {TextId::period12Hours, u"12 Hours"},
    {TextId::period1Day, u"1 Day"},
    {TextId::period1Week, u"1 Week"},
    {TextId::period1Month, u"1 Month"},
    {TextId::period1Trimester, u"1 Trimester"},
    {TextId::period1Semester, u"1 Semester"},
    {TextId::period1Year, u"1 Year"},
    {TextId::noSeparator, u"None"},
    {TextId::standardSeparator, u"Standard"},
    {TextId::customSeparator, u"Custom"},
    {TextId::libraryErrorCaption, u"QTB Error"},
    {TextId::errorCaption, u"Error"},
    {TextId::unknownError, u"Unknown error."},
    {TextId::invalidDateRangeCaption, u"Invalid date range"},
    {TextId::startAfterEndMessage, u"The start date must be less or equal to the end date."},
    {TextId::invalidCsvParameters,
     u"Invalid CSV parameters.\nSeparator has at least one character in common with decimal mark.\nPlease "
     u"change your parameters at the regional settings in the control panel."},
    {TextId::fileMissing, u"The specified file does not exists."},
    {TextId::fileInaccessible, u"Couldn't access the specified file."},
    {TextId::fileNotReadable, u"The specified file is not readable."},
    {TextId::fileNotWritable, u"The specified file is not writeable."},
    {TextId::fileNotSeekable, u"The specified file is not seekable."},
    {TextId::writeError, u"Write error."},
    {TextId::ratesInaccessible,
     u"Couldn't access one of the rates.\nThe operation will now halt for the integrity of the history."},
    {TextId::invalidParsingOptionCaption, u"Invalid parsing option"},
    {TextId::emptyCustomSeparator, u"The custom parsing separator can not be empty."},
    {TextId::parsingOptionsRefused,
     u"Could not apply the specified parsing options. Make sure all the settings are valid."},
    {TextId::precisionUnavailable, u"Could not get symbol precision. Prices will be displayed and exported "
                                   u"using the default system format."},
    {TextId::timeNotAfterPrevious, u"Invalid date. The date and time can not be less or equal than the date "
                                   u"and time of the previous tick."},
    {TextId::yearNotPrevious, u"Invalid date. The year must be equal than the year of the previous tick."},
    {TextId::invalidOpen, u"Invalid open price format or value."},
    {TextId::invalidHigh, u"Invalid high price format or value."},
    {TextId::invalidLow, u"Invalid low price format or value."},
    {TextId::invalidClose, u"Invalid close price format or value."},
    {TextId::invalidVolume, u"Invalid volume format or value."},
    {TextId::invalidSpread, u"Invalid spread format or value."},
    {TextId::lowAboveHigh, u"The low price can not be greater than the high price."},
    {TextId::updateFailed, u"Something wrong happened while trying to update history data.\nTry reloading "
                           u"history to check if changes were applied."},
    {TextId::historyFileReplaced, u"The history file has been replaced or removed since it was opened.\n"
                                  u"Nothing was read or written. Close it and open it again."},
    {TextId::historyChanged, u"The history file has changed since the history was loaded.\nNothing was "
                             u"written. Reload history and try again."},
};

// The one language besides the neutral 0 that findStringBlock answers; it refuses any other
// language id.
constexpr uint16_t englishUnitedStates = 1033;

// The table's blocks, built once from the entries above.
const std::map<uint16_t, std::u16string>& blocks()
{
    // Built by the lambda on the first call only; C++ makes the initialisation of a function-local
    // static thread-safe, and later calls return the same map.
    static const std::map<uint16_t, std::u16string> table = [] {
        std::map<uint16_t, std::vector<std::u16string_view>> texts;
        for (const Entry& entry : entries) {
            const auto id = static_cast<uint32_t>(entry.id);
            // Example: id 1000 falls in block 1000 / 16 + 1 = 63 at slot 1000 % 16 = 8, so block
            // 63 holds ids 992 to 1007.
            auto& block = texts[static_cast<uint16_t>(id / 16 + 1)];
            // Grows a new block to 16 empty views and leaves a filled one unchanged, so every
            // block has exactly 16 slots and an id without a text keeps an empty view.
            block.resize(16);
            block[id % 16] = entry.text;
        }
        std::map<uint16_t, std::u16string> built;
        // std::map visits the blocks in ascending block id. Each slot is written as one unit
        // holding its length, then its units, so an empty slot is the single unit 0; block 63 thus
        // starts with eight zero units for ids 992 to 999.
        for (const auto& [blockId, block] : texts) {
            std::u16string& units = built[blockId];
            for (std::u16string_view text : block) {
                units.push_back(static_cast<char16_t>(text.size()));
                units.append(text);
            }
        }
        return built;
    }();
    return table;
}

// Writes one code point as UTF-8 in 1 to 4 bytes, chosen by range; 0x10000, for example, gives
// 0xF0 0x90 0x80 0x80.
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
    // Each unit yields at least one byte, so the input size is a lower bound for the output.
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // A pair needs a high surrogate followed by a low one; a high surrogate at the end, or one
        // followed by anything else, falls to the U+FFFD branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            // Skips the low surrogate already consumed.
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

// The span views a string inside the cached map, which is never changed after it is built, so the
// span stays valid for the life of the process.
std::span<const char16_t> findStringBlock(uint16_t blockId, uint16_t languageId)
{
    if (languageId != 0 && languageId != englishUnitedStates)
        return {};
    const auto& table = blocks();
    const auto found = table.find(blockId);
    // A block id with no entries in it, such as 1 (ids 0 to 15), is not in the map.
    if (found == table.end())
        return {};
    return found->second;
}

// Finds the id's block in the neutral language and steps over count-prefixed slots until it
// reaches slot id % 16.
std::string getString(TextId textId)
{
    const auto id = static_cast<uint32_t>(textId);
    const std::span<const char16_t> block = findStringBlock(static_cast<uint16_t>(id / 16 + 1), 0);
    size_t position = 0;
    for (uint32_t entry = 0; position < block.size(); ++entry) {
        // Reads the slot's length unit and moves position to the slot's first text unit.
        const size_t count = block[position++];
        // position is at most block.size() here, so the subtraction cannot wrap; a count that runs
        // past the block's end ends the search with the empty text.
        if (count > block.size() - position)
            return {};
        // Example: symbolLine, 1003, is slot 11 of block 63, so slots 0 to 10 are skipped first; a
        // slot with count 0 gives the empty text.
        if (entry == id % 16)
            return toUtf8(block.subspan(position, count));
        position += count;
    }
    // Reached for a missing block (an empty span) or for a block with fewer slots than the id's.
    return {};
}

// Replaces only the first match: "Symbol: %s." with argument "X" gives "Symbol: X.". An empty
// placeholder is found at 0, so argument is put in front of the text.
std::string withArgument(std::string text, std::string_view placeholder, std::string_view argument)
{
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), argument);
    return text;
}

// Example: customPeriod, 2000, gives "%2000%".
std::string placeholder(TextId id)
{
    std::string text = "%";
    text += std::to_string(static_cast<uint32_t>(id));
    text += '%';
    return text;
}

} // namespace explorer
