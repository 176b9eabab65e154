// parser.cpp - the bar parser: separator search, body reads, validation, aggregation to a
// period, and the resumable cursor.
//
// The hot loop looks at the stream's buffer directly: when the separator and the whole body lie
// in the buffer at the position, the bar is taken from there in one step. That is exactly what
// the byte search and the typed reads below produce for such a bar, in either fastParse mode.
// Past junk, the byte search runs over the buffer (memchr for the separator's first byte, then
// the whole separator at once when it stands there), and a body in the buffer is again taken in
// one step. A body that runs past the buffer's edge is read again whole by the refill, which
// starts at the position, so every body comes from one read; one that the end of the file cuts
// is a cut bar.
//
// A read that fails inside a bar (its separator or its body cut by the end of the file, or held
// up by a lock past the wait) puts the stream back at the bar's first byte: the cursor then
// stands before that bar, with the counts of the bars before it, and a call that goes on from it
// reads the bar whole, at its own place, once the file holds it.
#include "calendar.h"
#include "qtbfile.h"

#include <algorithm>
#include <cstring>

namespace qtb {

namespace {

// The separator (0 to 8 bytes) as a little-endian word with the mask of its bytes, so that it is
// compared with the next bytes in one step.
struct SeparatorWord {
    uint64_t value = 0;
    uint64_t mask = 0;
};

SeparatorWord separatorWord(const std::vector<uint8_t>& separator)
{
    SeparatorWord word;
    for (std::size_t i = 0; i < separator.size(); ++i) {
        word.value |= uint64_t{separator[i]} << (8 * i);
        word.mask |= uint64_t{0xFF} << (8 * i);
    }
    return word;
}

// True when the separator stands at bytes; 8 bytes must be readable there (a separator and a
// body always are).
inline bool separatorAt(const uint8_t* bytes, SeparatorWord separator)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return ((word ^ separator.value) & separator.mask) == 0;
}

} // namespace

// ---- The cursor --------------------------------------------------------------------------------

void ParseCursor::rewind() noexcept
{
    rawRecordCount = 0;
    barCount = 0;
    lastBar_ = initialRates();
    records_[lastRawSlot_] = initialRates();
}

inline const QTBRates* ParseCursor::accept() noexcept
{
    const QTBRates& record = nextRecord();
    if (period == 1) {
        ++barCount;
        return &record;
    }
    if (rawRecordCount == 0) {
        // The first record since the rewind begins an aggregate; every later one merges into it
        // or finishes it, in this call or in one that resumes.
        aggregate_ = record;
    } else if ((record.time - aggregate_.time) / 60 < period) {
        // Within the period (an earlier time wraps to a huge distance): merge. A comparison with
        // NaN is false, so the aggregate keeps its value.
        if (record.high > aggregate_.high) {
            aggregate_.high = record.high;
        }
        if (record.low < aggregate_.low) {
            aggregate_.low = record.low;
        }
        aggregate_.close = record.close;
        aggregate_.volume += record.volume;
        if (record.spread > aggregate_.spread) {
            aggregate_.spread = record.spread;
        }
    } else {
        ++barCount; // the record finishes the aggregate (and begins the next one in closeBar)
        return &aggregate_;
    }
    settle();
    return nullptr;
}

inline void ParseCursor::closeBar() noexcept
{
    // At period 1 the last bar is the last record (lastBar()), so it needs no assignment.
    if (period != 1) {
        lastBar_ = aggregate_;
        aggregate_ = nextRecord();
    }
    settle();
}

bool ParseCursor::inSequence(const QTBRates& rates) const noexcept
{
    if (rawRecordCount == 0) {
        return true;
    }
    const uint32_t previous = lastRawRecord().time;
    if (previous >= rates.time) {
        return false;
    }
    if (previous < yearStart_ || previous >= yearEnd_) {
        const int32_t year = qtb::core::utcYear(previous);
        yearStart_ = qtb::core::secondsFromUtc(year, 1, 1);
        yearEnd_ = qtb::core::secondsFromUtc(year + 1, 1, 1);
    }
    return rates.time >= yearStart_ && rates.time < yearEnd_;
}

// ---- Reading bars ------------------------------------------------------------------------------

