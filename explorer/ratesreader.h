// Reading the bars of an open history file through the library, as a load of the list or a
// history export asks for them: in windows of at most 60 bars (so the library's cache stays
// small), through a range and a date filter, with the cache released whenever the read stops
// while its last window still held bars. It shows nothing: the caller reports how a read ended.
#ifndef EXPLORER_RATESREADER_H
#define EXPLORER_RATESREADER_H

#include "qtb.h"

#include <cstdint>
#include <functional>

namespace explorer {

// Receives each bar that a read delivers: the bar (valid only during the call; the callee copies
// what it keeps) and its bar index.
using RatesCallback = std::function<void(const QTBRates* rates, uint32_t barIndex)>;

// Which bars to read, as the filter dialog gives them.
struct RatesQuery {
    uint32_t period = 1; // minutes per bar
    bool byRange = false;
    uint32_t rangeStart = 0; // bars passed over before the first one read
    uint32_t rangeCount = 0; // bars the library delivers at most; 0: no limit
    bool byDate = false;
    int64_t startDate = 0; // seconds since 1970; bars at either end are delivered
    int64_t endDate = 0;
};

// How a read ended: every bar asked for was handed on, or a library call failed.
struct RatesReadEnd {
    enum Reason { finished, loadFailed, ratesFailed };
    Reason reason = finished;
    uint32_t code = 0; // the failed call's result
};

class RatesReader {
public:
    // The reader of the file the library opened under handle.
    explicit RatesReader(uint32_t handle) : handle_(handle) {}

    // Hands every bar of query that passes the range and date filters to callback, with its bar
    // index: its number among the bars the library delivers at the period, counted from the
    // start of the file's bars (bars the date filter passes over count too). The range counts
    // bars the library delivered, not bars kept. Returns at the end of the bars, when the range
    // is read, at the first bar past the end date, or at the first failed call. An exception of
    // callback passes through, after the cache is released.
    RatesReadEnd read(const RatesQuery& query, const RatesCallback& callback) const;

private:
    uint32_t handle_;
};

} // namespace explorer

#endif
