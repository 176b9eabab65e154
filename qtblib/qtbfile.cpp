// qtbfile.cpp - QTBFile: the header, the reading helpers and the parsing options.
#include "qtbfile.h"

#include <cstring>

namespace qtb {

namespace {

// The marker the header must hold; it is compared with the UTF-16 text read from markerOffset up
// to its zero unit.
constexpr std::u16string_view historyMarker = u"History";

} // namespace

QTBFile::QTBFile(const std::string& path)
    : stream_(openStream(path, platform::FileStream::modeRead | platform::FileStream::modeWrite))
{
    // No header in a file the system sizes at 0: an empty one, or one under /proc that only looks
    // regular, whose read could take what it holds from the kernel.
    if (stream_->length() == 0) {
        throw QTBError(QTB_ERROR_END_OF_FILE);
    }
    // The new stream stands at offset 0, so this reads the version field; a file shorter than four
    // bytes fails inside read() instead.
    if (read<uint32_t>() != headerVersion) {
        throw QTBError(QTB_ERROR_INVALID_HEADER);
    }
    seekTo(markerOffset);
    if (readZeroTerminatedString() != historyMarker) {
        throw QTBError(QTB_ERROR_INVALID_HISTORY_FILE);
    }
    seekTo(symbolOffset);
    symbol_ = readZeroTerminatedString();
    seekTo(precisionOffset);
    precision_ = read<uint32_t>();

    // Value-initialised, so every flag byte and the custom length are 0 (off); only the separator
    // kind needs setting.
    QTBParsingOptions defaults{};
    defaults.separator = QTB_SEPARATOR_STANDARD;
    setParsingOptions(defaults);
}

QTBFile::~QTBFile() = default;

// ---- Reading helpers --------------------------------------------------------------------------

void QTBFile::failRead()
{
    // Telling the end of the file apart from other failures lets a caller wait for a growing file
    // instead of giving up.
    throw QTBError(stream_->eof() ? QTB_ERROR_END_OF_FILE : QTB_ERROR_READ);
}

void QTBFile::seekTo(uint64_t position)
{
    if (!stream_->seek(position)) {
        throw QTBError(stream_->eof() ? QTB_ERROR_END_OF_FILE : QTB_ERROR_SEEK);
    }
}

template <>
uint8_t QTBFile::read<uint8_t>()
{
    uint8_t value;
    if (!stream_->readByte(value)) {
        failRead();
    }
    return value;
}

template <>
uint32_t QTBFile::read<uint32_t>()
{
    uint8_t bytes[4];
    if (stream_->read(bytes, sizeof bytes) != sizeof bytes) {
        failRead();
    }
    // Assembled by hand, so the result does not depend on the host's byte order. Example: bytes F5
    // 01 00 00 give 501, the header version.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

template <>
char16_t QTBFile::read<char16_t>()
{
    uint8_t bytes[2];
    if (stream_->read(bytes, sizeof bytes) != sizeof bytes) {
        failRead();
    }
    // Same little-endian order for one UTF-16 unit: bytes 48 00 give u'H'.
    return static_cast<char16_t>(bytes[0] | bytes[1] << 8);
}

template <>
double QTBFile::read<double>()
{
    uint8_t bytes[8];
    if (stream_->read(bytes, sizeof bytes) != sizeof bytes) {
        failRead();
    }
    uint64_t bits = 0;
    // Goes from the last byte to the first, so byte 0 ends in the low bits; memcpy then
    // reinterprets the 64 bits as a double.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | bytes[i];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::size_t QTBFile::read(void* buffer, std::size_t n)
{
    return stream_->read(buffer, n);
}

std::u16string QTBFile::readZeroTerminatedString()
{
    std::u16string text;
    // A string without a zero unit runs into the end of the file and throws there, so no partial
    // text is ever returned.
    for (;;) {
        const char16_t unit = read<char16_t>();
        if (unit == u'\0') {
            return text;
        }
        text += unit;
    }
}

// ---- Parsing options ---------------------------------------------------------------------------

void QTBFile::setParsingOptions(const QTBParsingOptions& options)
{
    // Built in a local and moved in only after validation, so a throw leaves the options in force
    // unchanged.
    std::vector<uint8_t> separator;
    switch (options.separator) {
    case QTB_SEPARATOR_NONE:
        break;
    case QTB_SEPARATOR_STANDARD:
        separator.assign(std::begin(standardSeparator), std::end(standardSeparator));
        break;
    case QTB_SEPARATOR_CUSTOM:
        // Example: with the 8-byte customSeparator array, a length of 9 throws, and so does 0.
        if (options.customSeparatorLength == 0 ||
            options.customSeparatorLength > sizeof options.customSeparator) {
            throw QTBError(QTB_ERROR_INVALID_PARSING_OPTION);
        }
        separator.assign(options.customSeparator, options.customSeparator + options.customSeparatorLength);
        break;
    default:
        throw QTBError(QTB_ERROR_INVALID_PARSING_OPTION);
    }
    separatorBytes_ = std::move(separator);
    fastParse_ = options.fastParse != 0;
    haltOnCorruptedRates_ = options.haltOnCorruptedRates != 0;
    ignoreCorruptedRates_ = options.ignoreCorruptedRates != 0;
    // The cursor's counts depend on the separator and on which records were accepted, so any
    // change of options starts parsing over.
    rewind();
}

void QTBFile::rewind()
{
    // The stream goes back to the first possible separator, and the cursor resets its counts and
    // records but keeps its period.
    seekTo(barAreaOffset);
    cursor_.rewind();
}

} // namespace qtb