// What one parse call reads with: the separator in force (also as a word, compared with the next
// bytes in one step), whether the next separator is to be found by the byte search, and the
// search itself. Made afresh by every call, so the first separator of a call is always searched
// for byte by byte, even with fastParse on.
class QTBFile::BarReader {
public:
    explicit BarReader(QTBFile& file)
        : file_(file), stream_(*file.stream_), length_(file.separatorBytes_.size()),
          word_(separatorWord(file.separatorBytes_)), fastParse_(file.fastParse_)
    {
        std::copy(file.separatorBytes_.begin(), file.separatorBytes_.end(), separator_);
    }

    // Reads the next bar: its body into record, and the offset of that body (just after the
    // separator) into position. False at the end of the file, also when the file ends in stray
    // bytes after a bar. A failure leaves the stream at the first byte of the bar it was reading.
    bool next(QTBRates& record, uint64_t& position)
    {
        if (stream_.eof()) {
            return false;
        }
        const uint8_t* bytes = stream_.peek(length_ + bodySize);
        if (bytes != nullptr && separatorAt(bytes, word_)) {
            position = stream_.position() + length_;
            decodeBody(record, bytes + length_);
            stream_.advance(length_ + bodySize);
            searching_ = false;
            return true;
        }
        barStart_ = stream_.position(); // only a bar taken in steps can fail
        if (!findSeparator()) {
            return false;
        }
        position = stream_.position();
        const uint8_t* body = stream_.peek(bodySize);
        if (body == nullptr) {
            failCutBody();
        }
        decodeBody(record, body);
        stream_.advance(bodySize);
        return true;
    }

private:
    // The next separator, by the byte search (or, with fastParse after the first separator of
    // the call, one block read). False when the file ends after a byte that broke a match.
    bool findSeparator();

    // A body that lies whole in the buffer gives what the typed reads would give.
    static void decodeBody(QTBRates& record, const uint8_t* body)
    {
        std::memcpy(&record, body, 36);
        record.volume = body[36];
        record.spread = body[37];
    }

    // A body is taken from one read only: when the refill that peek made from its first byte
    // ends inside it, the file ends there (10009 as for any cut bar), and no second read
    // completes it with bytes another writer put there meanwhile.
    [[noreturn]] void failCutBody()
    {
        if (stream_.buffered() == 0) {
            failRead(); // nothing after the separator, or the read failed
        }
        failInsideBar(QTB_ERROR_END_OF_FILE);
    }

    // A read inside the bar failed: 10009 at the end of the file, else 10006.
    [[noreturn]] void failRead() { failInsideBar(stream_.eof() ? QTB_ERROR_END_OF_FILE : QTB_ERROR_READ); }

    // Back to the bar's first byte (a position the stream has stood at, so the seek holds).
    [[noreturn]] void failInsideBar(uint32_t code)
    {
        stream_.seek(barStart_);
        throw QTBError(code);
    }

    QTBFile& file_;
    platform::FileStream& stream_;
    const std::size_t length_;
    uint8_t separator_[8] = {};
    const SeparatorWord word_;
    const bool fastParse_;
    bool searching_ = true;
    // Where the bar being read begins: where next() began, then the first byte of the separator
    // that the byte search is matching.
    uint64_t barStart_ = 0;
};

inline bool QTBFile::BarReader::findSeparator()
{
    if (length_ == 0) {
        searching_ = false;
        return true;
    }
    if (fastParse_ && !searching_) {
        if (const uint8_t* bytes = stream_.peek(sizeof(uint64_t))) {
            // The block lies in the buffer: compared there, and on a mismatch the search starts
            // where the block began, as after reading it and seeking back.
            if (separatorAt(bytes, word_)) {
                stream_.advance(length_);
                return true;
            }
            searching_ = true;
        } else {
            uint8_t block[8] = {};
            const std::size_t got = file_.read(block, length_);
            if (got == length_ && separatorAt(block, word_)) {
                return true;
            }
            if (got > 0) {
                file_.seekTo(stream_.position() - got);
            }
            searching_ = true;
            if (stream_.eof()) {
                return false;
            }
        }
    }
    std::size_t matched = 0;
    for (;;) {
        if (matched == 0) {
            if (!stream_.skipUntil(separator_[0])) {
                // Every byte passed over broke the search at its first byte, the last one at the
                // end of the file.
                if (stream_.eof()) {
                    return false;
                }
                failRead();
            }
            barStart_ = stream_.position();
            // Mostly the whole separator stands at its first byte: the byte search would match
            // it byte by byte, so take it at once.
            const uint8_t* bytes = stream_.peek(sizeof(uint64_t));
            if (bytes != nullptr && separatorAt(bytes, word_)) {
                stream_.advance(length_);
                break;
            }
        }
        uint8_t byte;
        if (!stream_.readByte(byte)) {
            failRead();
        }
        if (byte == separator_[matched]) {
            if (++matched == length_) {
                break;
            }
        } else {
            // The byte that broke a partial match is not tried again as a first byte.
            if (stream_.eof()) {
                return false;
            }
            matched = 0;
        }
    }
    searching_ = false;
    return true;
}

