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
#include <vector>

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
    if (!admits(rates, BarTests::values)) {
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

// The bodies of a commit waiting to be written: those that lie within one span of the file are
// written together, under one lock, after one check that the file still holds the bars they
// replace (its header's version and marker, the separator before every body and the body the
// parse read there). The file size limit is read once per commit. What is still queued is written
// when the batch goes, on every way out of the commit's parse, so a failure keeps (and counts)
// every bar before it.
class BodyBatch {
public:
    BodyBatch(platform::FileStream& stream, const std::vector<uint8_t>& separator, uint32_t& written)
        : stream_(stream), written_(written),
          limit_(platform::FileStream::writeLimit()), check_{headerMarks, separator}
    {
        // Bodies do not overlap, so a span holds this many at most: queued bodies never move, and
        // writing them out, on every way out of the commit too, needs no memory of its own.
        constexpr std::size_t most = platform::FileStream::bodySpan / QTBFile::bodySize + 1;
        bytes_.resize(2 * most * QTBFile::bodySize);
        batch_.reserve(most);
    }
    ~BodyBatch() { writeOut(); }
    BodyBatch(const BodyBatch&) = delete;
    BodyBatch& operator=(const BodyBatch&) = delete;

    // Queues the body of rates at offset, where the parse read the record `found` (after the
    // bodies queued so far), writing those first when the body lies beyond their span. False once
    // a body could not be written and the commit must stop (the file no longer held what the parse
    // read, a body lay outside the file, or another user kept its bytes locked too long).
    bool add(uint64_t offset, const QTBRates& rates, const QTBRates& found)
    {
        if (!batch_.empty() &&
            offset + QTBFile::bodySize - batch_.front().offset > platform::FileStream::bodySpan) {
            writeOut();
        }
        if (stopped_) {
            return false;
        }
        uint8_t* body = bytes_.data() + 2 * batch_.size() * QTBFile::bodySize;
        uint8_t* old = body + QTBFile::bodySize;
        encode(rates, body);
        encode(found, old); // the parse took the record from these bytes, unchanged
        batch_.push_back({offset, body, QTBFile::bodySize, old});
        return true;
    }

private:
    // The packed record's first 36 bytes are the body's layout; volume and spread go as their low
    // bytes.
    static void encode(const QTBRates& rates, uint8_t* body) noexcept
    {
        std::memcpy(body, &rates, 36);
        body[36] = static_cast<uint8_t>(rates.volume & 0xFF);
        body[37] = static_cast<uint8_t>(rates.spread & 0xFF);
    }

    void writeOut() noexcept
    {
        if (!stopped_) {
            const platform::FileStream::BodyWrites result = stream_.writeBodies(batch_, limit_, check_);
            written_ += static_cast<uint32_t>(result.written);
            stopped_ = result.stopped;
        }
        batch_.clear();
    }

    // The header bytes every history file holds: the version and the marker with its zero unit.
    static constexpr uint8_t versionBytes[4] = {QTBFile::headerVersion & 0xFF, QTBFile::headerVersion >> 8, 0,
                                                0};
    static constexpr uint8_t markerBytes[16] = {'H', 0, 'i', 0, 's', 0, 't', 0, 'o', 0, 'r', 0, 'y', 0, 0, 0};
    static constexpr platform::FileStream::RunCheck::Mark headerMarks[2] = {
        {0, versionBytes},
        {QTBFile::markerOffset, markerBytes},
    };

    platform::FileStream& stream_;
    uint32_t& written_;
    const uint64_t limit_;
    const platform::FileStream::RunCheck check_;
    std::vector<uint8_t> bytes_;                    // each queued body, then the one it replaces
    std::vector<platform::FileStream::Body> batch_; // where each goes, and its bytes in bytes_
    bool stopped_ = false;
};

} // namespace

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
            file.inTransaction_ = false;
        }
    } cleanUp{*this};

    if (pendingUpdates_.empty()) {
        return;
    }
    orderUpdates(pendingUpdates_);
    // Bars are found, and their bodies overwritten, by the file's current bytes (a parse never
    // serves bytes read before it).
    {
        BodyBatch batch(*stream_, separatorBytes_, written);
        std::size_t next = 0;
        parse(
            [&](const QTBRates&, const QTBRates& record, const QTBRates&, const QTBRates&,
                uint64_t recordPosition, bool& stop) {
                const QTBRatesUpdate& update = pendingUpdates_[next];
                if (cursor_.barCount - 1 != update.barIndex) {
                    return;
                }
                // A replacement that the corruption-handling options do not accept where it is
                // written (out of sequence there) is not written, and so not counted, and the
                // commit ends with QTB_ERROR_INVALID_TRANSACTION_OPERATION.
                bool goOn = true;
                if (judge(update.rates, BarTests::sequence) == BarVerdict::accept) {
                    goOn = batch.add(recordPosition, update.rates, record);
                }
                if (!goOn || ++next == pendingUpdates_.size()) {
                    stop = true;
                }
            },
            1, pendingUpdates_.front().barIndex, 0);
    }
    if (written != pendingUpdates_.size()) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    }
}

} // namespace qtb
