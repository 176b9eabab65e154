// The program's text table: every caption, label, column name, list entry and message by id.
//
// The table is laid out as a Windows string table: blocks of 16 ids, block id = id / 16 + 1
// (modulo 65536), each entry a count and that many UTF-16 units; an id without a text has the
// count 0. It holds one language, 1033 (English, United States); the neutral language 0 finds it.
#ifndef EXPLORER_TEXTS_H
#define EXPLORER_TEXTS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace explorer {

// The ids of the table's texts. The numbers are those of the table's resource and never change;
// code names a text by its id here, and texts.cpp gives each id its text.
enum class TextId : uint32_t {
    // Captions, labels, column names and messages of the windows.
    historyFileGroup = 1000,
    openButton = 1001,
    closeButton = 1002,
    symbolLine = 1003,
    fileSizeLine = 1004,
    none = 1005,
    ratesGroup = 1006,
    historyFileType = 1007,
    reloadButton = 1008,
    exportButton = 1009,
    filterCaption = 1010,
    filterByRangeCheck = 1011,
    rangeStartLabel = 1012,
    rangeCountLabel = 1013,
    filterByDateCheck = 1014,
    startDateLabel = 1015,
    endDateLabel = 1016,
    clearHistoryCaption = 1017,
    clearHistoryQuestion = 1018,
    acceptButton = 1019,
    cancelButton = 1020,
    timeColumn = 1021,
    openColumn = 1022,
    highColumn = 1023,
    lowColumn = 1024,
    closeColumn = 1025,
    volumeColumn = 1026,
    spreadColumn = 1027,
    csvFileType = 1028,
    successCaption = 1029,
    exportedRatesMessage = 1030,
    timeframeGroup = 1031,
    periodLabel = 1032,
    customPeriodLabel = 1033,
    exitButton = 1034,
    about = 1035,
    bytesUnit = 1036,
    periodLine = 1037,
    minutesUnit = 1038,
    minuteUnit = 1039,
    ratesLoadedLine = 1040,
    experimentalPeriodNote = 1041,
    overrideParsingOptionsCheck = 1042,
    separatorLabel = 1043,
    customSeparatorLabel = 1044,
    editorCaption = 1045,
    editButton = 1046,
    warningCaption = 1047,
    timeChangedWarning = 1048,
    confirmEditCaption = 1049,
    confirmEditQuestion = 1050,
    fastParseCheck = 1051,
    haltOnCorruptCheck = 1052,
    ignoreCorruptCheck = 1053,
    validateDataCheck = 1054,

    // Period names of the filter dialog's period list.
    customPeriod = 2000,
    period1Minute = 2001,
    period2Minutes = 2002,
    period3Minutes = 2003,
    period4Minutes = 2004,
    period5Minutes = 2005,
    period6Minutes = 2006,
    period10Minutes = 2007,
    period12Minutes = 2008,
    period15Minutes = 2009,
    period20Minutes = 2010,
    period30Minutes = 2011,
    period1Hour = 2012,
    period2Hours = 2013,
    period3Hours = 2014,
    period4Hours = 2015,
    period6Hours = 2016,
    period8Hours = 2017,
    period12Hours = 2018,
    period1Day = 2019,
    period1Week = 2020,
    period1Month = 2021,
    period1Trimester = 2022,
    period1Semester = 2023,
    period1Year = 2024,

    // Bar-separator kinds of the filter dialog's separator list.
    noSeparator = 2100,
    standardSeparator = 2101,
    customSeparator = 2102,

    // Error and warning texts.
    libraryErrorCaption = 5000,
    errorCaption = 5001,
    unknownError = 5002,
    invalidDateRangeCaption = 5003,
    startAfterEndMessage = 5004,
    invalidCsvParameters = 5005,
    fileMissing = 5006,
    fileInaccessible = 5007,
    fileNotReadable = 5008,
    fileNotWritable = 5009,
    fileNotSeekable = 5010,
    writeError = 5011,
    ratesInaccessible = 5012,
    invalidParsingOptionCaption = 5013,
    emptyCustomSeparator = 5014,
    parsingOptionsRefused = 5015,
    precisionUnavailable = 5016,
    timeNotAfterPrevious = 5017,
    yearNotPrevious = 5018,
    invalidOpen = 5019,
    invalidHigh = 5020,
    invalidLow = 5021,
    invalidClose = 5022,
    invalidVolume = 5023,
    invalidSpread = 5024,
    lowAboveHigh = 5025,
    updateFailed = 5026,
    historyFileReplaced = 5027,
    historyChanged = 5028,
};

// The block of the table with the given block id in the given language: its UTF-16 units, or an
// empty span when there is no such block (or the language is neither 0 nor 1033).
std::span<const char16_t> findStringBlock(uint16_t blockId, uint16_t languageId);

// The text of id (language 0), UTF-8; the empty text when the id has none.
std::string getString(TextId id);

// text with the first placeholder ("%s", "%d") replaced by argument; text as it is without one.
std::string withArgument(std::string text, std::string_view placeholder, std::string_view argument);

// The text of id with its "%s" replaced by argument: the symbol line with the symbol, say.
inline std::string getString(TextId id, std::string_view argument)
{
    return withArgument(getString(id), "%s", argument);
}

// The text a form's layout gives a control before its constructor looks the text up: the id
// between two percent signs, such as "%1000%".
std::string placeholder(TextId id);

} // namespace explorer

#endif
