// parser.cpp - the bar parser: separator search, body reads, validation, aggregation to a
// period, and the resumable cursor.
//
// The hot loop looks at the stream's buffer directly: when the separator and the whole body lie
// in the buffer at the position, the bar is taken from there in one step. That is exactly what
// the byte search and the typed reads below produce for such a bar, in either fastParse mode, so
// the slow path only runs for junk, a bar cut by the end of the file, or the buffer's edge.
#include "qtbfile.h"

#include <algorithm>
#include <cstring>

namespace {

inline bool separatorAt(const uint8_t* bytes, const uint8_t* separator, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] != separator[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

uint32_t QTBFile::parse(RatesSink sink, uint32_t period, uint32_t skip, uint32_t maxCount)
{
    // 1. Resume, or rewind.
    if (cursorPeriod_ != period || skip < barCount_) {
        rewind();
        cursorPeriod_ = period;
    }
    platform::FileStream& stream = *stream_;
    // Bytes cut off by another writer since the last call are not served from the buffer.
    stream.dropStaleBuffer();

    const std::size_t separatorLength = separatorBytes_.size();
    uint8_t separator[8] = {};
    std::copy(separatorBytes_.begin(), separatorBytes_.end(), separator);
    const bool validate = haltOnCorruptedRates_ || ignoreCorruptedRates_;

    bool stop = false;
    QTBRates record = initialRates();
    QTBRates aggregate = initialRates();
    bool searching = true;
    uint32_t delivered = 0;
    uint32_t accepted = 0;

    // 3. The separator by the byte search (or, with fastParse after the first separator of the
    // call, one block read). False when the file ends after a byte that broke a match.
    const auto findSeparator = [&]() -> bool {
        if (separatorLength == 0) {
            searching = false;
            return true;
        }
        if (fastParse_ && !searching) {
            uint8_t block[8];
            const std::size_t got = read(block, separatorLength);
            if (got == separatorLength && separatorAt(block, separator, separatorLength)) {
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
        std::size_t matched = 0;
        for (;;) {
            if (matched == 0 && !stream.skipUntil(separator[0])) {
                // Every byte passed over broke the search at its first byte, the last one at
                // the end of the file.
                if (stream.eof()) {
                    return false;
                }
                failRead();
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
    const auto readBody = [&]() {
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

    // 2. One bar per turn until the end of the file.
    while (!stream.eof()) {
        uint64_t recordPosition;
        const uint8_t* bytes = stream.peek(separatorLength + bodySize);
        if (bytes != nullptr && separatorAt(bytes, separator, separatorLength)) {
            bytes += separatorLength;
            recordPosition = stream.position() + separatorLength;
            std::memcpy(&record, bytes, 36);
            record.volume = bytes[36];
            record.spread = bytes[37];
            stream.advance(separatorLength + bodySize);
            searching = false;
        } else {
            if (!findSeparator()) {
                break;
            }
            recordPosition = stream.position();
            readBody();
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
        // lastRawRecord = record and the counts, also when the sink fails.
        const auto acceptRecord = [&]() noexcept {
            lastRawRecord_ = record;
            ++rawRecordCount_;
            ++accepted;
        };
        if (period == 1) {
            ++barCount_;
            const bool deliver = barCount_ > skip;
            if (deliver) {
                ++delivered;
                try {
                    sink(record, record, lastBar_, lastRawRecord_, recordPosition, stop);
                } catch (...) {
                    lastBar_ = record;
                    acceptRecord();
                    throw;
                }
            }
            lastBar_ = record;
            acceptRecord();
            if (deliver && (stop || delivered == maxCount)) {
                return delivered;
            }
        } else if (accepted == 0) {
            // The first record of this call begins an aggregate.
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
                    sink(aggregate, record, lastBar_, lastRawRecord_, recordPosition, stop);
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