// ---- Parsing -----------------------------------------------------------------------------------

std::size_t QTBFile::expectedBytes(uint32_t skip, uint32_t maxCount, uint32_t period) const noexcept
{
    constexpr uint64_t full = uint64_t{1} << 24; // more than a buffer: full buffers (0) anyway
    // Records: the bars to pass over and to deliver, at most `period` records each, and above
    // period 1 the record that finishes the last bar.
    const uint64_t bars = uint64_t{skip} - cursor_.barCount + maxCount;
    if (maxCount == 0 || bars >= full || period >= full) {
        return 0;
    }
    const uint64_t records = bars * period + (period > 1 ? 1 : 0);
    // Bytes a record took so far (junk between bars included), at least a separator and a body.
    uint64_t perRecord = separatorBytes_.size() + bodySize;
    const uint64_t position = stream_->position();
    const uint64_t accepted = cursor_.rawRecordCount;
    if (accepted != 0 && position > barAreaOffset) {
        const uint64_t read = position - barAreaOffset;
        perRecord = std::max(perRecord, (read + accepted - 1) / accepted);
    }
    if (perRecord >= full || records >= full / perRecord) {
        return 0;
    }
    // A little more, for junk that comes unevenly.
    const uint64_t bytes = records * perRecord;
    return static_cast<std::size_t>(bytes + bytes / 16 + 64);
}

uint32_t QTBFile::parse(RatesSink sink, uint32_t period, uint32_t skip, uint32_t maxCount)
{
    // Resume, or rewind.
    if (!cursor_.resumes(period, skip)) {
        rewind();
        cursor_.period = period;
    }
    // The call reads the file as it is now, never bytes read before it began; a bounded call
    // reads what it needs with one read, which the test for the end makes.
    stream_->restart(expectedBytes(skip, maxCount, period));
    if (stream_->eof() && stream_->position() > stream_->length()) {
        // Another writer has cut the file before the cursor since it read there: the bars it
        // counted are no longer all in the file, so the call reads it from its first bar, as a
        // fresh handle would.
        rewind();
        stream_->restart(expectedBytes(skip, maxCount, period));
    }

    BarReader reader(*this);
    bool stop = false;
    uint32_t delivered = 0;
    // One bar per turn until the end of the file.
    for (;;) {
        QTBRates& record = cursor_.nextRecord();
        uint64_t recordPosition;
        if (!reader.next(record, recordPosition)) {
            break;
        }

        // Validate under the corruption-handling options.
        if (!admits(record, BarTests::both)) {
            continue;
        }

        // Accepted: merged into the aggregate, or it finishes a bar, which is delivered once
        // barCount is past skip.
        const QTBRates* bar = cursor_.accept();
        if (bar == nullptr) {
            continue;
        }
        const bool deliver = cursor_.barCount > skip;
        {
            // Every way out of the delivery, a failure of the sink too, ends with the bar's own
            // assignments and the record taken as lastRawRecord.
            struct CloseBar {
                ParseCursor& cursor;
                ~CloseBar() { cursor.closeBar(); }
            } closeBar{cursor_};
            if (deliver) {
                ++delivered;
                sink(*bar, record, cursor_.lastBar(), cursor_.lastRawRecord(), recordPosition, stop);
            }
        }
        if (deliver && (stop || delivered == maxCount)) {
            return delivered;
        }
    }
    // The end of the file: an aggregate still open is not delivered (a call that resumes goes
    // on with it).
    return delivered;
}

} // namespace qtb
