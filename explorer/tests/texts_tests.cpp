// The program's text table: lookups by id, the block layout, languages.
#include "texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

using namespace explorer;

TEST(text_table, every_id_of_the_four_ranges_has_a_text_and_no_other_id_has_one)
{
    // The four id ranges that must have texts. Every id from 0 to 5999 is checked against them, so
    // a text added or removed outside these ranges fails the test.
    const struct {
        uint32_t first, last;
    } ranges[] = {{1000, 1054}, {2000, 2024}, {2100, 2102}, {5000, 5028}};
    auto inRange = [&](uint32_t id) {
        for (const auto& range : ranges)
            if (id >= range.first && id <= range.last)
                return true;
        return false;
    };
    for (uint32_t id = 0; id < 6000; ++id)
        EXPECT_EQ(getString(TextId{id}).empty(), !inRange(id)) << id;
    // The low 16 bits of this id equal 1000, which has a text, so an empty result shows that the
    // lookup does not wrap the id.
    EXPECT_EQ(getString(TextId{65536 + 1000}), "") << "ids beyond 16 bits find no block of their own";
}

// The names stand for the table's fixed numbers.
TEST(text_table, texts_are_exact)
{
    // Each case pins the enum's number as well as its text, so renumbering an id fails here even
    // when its text is unchanged.
    const struct {
        TextId id;
        uint32_t number;
        const char* text;
    } cases[] = {
        {TextId::historyFileGroup, 1000, "History File"},
        {TextId::symbolLine, 1003, "Symbol: %s."},
        {TextId::historyFileType, 1007, "QTB History File"},
        {TextId::clearHistoryQuestion, 1018,
         "Are you really sure you want to clear the previously loaded history?"},
        {TextId::exportedRatesMessage, 1030, "Exported rates: %d."},
        {TextId::experimentalPeriodNote, 1041,
         "Values other than 1 minute are experimental for the time being."},
        {TextId::timeChangedWarning, 1048,
         "The date and/or time has been modified. This will corrupt the file if there are forward ticks "
         "with lesser dates.\nYou can either cancel the operation and revert this tick's date and/or time "
         "back to its original value or you can continue the operation and fix forward dates to greater "
         "dates and times."},
        {TextId::confirmEditQuestion, 1050,
         "Are you really sure you want to modify the history file?\nIt is very easy to corrupt it if you "
         "do not know what you are doing.\nRemember to make a BACKUP of your files first!"},
        {TextId::validateDataCheck, 1054, "Validate data integrity"},
        {TextId::customPeriod, 2000, "Custom"},
        {TextId::period1Day, 2019, "1 Day"},
        {TextId::period1Year, 2024, "1 Year"},
        {TextId::noSeparator, 2100, "None"},
        {TextId::standardSeparator, 2101, "Standard"},
        {TextId::customSeparator, 2102, "Custom"},
        {TextId::libraryErrorCaption, 5000, "QTB Error"},
        {TextId::invalidCsvParameters, 5005,
         "Invalid CSV parameters.\nSeparator has at least one character in common with decimal mark.\n"
         "Please change your parameters at the regional settings in the control panel."},
        {TextId::fileMissing, 5006, "The specified file does not exists."},
        {TextId::writeError, 5011, "Write error."},
        {TextId::ratesInaccessible, 5012,
         "Couldn't access one of the rates.\nThe operation will now halt for the integrity of the history."},
        {TextId::updateFailed, 5026,
         "Something wrong happened while trying to update history data.\nTry reloading history to check "
         "if changes were applied."},
        {TextId::historyFileReplaced, 5027,
         "The history file has been replaced or removed since it was opened.\nNothing was read or "
         "written. Close it and open it again."},
        {TextId::historyChanged, 5028,
         "The history file has changed since the history was loaded.\nNothing was written. Reload "
         "history and try again."},
    };
    for (const auto& c : cases) {
        // The cast checks that the named id still has its fixed number.
        EXPECT_EQ(static_cast<uint32_t>(c.id), c.number);
        EXPECT_EQ(getString(c.id), c.text) << c.number;
    }
}

TEST(text_table, equal_texts_stay_separate_entries)
{
    // Each pair shares its text but keeps two ids, so changing one text later must not change the
    // other.
    EXPECT_EQ(getString(TextId::openButton), getString(TextId::openColumn));
    EXPECT_EQ(getString(TextId::closeButton), getString(TextId::closeColumn));
    EXPECT_EQ(getString(TextId::none), getString(TextId::noSeparator));
    EXPECT_EQ(getString(TextId::customPeriod), getString(TextId::customSeparator));
}

TEST(text_table, blocks_are_laid_out_as_a_windows_string_table)
{
    std::set<uint16_t> present;
    // Every 16-bit block id is probed with language 0, and the ids of the blocks that hold entries
    // are collected.
    for (uint32_t blockId = 0; blockId < 65536; ++blockId)
        if (!findStringBlock(static_cast<uint16_t>(blockId), 0).empty())
            present.insert(static_cast<uint16_t>(blockId));
    // A block id is id / 16 + 1. For example, 1000 / 16 = 62, plus 1 gives 63, and 5000 / 16 =
    // 312, plus 1 gives 313. The ten blocks cover the four id ranges.
    EXPECT_EQ(present, (std::set<uint16_t>{63, 64, 65, 66, 126, 127, 132, 313, 314, 315}));

    // Block 63 holds ids 992-1007: eight empty entries, then "History File" (id 1000).
    const auto block = findStringBlock(63, 0);
    // Block 63 starts at id 62 * 16 = 992, so id 1000 is its ninth entry. Each entry is a length
    // unit followed by that many UTF-16 units, and an empty entry is a bare 0.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], 0) << i;
    // 12 is the length of "History File", so its units run from 9 to 20 and the next entry's
    // length sits at 21.
    ASSERT_EQ(block[8], 12);
    EXPECT_EQ(std::u16string(block.begin() + 9, block.begin() + 21), u"History File");
    EXPECT_EQ(block[21], 4); // 1001 "Open"
}

TEST(text_table, languages_0_and_1033_find_the_table_others_nothing)
{
    // Only languages 0 and 1033 find the table; any other language gives an empty block.
    EXPECT_FALSE(findStringBlock(63, 0).empty());
    EXPECT_FALSE(findStringBlock(63, 1033).empty());
    EXPECT_TRUE(findStringBlock(63, 1031).empty());
    EXPECT_TRUE(findStringBlock(63, 2057).empty());
}

TEST(text_table, argument_replaces_the_first_placeholder_only)
{
    // The single-argument getString fills the text's placeholder in the same way as withArgument.
    EXPECT_EQ(getString(TextId::symbolLine, "EURUSD"), "Symbol: EURUSD.");
    EXPECT_EQ(getString(TextId::fileSizeLine, "1234 bytes"), "File Size: 1234 bytes.");
    EXPECT_EQ(withArgument(getString(TextId::exportedRatesMessage), "%d", "125"), "Exported rates: 125.");
    // Only the first placeholder is replaced, and the inserted text is not searched again, so its
    // "%s%s" stays literal and the second "%s" of the pattern remains.
    EXPECT_EQ(withArgument("a %s b %s", "%s", "%s%s"), "a %s%s b %s");
    // A text without the placeholder comes back unchanged.
    EXPECT_EQ(withArgument("none", "%s", "x"), "none");
}
