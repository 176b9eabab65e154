// cache.cpp - the history cache: the window of bars the last load placed in the file object.
#include "qtbfile.h"

#include <algorithm>

uint32_t QTBFile::loadHistory(uint32_t period, uint32_t skip, uint32_t maxCount)
{
    historyCache_.clear(); // keeps its capacity for the next window
    period_ = period;
    loaded_ = true;
    // Room for the bars the rest of the file can hold at most (each record takes a separator and
    // a body), so a whole-file load grows the cache once instead of copying it over and over. A
    // small window just takes its own size.
    constexpr uint32_t smallWindow = 4096;
    constexpr uint64_t reserveLimit = uint64_t{1} << 22; // beyond it the array grows as it goes
    if (maxCount != 0 && maxCount <= smallWindow) {
        historyCache_.reserve(maxCount);
    } else {
        const bool rewinds = period != cursorPeriod_ || skip < barCount_;
        const uint64_t from = rewinds ? barAreaOffset : streamPosition();
        const uint64_t length = streamLength();
        const uint64_t left = length > from ? length - from : 0;
        uint64_t room = left / (separatorBytes_.size() + bodySize) / (period == 0 ? 1 : period) + 1;
        if (maxCount != 0 && room > maxCount) {
            room = maxCount;
        }
        historyCache_.reserve(static_cast<std::size_t>(std::min(room, reserveLimit)));
    }
    return parse(
        [this](const QTBRates& bar, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t,
               bool&) { historyCache_.push_back(bar); },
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
