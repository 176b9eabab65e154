// csv.cpp - separator and decimal mark, the gathered CSV output over the file stream, header and
// bar lines.
#include "csv.h"

#include "platform/module.h"
#include "platform/userlocale.h"
#include "stringtable.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace qtb {

namespace {

// The argument's text, or the user's setting when the argument is null or empty; empty when
// neither gives a text.
std::string argumentOrSetting(const char16_t* argument, std::optional<std::string> (*setting)())
{
    std::string text = toUtf8(argument);
    if (text.empty()) {
        text = setting().value_or(std::string());
    }
    return text;
}

// Ids of the column names in the string table, in column order.
constexpr uint32_t firstColumnNameId = 1000;
constexpr uint32_t columnCount = 7;

} // namespace

CsvSeparators resolveCsvSeparators(const char16_t* csvSeparator, const char16_t* decimalMark)
{
    CsvSeparators result;
    result.separator = argumentOrSetting(csvSeparator, platform::userListSeparator);
    if (result.separator.empty()) {
        throw QTBError(QTB_ERROR_INVALID_SEPARATOR);
    }
    result.decimalMark = argumentOrSetting(decimalMark, platform::userDecimalMark);
    if (result.decimalMark.empty()) {
        throw QTBError(QTB_ERROR_INVALID_DECIMAL_MARK);
    }
    // Bytes, not characters: two different characters whose UTF-8 forms share a byte are
    // refused too.
    for (char separatorByte : result.separator) {
        if (result.decimalMark.find(separatorByte) != std::string::npos) {
            throw QTBError(QTB_ERROR_INVALID_CSV_PARAMETERS);
        }
    }
    return result;
}

CsvOutput::CsvOutput(const std::string& path, const platform::FileStream* source)
    : stream_(openStream(path, platform::FileStream::modeWrite | platform::FileStream::modeCreate, source))
{
    gathered_.reserveBlock();
}

CsvOutput::~CsvOutput()
{
    gathered_.writeOut(*this);
}

void CsvOutput::writeLine(std::string_view text)
{
    char* out = lineSpace(text.size() + 2);
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    *out++ = '\r';
    *out++ = '\n';
    commitLine(out);
}

void CsvOutput::flush()
{
    if (!gathered_.writeOut(*this)) {
        throw QTBError(QTB_ERROR_WRITE);
    }
}

std::size_t CsvOutput::writeBlock(std::string_view block) noexcept
{
    blockStart_ = stream_->position();
    if (stream_->write(block.data(), block.size())) {
        return block.size();
    }
    // The position stands after the bytes that reached the file.
    return static_cast<std::size_t>(std::min<uint64_t>(stream_->position() - blockStart_, block.size()));
}

void CsvOutput::cutBlock(std::size_t kept) noexcept
{
    stream_->truncate(blockStart_ + kept);
}

void writeCsvHeader(CsvOutput& output, std::string_view csvSeparator, uint16_t languageId)
{
    try {
        std::string line;
        for (uint32_t column = 0; column < columnCount; ++column) {
            if (column > 0) {
                line += csvSeparator;
            }
            line += loadString(platform::moduleHandle, firstColumnNameId + column, languageId);
        }
        output.writeLine(line);
    } catch (const QTBError&) {
        throw;
    } catch (...) {
        throw QTBError(QTB_ERROR_WRITE);
    }
}

void writeCsvLine(CsvOutput& output, const QTBRates& rates, std::string_view csvSeparator,
                  std::string_view decimalMark, uint32_t precision)
{
    try {
        char* const line = output.lineSpace(csvformat::lineCapacity(csvSeparator.size(), decimalMark.size()));
        output.commitLine(
            csvformat::writeLine(line, rates, csvSeparator, decimalMark, precision, output.dayCache()));
    } catch (const QTBError&) {
        throw;
    } catch (...) {
        throw QTBError(QTB_ERROR_WRITE);
    }
}

} // namespace qtb
