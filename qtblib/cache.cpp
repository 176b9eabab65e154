// cache.cpp - the history cache: the window of bars the last load placed in the file object.
#include "qtbfile.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace qtb {

uint32_t QTBFile::loadHistory(uint32_t period, uint32_t skip, uint32_t maxCount)
{
    historyCache_.clear(); // keeps its capacity for the next window
    period_ = period;
    loaded_ = true;

    // The cache is reserved once for the whole load, so that it is not copied while it fills (a
    // copy of a large cache costs its time and, for a moment, its memory twice over). Every bar is
    // finished by a record of its own, a separator and a body, so the bytes after a position
    // bound the bars still to come. A reservation is only a hint: where the memory cannot be had,
    // the cache grows as it goes and the load fails only when a bar cannot be appended.
    const uint64_t recordBytes = separatorBytes_.size() + bodySize;
    const auto recordsAfter = [&](uint64_t position) {
        const uint64_t length = streamLength();
        return length > position ? (length - position) / recordBytes : 0;
    };
    const auto reserve = [&](uint64_t bars) {
        if (maxCount != 0 && bars > maxCount) {
            bars = maxCount;
        }
        try {
            historyCache_.reserve(static_cast<std::size_t>(std::min<uint64_t>(bars, UINT32_MAX)));
        } catch (const std::bad_alloc&) {
        }
    };
    constexpr uint32_t smallWindow = 4096;
    if (maxCount != 0 && maxCount <= smallWindow) {
        reserve(maxCount); // without asking the file's length
    } else {
        const bool rewinds = !cursor_.resumes(period, skip);
        const uint64_t records = recordsAfter(rewinds ? barAreaOffset : streamPosition());
        // Above period 1 an estimate, one bar per `period` records as where every minute has its
        // bar; gaps in the file give more bars, and the cache grows once more (below).
        const uint64_t bars = period > 1 ? records / period + 1 : records;
        const uint64_t passedOver = skip - (rewinds ? 0 : cursor_.barCount);
        reserve(bars > passedOver ? bars - passedOver : 0);
    }
    return parse(
        [&](const QTBRates& bar, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t, bool&) {
            const std::size_t size = historyCache_.size();
            if (size == historyCache_.capacity()) {
                // Gaps above period 1, or a file that grew meanwhile: room for this bar and every
                // one the rest of the file can hold, and at least twice the bars so far.
                reserve(std::max(size + 1 + recordsAfter(streamPosition()), uint64_t{2} * size));
            }
            historyCache_.push_back(bar);
        },
        period, skip, maxCount);
}

void QTBFile::unloadHistory() noexcept
{
    historyCache_.clear(); // the memory stays for the next load; it goes with the file object
    period_ = 0;
    loaded_ = false;
}

uint32_t QTBFile::forEachCachedRate(FunctionRef<void(const QTBRates&)> callback, uint32_t start,
                                    uint32_t count)
{
    const std::size_t length = historyCache_.size();
    uint32_t visited = 0;
    for (std::size_t i = start; i < length; ++i) {
        callback(historyCache_[i]);
        ++visited;
        if (count != 0 && visited == count) {
            break;
        }
    }
    return visited;
}

} // namespace qtb
