// transaction.cpp - transactions: queued replacements of bars, written in place by one pass of
// the parser at period 1.
#include "qtbfile.h"

#include <cstring>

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

// Orders the queue in place with a selection pass: ascending by barIndex, one update per bar,
// the one queued last for that bar.
void orderUpdates(std::vector<QTBRatesUpdate>& updates)
{
    for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
        std::size_t j = i + 1;
        while (j < updates.size()) {
            if (updates[j].barIndex == updates[i].barIndex) {
                updates[i] = updates[j];
                updates.erase(updates.begin() + static_cast<std::ptrdiff_t>(j));
            } else if (updates[j].barIndex < updates[i].barIndex) {
                std::swap(updates[i], updates[j]);
                ++j;
            } else {
                ++j;
            }
        }
    }
}

// The 38-byte body of a bar in file order, little-endian; volume and spread as their low bytes.
void encodeBody(const QTBRates& rates, uint8_t (&body)[QTBFile::bodySize])
{
    std::memcpy(body, &rates, 36); // the packed record's first 36 bytes are the body's layout
    body[36] = static_cast<uint8_t>(rates.volume & 0xFF);
    body[37] = static_cast<uint8_t>(rates.spread & 0xFF);
}

} // namespace

void QTBFile::writePendingRates(const QTBRatesUpdate& update, uint64_t recordPosition,
                                uint32_t& written)
{
    // With haltOnCorruptedRates the sequence test throws 10020, which the caller drops.
    if (!isValidSequence(update.rates) && ignoreCorruptedRates_) {
        return;
    }
    uint8_t body[bodySize];
    encodeBody(update.rates, body);
    // One positioned write of the whole body, so a failure cannot leave half a bar; the
    // stream keeps its position after the body, where the parse goes on.
    if (stream_->writeAt(recordPosition, body, sizeof body)) {
        ++written;
    }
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
    // Bars are found, and their bodies overwritten, by the file's current bytes.
    stream_->dropBuffer();

    std::size_t next = 0;
    parse(
        [&](const QTBRates&, const QTBRates&, const QTBRates&, const QTBRates&,
            uint64_t recordPosition, bool& stop) {
            const QTBRatesUpdate& update = pendingUpdates_[next];
            if (barCount_ - 1 != update.barIndex) {
                return;
            }
            try {
                writePendingRates(update, recordPosition, written);
            } catch (...) {
                // A failed test or write of one bar is not reported here: the commit ends with
                // 10023 since the bar is not counted.
            }
            if (++next == pendingUpdates_.size()) {
                stop = true;
            }
        },
        1, pendingUpdates_.front().barIndex, 0);

    if (written != pendingUpdates_.size()) {
        throw QTBError(QTB_ERROR_INVALID_TRANSACTION_OPERATION);
    }
}
