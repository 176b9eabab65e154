// transaction.cpp - transactions: queued replacements of bars, written in place by one pass of
// the parser at period 1.
#include "qtbfile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace qtb {

void QTBFile::beginTransaction()
{
    if (inTransaction_) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_CALL);
    }
    inTransaction_ = true;
}

void QTBFile::updateRates(uint32_t barIndex, const QTBRates& rates)
{
    if (!inTransaction_) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_CALL);
    }
    // With haltOnCorruptedRates the test itself fails with 10020.
    if (!isValidRates(rates) && ignoreCorruptedRates_) {
        return;
    }
    QTBRatesUpdate update;
    update.rates = rates;
    update.barIndex = barIndex;
    pendingUpdates_.push_back(update);
}

namespace {

// Orders the queue: ascending by barIndex, one update per bar, the one queued last for that bar.
// A stable sort by barIndex keeps the updates of one bar in the order they were queued, so the
// last of each run of one barIndex is the one that wins. The sort is a radix sort of keys that
// hold the barIndex above the update's position in the queue: linear in the queue's length, so a
// million updates take milliseconds under the library's lock, and only the winners are copied.
void orderUpdates(std::vector<QTBRatesUpdate>& updates)
{
    const auto byBarIndex = [](const QTBRatesUpdate& a, const QTBRatesUpdate& b) {
        return a.barIndex < b.barIndex;
    };
    const std::size_t n = updates.size();
    bool ordered = true; // strictly ascending already: the program's one update, bars in turn
    uint32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ordered = ordered && (i == 0 || byBarIndex(updates[i - 1], updates[i]));
        largest = std::max(largest, updates[i].barIndex);
    }
    if (ordered) {
        return;
    }
    if (n > std::numeric_limits<uint32_t>::max()) {
        // The positions no longer fit beside the barIndex in a key (a queue of some 200 GB).
        std::stable_sort(updates.begin(), updates.end(), byBarIndex);
        // Walking from the back, unique keeps the first of each run: the one queued last.
        const auto kept = std::unique(
            updates.rbegin(), updates.rend(),
            [](const QTBRatesUpdate& a, const QTBRatesUpdate& b) { return a.barIndex == b.barIndex; });
        updates.erase(updates.begin(), kept.base());
        return;
    }

    // Least significant digit first, one pass per digit up to the largest barIndex's top bit; each
    // pass is stable, so the keys end ascending by barIndex and, within one barIndex, by position.
    // The digits of every pass are counted in the one read of the queue that makes the keys.
    constexpr int digitBits = 11;
    constexpr uint32_t digitMask = (uint32_t{1} << digitBits) - 1;
    const int passes = (static_cast<int>(std::bit_width(largest)) + digitBits - 1) / digitBits;
    // Per pass, the count of each digit, then the next slot of each digit.
    std::vector<std::array<uint32_t, digitMask + 1>> next(passes);
    auto keys = std::make_unique_for_overwrite<uint64_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t barIndex = updates[i].barIndex;
        keys[i] = uint64_t{barIndex} << 32 | i;
        for (int pass = 0; pass < passes; ++pass) {
            ++next[pass][barIndex >> (pass * digitBits) & digitMask];
        }
    }
    if (passes > 0) {
        auto spare = std::make_unique_for_overwrite<uint64_t[]>(n);
        for (int pass = 0; pass < passes; ++pass) {
            uint32_t slot = 0;
            for (uint32_t& count : next[pass]) {
                slot += std::exchange(count, slot);
            }
            const int shift = 32 + pass * digitBits;
            for (std::size_t i = 0; i < n; ++i) {
                spare[next[pass][keys[i] >> shift & digitMask]++] = keys[i];
            }
            std::swap(keys, spare);
        }
    }

    // The last key of each run of one barIndex names the update that wins.
    const auto wins = [&](std::size_t i) { return i + 1 == n || keys[i] >> 32 != keys[i + 1] >> 32; };
    std::size_t winners = 0;
    for (std::size_t i = 0; i < n; ++i) {
        winners += wins(i) ? 1 : 0;
    }
    std::vector<QTBRatesUpdate> result;
    result.reserve(winners);
    for (std::size_t i = 0; i < n; ++i) {
        if (wins(i)) {
            result.push_back(updates[static_cast<uint32_t>(keys[i])]);
        }
    }
    updates.swap(result);
}

// The 38-byte body of a bar in file order, little-endian; volume and spread as their low bytes.
void encodeBody(const QTBRates& rates, uint8_t (&body)[QTBFile::bodySize])
{
    std::memcpy(body, &rates, 36); // the packed record's first 36 bytes are the body's layout
    body[36] = static_cast<uint8_t>(rates.volume & 0xFF);
    body[37] = static_cast<uint8_t>(rates.spread & 0xFF);
}

} // namespace

bool QTBFile::writePendingRates(const QTBRatesUpdate& update, uint64_t recordPosition, uint32_t& written)
{
    // With haltOnCorruptedRates the sequence test throws 10020, which the caller drops.
    if (!isValidSequence(update.rates) && ignoreCorruptedRates_) {
        return true;
    }
    uint8_t body[bodySize];
    encodeBody(update.rates, body);
    // One positioned write of the whole body, so a failure cannot leave half a bar, and readers
    // never see half of it; the stream keeps its position after the body, where the parse goes on.
    switch (stream_->writeBody(recordPosition, body, sizeof body)) {
    case platform::FileStream::BodyWrite::written:
        ++written;
        return true;
    case platform::FileStream::BodyWrite::failed:
        return true;
    case platform::FileStream::BodyWrite::outside: // another writer has cut the file meanwhile
    case platform::FileStream::BodyWrite::refused:
        break;
    }
    return false;
}

void QTBFile::commitTransaction(uint32_t& written)
{
    if (!inTransaction_) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_CALL);
    }
    // Clean-up on every way out from here.
    struct CleanUp {
        QTBFile& file;
        ~CleanUp()
        {
            file.pendingUpdates_.clear();
            file.stream_->flush();
            file.inTransaction_ = false;
        }
    } cleanUp{*this};

    if (pendingUpdates_.empty()) {
        return;
    }
    orderUpdates(pendingUpdates_);
    // Bars are found, and their bodies overwritten, by the file's current bytes (a parse never
    // serves bytes read before it).

    std::size_t next = 0;
    parse(
        [&](const QTBRates&, const QTBRates&, const QTBRates&, const QTBRates&, uint64_t recordPosition,
            bool& stop) {
            const QTBRatesUpdate& update = pendingUpdates_[next];
            if (cursor_.barCount - 1 != update.barIndex) {
                return;
            }
            bool goOn = true;
            try {
                goOn = writePendingRates(update, recordPosition, written);
            } catch (...) {
                // A failed test or write of one bar is not reported here: the commit ends with
                // 10023 since the bar is not counted.
            }
            // A body that no longer lies inside the file ends the commit (10023): the file
            // never grows.
            if (!goOn || ++next == pendingUpdates_.size()) {
                stop = true;
            }
        },
        1, pendingUpdates_.front().barIndex, 0);

    if (written != pendingUpdates_.size()) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    }
}

} // namespace qtb
