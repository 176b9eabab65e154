// cache.cpp - the history cache: the window of bars the last load placed in the file object.
#include "qtbfile.h"

uint32_t QTBFile::loadHistory(uint32_t period, uint32_t skip, uint32_t maxCount)
{
    historyCache_.clear(); // keeps its capacity for the next window
    period_ = period;
    loaded_ = true;
    return parse(
        [this](const QTBRates& bar, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t,
               bool&) { historyCache_.push_back(bar); },
        period, skip, maxCount);
}

void QTBFile::unloadHistory() noexcept
{
    historyCache_.clear();
    period_ = 0;
    loaded_ = false;
}

QTBRates QTBFile::getRates(uint32_t index) const
{
    if (index >= historyCache_.size()) {
        throw QTBError(QTB_ERROR_INVALID_INDEX);
    }
    return historyCache_[index];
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
