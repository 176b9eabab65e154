// parser.cpp - the bar parser: separator search, body reads, validation, aggregation to a
// period, and the resumable cursor.
//
// The hot loop looks at the stream's buffer directly: when the separator and the whole body lie
// in the buffer at the position, the bar is taken from there in one step. That is exactly what
// the byte search and the typed reads below produce for such a bar, in either fastParse mode.
// Past junk, the byte search runs over the buffer (memchr for the separator's first byte, then
// the whole separator at once when it stands there), and a body in the buffer is again taken in
// one step; typed reads remain for a bar cut by the end of the file and the buffer's edge.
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

std::size_t QTBFile::expectedBytes(uint32_t skip, uint32_t maxCount, uint32_t period) const noexcept
{
    constexpr uint64_t full = uint64_t{1} << 24; // more than a buffer: full buffers (0) anyway
    // Records: the bars to pass over and to deliver, at most `period` records each, and above
    // period 1 the record that finishes the last bar.
    const uint64_t bars = uint64_t{skip} - barCount_ + maxCount;
    if (maxCount == 0 || bars >= full || period >= full) {
        return 0;
    }
    const uint64_t records = bars * period + (period > 1 ? 1 : 0);
    // Bytes a record took so far (junk between bars included), at least a separator and a body.
    uint64_t perRecord = separatorBytes_.size() + bodySize;
    const uint64_t position = stream_->position();
    if (rawRecordCount_ != 0 && position > barAreaOffset) {
        const uint64_t read = position - barAreaOffset;
        perRecord = std::max(perRecord, (read + rawRecordCount_ - 1) / rawRecordCount_);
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
    // 1. Resume, or rewind.
    if (cursorPeriod_ != period || skip < barCount_) {
        rewind();
        cursorPeriod_ = period;
    }
    const std::size_t separatorLength = separatorBytes_.size();
    platform::FileStream& stream = *stream_;
    // The call reads the file as it is now, never bytes read before it began; a bounded call
    // reads what it needs with one read.
    stream.restart(expectedBytes(skip, maxCount, period));

    uint8_t separator[8] = {};
    std::copy(separatorBytes_.begin(), separatorBytes_.end(), separator);
    const SeparatorWord word = separatorWord(separatorBytes_);
    const bool validate = haltOnCorruptedRates_ || ignoreCorruptedRates_;

    bool stop = false;
    QTBRates& aggregate = aggregate_; // kept with the cursor, so a resumed call goes on with it
    bool searching = true;
    uint32_t delivered = 0;

    // 3. The separator by the byte search (or, with fastParse after the first separator of the
    // call, one block read). False when the file ends after a byte that broke a match.
    const auto findSeparator = [&]() -> bool {
        if (separatorLength == 0) {
            searching = false;
            return true;
        }
        if (fastParse_ && !searching) {
            if (const uint8_t* bytes = stream.peek(sizeof(uint64_t))) {
                // The block lies in the buffer: compared there, and on a mismatch the search
                // starts where the block began, as after reading it and seeking back.
                if (separatorAt(bytes, word)) {
                    stream.advance(separatorLength);
                    return true;
                }
                searching = true;
            } else {
                uint8_t block[8] = {};
                const std::size_t got = read(block, separatorLength);
                if (got == separatorLength && separatorAt(block, word)) {
                    return true;
                }
                if (got > 0) {
                    seekTo(stream.position() - got);
                }
                searching = true;
                if (stream.eof()) {
                    return false;
                }
            }
        }
        std::size_t matched = 0;
        for (;;) {
            if (matched == 0) {
                if (!stream.skipUntil(separator[0])) {
                    // Every byte passed over broke the search at its first byte, the last one
                    // at the end of the file.
                    if (stream.eof()) {
                        return false;
                    }
                    failRead();
                }
                // Mostly the whole separator stands at its first byte: the byte search would
                // match it byte by byte, so take it at once.
                const uint8_t* bytes = stream.peek(sizeof(uint64_t));
                if (bytes != nullptr && separatorAt(bytes, word)) {
                    stream.advance(separatorLength);
                    break;
                }
            }
            const uint8_t byte = read<uint8_t>();
            if (byte == separator[matched]) {
                if (++matched == separatorLength) {
                    break;
                }
            } else {
                // The byte that broke a partial match is not tried again as a first byte.
                if (stream.eof()) {
                    return false;
                }
                matched = 0;
            }
        }
        searching = false;
        return true;
    };

    // 5. The body by typed reads (fastParse: one block for time and prices).
    const auto readBody = [&](QTBRates& record) {
        if (fastParse_) {
            read(&record, 36);
        } else {
            record.time = read<uint32_t>();
            record.open = read<double>();
            record.high = read<double>();
            record.low = read<double>();
            record.close = read<double>();
        }
        record.volume = read<uint8_t>();
        record.spread = read<uint8_t>();
    };

    // A body that lies whole in the buffer gives what the typed reads would give.
    const auto decodeBody = [](QTBRates& record, const uint8_t* body) {
        std::memcpy(&record, body, 36);
        record.volume = body[36];
        record.spread = body[37];
    };

    // 2. One bar per turn until the end of the file.
    while (!stream.eof()) {
        // The record is read into the slot that does not hold lastRawRecord().
        QTBRates& record = records_[lastRawSlot_ ^ 1];
        uint64_t recordPosition;
        const uint8_t* bytes = stream.peek(separatorLength + bodySize);
        if (bytes != nullptr && separatorAt(bytes, word)) {
            recordPosition = stream.position() + separatorLength;
            decodeBody(record, bytes + separatorLength);
            stream.advance(separatorLength + bodySize);
            searching = false;
        } else {
            if (!findSeparator()) {
                break;
            }
            recordPosition = stream.position();
            if (const uint8_t* body = stream.peek(bodySize)) {
                decodeBody(record, body);
                stream.advance(bodySize);
            } else {
                readBody(record);
            }
        }

        // 6. Validate (with neither flag a failing record goes on like a valid one).
        if (validate) {
            if (!isValidRates(record) && ignoreCorruptedRates_) {
                continue;
            }
            if (!isValidSequence(record) && ignoreCorruptedRates_) {
                continue;
            }
        }

        // 7. Accepted. Every way out of this step ends with the bar's own assignments, then
        // lastRawRecord = record (the slots change roles) and the counts, also when the sink
        // fails.
        const auto acceptRecord = [&]() noexcept {
            lastRawSlot_ ^= 1;
            ++rawRecordCount_;
        };
        if (period == 1) {
            // The last bar is the last record here (lastBar()), so it needs no assignment.
            ++barCount_;
            const bool deliver = barCount_ > skip;
            if (deliver) {
                ++delivered;
                try {
                    sink(record, record, lastRawRecord(), lastRawRecord(), recordPosition, stop);
                } catch (...) {
                    acceptRecord();
                    throw;
                }
            }
            acceptRecord();
            if (deliver && (stop || delivered == maxCount)) {
                return delivered;
            }
        } else if (rawRecordCount_ == 0) {
            // The first record since the rewind begins an aggregate; every later one merges into
            // it or finishes it, in this call or in one that resumes.
            aggregate = record;
            acceptRecord();
        } else if ((record.time - aggregate.time) / 60 < period) {
            // Within the period (an earlier time wraps to a huge distance): merge. A comparison
            // with NaN is false, so the aggregate keeps its value.
            if (record.high > aggregate.high) {
                aggregate.high = record.high;
            }
            if (record.low < aggregate.low) {
                aggregate.low = record.low;
            }
            aggregate.close = record.close;
            aggregate.volume += record.volume;
            if (record.spread > aggregate.spread) {
                aggregate.spread = record.spread;
            }
            acceptRecord();
        } else {
            // The record finishes the aggregate and begins the next one.
            ++barCount_;
            const bool deliver = barCount_ > skip;
            if (deliver) {
                ++delivered;
                try {
                    sink(aggregate, record, lastBar_, lastRawRecord(), recordPosition, stop);
                } catch (...) {
                    lastBar_ = aggregate;
                    aggregate = record;
                    acceptRecord();
                    throw;
                }
            }
            lastBar_ = aggregate;
            aggregate = record;
            acceptRecord();
            if (deliver && (stop || delivered == maxCount)) {
                return delivered;
            }
        }
    }
    // 9. The end of the file: an aggregate still open is not delivered.
    return delivered;
}

} // namespace qtb
