// The exported CSV functions: a range of the history cache, a parse of an open file, and a whole
// history file by its path without a handle.
#include "api_frame.h"
#include "csv.h"

namespace qtb::api {
namespace {

// What the three exports share once their own checks and the separators have passed: creates or
// empties csvPath (QTB_ERROR_FILE_ACCESS when it is the history file itself), takes the precision,
// writes the header, lets walk hand every bar to the line writer, and writes out the gathered
// lines. Returns what walk returns, the number of bars; a failure anywhere leaves the file holding
// the header and every line gathered before it.
template <class Walk>
uint32_t writeCsv(const char16_t* csvPath, const CsvSeparators& separators, uint16_t languageId,
                  const QTBFile& file, Walk&& walk)
{
    CsvOutput output(toUtf8(csvPath), &file.stream());
    const uint32_t precision = file.precision();
    writeCsvHeader(output, separators.separator, languageId);
    const auto writeBar = [&](const QTBRates& bar) {
        writeCsvLine(output, bar, separators.separator, separators.decimalMark, precision);
    };
    const uint32_t count = walk(writeBar);
    output.flush();
    return count;
}

// Parses bars from the file's cursor and writes each as the parser delivers it.
template <class WriteBar>
uint32_t parseInto(QTBFile& file, const WriteBar& writeBar, uint32_t period, uint32_t skip, uint32_t maxCount)
{
    const auto sink = [&](const QTBRates& bar, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t,
                          bool&) { writeBar(bar); };
    return file.parse(sink, period, skip, maxCount);
}

} // namespace
} // namespace qtb::api

using namespace qtb;
using namespace qtb::api;

extern "C" {

QTB_API uint32_t QTB_CALL QTBExportHistoryCSV(uint32_t handle, const QTBChar* csvPath,
                                              const QTBChar* csvSeparator, const QTBChar* decimalMark,
                                              uint16_t languageId, uint32_t start, uint32_t count,
                                              uint32_t* exported)
{
    if (!exported)
        return QTB_ERROR_UNKNOWN;
    *exported = 0;
    return withFile(handle, [&](QTBFile& file) {
        if (!file.isLoaded())
            throw QTBError(QTB_ERROR_HISTORY_NOT_LOADED);
        if (file.historyLength() == 0)
            throw QTBError(QTB_ERROR_HISTORY_EMPTY);
        if (start >= file.historyLength())
            throw QTBError(QTB_ERROR_INVALID_INDEX);
        const CsvSeparators separators = resolveCsvSeparators(csvSeparator, decimalMark);
        *exported = writeCsv(csvPath, separators, languageId, file, [&](const auto& writeBar) {
            return file.forEachCachedRate(writeBar, start, count);
        });
    });
}

QTB_API uint32_t QTB_CALL QTBExportCSV(uint32_t handle, const QTBChar* csvPath, const QTBChar* csvSeparator,
                                       const QTBChar* decimalMark, uint16_t languageId, uint32_t period,
                                       uint32_t skip, uint32_t maxCount, uint32_t* exported)
{
    if (!exported)
        return QTB_ERROR_UNKNOWN;
    *exported = 0;
    return withFile(handle, [&](QTBFile& file) {
        if (period == 0)
            throw QTBError(QTB_ERROR_INVALID_PERIOD);
        const CsvSeparators separators = resolveCsvSeparators(csvSeparator, decimalMark);
        *exported = writeCsv(csvPath, separators, languageId, file, [&](const auto& writeBar) {
            return parseInto(file, writeBar, period, skip, maxCount);
        });
    });
}

QTB_API uint32_t QTB_CALL QTB2CSV(const QTBChar* path, const QTBChar* csvPath, const QTBChar* csvSeparator,
                                  const QTBChar* decimalMark, uint16_t languageId, uint32_t period,
                                  uint32_t skip, uint32_t maxCount, uint32_t* exported)
{
    if (!exported)
        return QTB_ERROR_UNKNOWN;
    *exported = 0;
    // No lock: the file object is this call's own and no other call can reach it.
    return guarded([&] {
        if (period == 0)
            throw QTBError(QTB_ERROR_INVALID_PERIOD);
        const CsvSeparators separators = resolveCsvSeparators(csvSeparator, decimalMark);
        QTBFile file(toUtf8(path));
        *exported = writeCsv(csvPath, separators, languageId, file, [&](const auto& writeBar) {
            return parseInto(file, writeBar, period, skip, maxCount);
        });
    });
}

} // extern "C"
