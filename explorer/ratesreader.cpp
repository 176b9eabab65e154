#include "ratesreader.h"

#include <algorithm>
#include <limits>

namespace explorer {

namespace {

// The library hands out at most this many bars per load, so its cache stays small.
constexpr uint32_t windowLimit = 60;

// A picker's date in seconds since 1970, held to the range of a bar's time.
uint32_t toBarTime(int64_t seconds)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

} // namespace

RatesReadEnd RatesReader::read(const RatesQuery& query, const RatesCallback& callback) const
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    QTBRates rates{0, nan, nan, nan, nan, 0, 0};
    uint32_t loadedCount = 0;
    uint32_t skip = query.byRange ? query.rangeStart : 0;
    uint32_t total = 0; // bars the library delivered, those passed over by the date filter included
    uint32_t windowSize = windowLimit;
    // The pickers reach from 1752 to 9999; a bar's time only covers 1970 to 2106. Dates outside
    // that are held to its ends, not cut to their low 32 bits, which would make a start before
    // 1970 pass over every bar and an end after 2106 stop at the first.
    const uint32_t startDate = query.byDate ? toBarTime(query.startDate) : 0;
    const uint32_t endDate = query.byDate ? toBarTime(query.endDate) : 0;

    // However the read ends, an exception of the callback included: when the last window held
    // bars, the library's cache is released. A read that ran to the end of the bars ends with an
    // empty window, and a failed load has set the count to 0.
    struct Release {
        uint32_t handle;
        const uint32_t& loadedCount;
        ~Release()
        {
            if (loadedCount != 0)
                QTBUnloadHistory(handle);
        }
    };
    const Release release{handle_, loadedCount};

    for (;;) {
        if (query.byRange && query.rangeCount != 0) {
            windowSize = std::min(query.rangeCount - total, windowLimit);
            if (windowSize == 0)
                return {}; // the requested number of bars has been delivered
        }
        if (const uint32_t code = QTBLoadHistory(handle_, query.period, skip, windowSize, &loadedCount);
            code != 0)
            return {RatesReadEnd::loadFailed, code};
        if (loadedCount == 0)
            return {}; // no more bars
        for (uint32_t i = 0; i < loadedCount; ++i) {
            if (const uint32_t code = QTBGetRates(handle_, i, &rates); code != 0)
                return {RatesReadEnd::ratesFailed, code};
            if (query.byDate) {
                if (rates.time < startDate)
                    continue;
                if (rates.time > endDate)
                    return {}; // no later bar is read
            }
            callback(&rates, skip + i);
        }
        total += loadedCount;
        skip += loadedCount;
    }
}

} // namespace explorer
