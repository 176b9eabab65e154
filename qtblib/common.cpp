// common.cpp - QTBError, the initial bar, openStream and text conversion.
#include "common.h"

#include <bit>

namespace qtb {

// The message holds the code in decimal, so code 5 reads "QTB Error (5)"; code() returns the same
// number for the caller to hand back.
QTBError::QTBError(uint32_t code)
    : std::runtime_error("QTB Error (" + std::to_string(code) + ")"), code_(code)
{
}

QTBRates initialRates() noexcept
{
    // Built from its bits, so every absent bar carries this exact NaN; a NaN never compares equal,
    // so test prices with isnan or by their bits, not with ==.
    const double nan = std::bit_cast<double>(uint64_t{0x7FFC000000000000});
    QTBRates rates;
    rates.time = 0;
    rates.open = nan;
    rates.high = nan;
    rates.low = nan;
    rates.close = nan;
    rates.volume = 0;
    rates.spread = 0;
    return rates;
}

std::unique_ptr<platform::FileStream> openStream(const std::string& path, uint32_t mode,
                                                 const platform::FileStream* keep)
{
    using platform::FileStream;
    // Only an open for reading alone checks beforehand, so a missing file gives
    // QTB_ERROR_FILE_NOT_FOUND instead of a generic access failure.
    if (mode == FileStream::modeRead && FileStream::missingOrDirectory(path)) {
        throw QTBError(QTB_ERROR_FILE_NOT_FOUND);
    }
    auto stream = FileStream::open(path, mode, keep);
    if (!stream) {
        throw QTBError(QTB_ERROR_FILE_ACCESS);
    }
    // Each capability the mode asks for is checked on the opened stream, and seeking is required
    // whatever the mode; a throw here destroys the unique_ptr and so closes the stream.
    if ((mode & FileStream::modeRead) != 0 && !stream->readable()) {
        throw QTBError(QTB_ERROR_NOT_READABLE);
    }
    if ((mode & (FileStream::modeWrite | FileStream::modeCreate)) != 0 && !stream->writable()) {
        throw QTBError(QTB_ERROR_NOT_WRITABLE);
    }
    if (!stream->seekable()) {
        throw QTBError(QTB_ERROR_NOT_SEEKABLE);
    }
    return stream;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate must pair with the next unit; D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                throw std::invalid_argument("unpaired UTF-16 surrogate");
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            throw std::invalid_argument("unpaired UTF-16 surrogate");
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(const char16_t* zeroTerminated)
{
    // A null pointer yields empty text instead of being read.
    if (zeroTerminated == nullptr) {
        return {};
    }
    return toUtf8(std::u16string_view(zeroTerminated));
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        uint32_t c;
        std::size_t extra;
        uint32_t minimum;
        // The lead byte fixes how many continuation bytes follow; a continuation byte (10xxxxxx)
        // or F8..FF as a lead is refused.
        if (lead < 0x80) {
            c = lead, extra = 0, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            throw std::invalid_argument("ill-formed UTF-8");
        }
        // The count of bytes left includes the lead, so a lead E2 followed by one byte gives 2 <=
        // 2 and throws before reading past the end.
        if (text.size() - i <= extra) {
            throw std::invalid_argument("ill-formed UTF-8");
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                throw std::invalid_argument("ill-formed UTF-8");
            }
            c = (c << 6) | (next & 0x3F);
        }
        // minimum refuses overlong forms: C0 80 decodes to 0, below 0x80, and throws.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            throw std::invalid_argument("ill-formed UTF-8");
        }
        // U+1F600 minus 0x10000 is 0xF600, giving units D83D and DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

} // namespace qtb
