// qtbfile.h - QTBFile, one open history file: its header, the bar parser with its resumable
// cursor, the history cache and transactions.
//
// History file layout (little-endian): uint32 version 501 at 0; the UTF-16 marker "History" and
// a zero unit at 132; the UTF-16 symbol and a zero unit at 164; the uint32 precision at 15237.
// Bars are searched from offset 15144 on: each is a separator (none, the standard 84 88 18 01, or
// 1 to 8 custom bytes) followed by a 38-byte body: uint32 time, float64 open, high, low, close,
// one byte of volume and one byte of spread. Bytes before the first separator and stray bytes
// between a body and the next separator are passed over.
//
// Every failure is a QTBError carrying a code (common.h). A QTBFile has no lock of its own; the
// exported functions serialise access to it.
#ifndef QTB_QTBFILE_H
#define QTB_QTBFILE_H

#include "common.h"
#include "hugepages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qtb {

// The parser's per-bar callback. Arguments, in order:
//   bar            the delivered bar: at period 1 the record itself, above it the finished aggregate
//   record         the record just accepted; above period 1 the one that finished `bar` and
//                  begins the next aggregate
//   lastBar        the bar formed before `bar` since the cursor was rewound, or the initial value
//   lastRawRecord  the record accepted before `record` since the rewind, or the initial value
//   recordPosition the 64-bit file offset of `record`'s time field (just after its separator)
//   stop           false; set it to true to end the parse after this bar
// While it runs, the file object's barCount() is the number of the bar being delivered (from 1)
// and lastRawRecord() still holds the previous record. A failure it throws ends the parse and
// passes to the parse's caller.
using RatesSink = FunctionRef<void(const QTBRates& bar, const QTBRates& record, const QTBRates& lastBar,
                                   const QTBRates& lastRawRecord, uint64_t recordPosition, bool& stop)>;

// The parse cursor: how far parsing has got and what it has formed since the cursor was last
// rewound. With the stream's position it lets a parse go on where the previous one ended, so a
// reader that walks the file in windows reads every bar once.
//   After a success (the sink set stop, or maxCount bars were delivered): the stream stands just
//   after the record that finished the last delivered bar; barCount is that bar's number,
//   lastRawRecord() is that record, and above period 1 lastBar() is the delivered bar and that
//   record has begun the next aggregate.
//   At the end of the data: the stream stands at the end of the file and the counts include
//   every record accepted; above period 1 the aggregate still open is not delivered but kept, so
//   a call that resumes after the file has grown goes on with it.
//   After a read that failed inside a bar (its separator or body cut by the end of the file, or a
//   read held up by a lock past the wait): the stream stands before that bar, at the first byte
//   of its separator (of its body, with no separator) or of junk before it that the search then
//   goes through again, and every record before it is counted, so a call that resumes reads the
//   bar whole, at its own place, once the file holds it; above period 1 the aggregate still open
//   stays, as at the end of the data.
//   After any other failure (a corrupt record under haltOnCorruptedRates, a failure of the sink):
//   every record accepted before it is counted (also one whose delivery the sink failed) and the
//   stream stands after the record, so a call that resumes goes on after it.
// Rewound (the stream at the start of the bar area, both counts 0, lastBar() and lastRawRecord()
// the initial value) when the file object is made, by every setParsingOptions, which keeps
// `period`, by a parse at another period or with a skip below barCount, and by a parse that
// finds the stream past the end of the file (another writer cut it before the cursor).
struct ParseCursor {
    uint32_t rawRecordCount = 0; // records accepted since the rewind
    uint32_t barCount = 0;       // bars formed at `period` since the rewind, delivered or not
    uint32_t period = 0;         // the period barCount counts at; 0 before the first parse

    // A parse at period with skip goes on from here rather than from the start of the bar area.
    bool resumes(uint32_t atPeriod, uint32_t skip) const noexcept
    {
        return period == atPeriod && skip >= barCount;
    }
    // Everything but the stream's position and `period`.
    void rewind() noexcept;

    const QTBRates& lastRawRecord() const noexcept { return records_[lastRawSlot_]; }
    // At period 1 every bar is its record, so the last bar is the last record and is not kept
    // apart.
    const QTBRates& lastBar() const noexcept { return period == 1 ? lastRawRecord() : lastBar_; }

    // Where the next record is read; accept() takes it from there.
    QTBRates& nextRecord() noexcept { return records_[lastRawSlot_ ^ 1]; }
    // Accepts the record in nextRecord(). Returns the bar it finishes (at period 1 the record
    // itself, above it the aggregate), with barCount counting it; closeBar() must follow on every
    // way out, once the bar was delivered or passed over. Null when the record begins or grows
    // the aggregate; it is then taken as lastRawRecord() and counted already.
    const QTBRates* accept() noexcept;
    // Ends the bar accept() returned: above period 1 it becomes lastBar() and its finishing
    // record begins the next aggregate; the record becomes lastRawRecord() and is counted.
    void closeBar() noexcept;

    // The record would follow lastRawRecord(): true right after a rewind, else lastRawRecord()'s
    // time is below rates.time and in the same UTC calendar year.
    bool inSequence(const QTBRates& rates) const noexcept;

private:
    void settle() noexcept
    {
        lastRawSlot_ ^= 1;
        ++rawRecordCount;
    }

    QTBRates lastBar_ = initialRates(); // above period 1 only (see lastBar())
    // Above period 1: the bar under construction, open once a record was accepted since the
    // rewind (begun by the record that finished the last bar, or by the first record).
    QTBRates aggregate_ = initialRates();
    // The last accepted record and the record being read take turns in two slots, so accepting
    // a record copies nothing: lastRawRecord() is records_[lastRawSlot_], nextRecord() the other.
    QTBRates records_[2] = {initialRates(), initialRates()};
    uint32_t lastRawSlot_ = 0;
    // The UTC year [start, end) inSequence last looked at, so most tests need no conversion.
    mutable int64_t yearStart_ = 1;
    mutable int64_t yearEnd_ = 0;
};

class QTBFile {
public:
    static constexpr uint32_t headerVersion = 501;
    static constexpr uint64_t markerOffset = 132;
    static constexpr uint64_t symbolOffset = 164;
    static constexpr uint64_t barAreaOffset = 15144;
    static constexpr uint64_t precisionOffset = 15237;
    static constexpr std::size_t bodySize = 38;
    static constexpr uint8_t standardSeparator[4] = {0x84, 0x88, 0x18, 0x01};

    // Opens the history file at path (UTF-8) for reading and writing (created empty when missing),
    // checks the version (QTB_ERROR_INVALID_HEADER) and the marker (QTB_ERROR_INVALID_HISTORY_FILE),
    // reads the symbol and the precision, and applies the default parsing options (standard
    // separator, every flag off), which rewinds the parse cursor. A file the system sizes at 0
    // gives QTB_ERROR_END_OF_FILE before any read. Codes: QTB_ERROR_FILE_ACCESS,
    // QTB_ERROR_INVALID_HEADER, QTB_ERROR_READ, QTB_ERROR_SEEK, QTB_ERROR_END_OF_FILE,
    // QTB_ERROR_INVALID_HISTORY_FILE.
    explicit QTBFile(const std::string& path);
    ~QTBFile();
    QTBFile(const QTBFile&) = delete;
    QTBFile& operator=(const QTBFile&) = delete;

    // ---- Header ----------------------------------------------------------------------------
    const char16_t* symbol() const noexcept { return symbol_.c_str(); } // zero-terminated
    uint32_t precision() const noexcept { return precision_; }
    // The open history file, so that an export can tell whether its output is this same file.
    const platform::FileStream& stream() const noexcept { return *stream_; }

    // ---- Parser ----------------------------------------------------------------------------
    // Validates and applies options (a flag byte other than 0 counts as on) and rewinds the
    // cursor. QTB_ERROR_INVALID_PARSING_OPTION for a separator kind other than the three or a
    // custom length outside 1-8; a failure changes nothing.
    void setParsingOptions(const QTBParsingOptions& options);

    // Parses bars from the cursor, aggregated to period minutes (any period >= 1 makes sense;
    // the exports refuse 0), passes over bars until barCount() exceeds skip, and hands every
    // further bar to sink until maxCount bars (0: no limit) were delivered, the sink sets stop,
    // or the file ends. Returns the bars delivered by this call.
    //
    // The cursor resumes when period equals cursorPeriod() and skip is not below barCount(), and
    // the file still reaches the stream's position; otherwise it is rewound to offset 15144. At a
    // period above 1 the aggregate still open when a call ends stays with the cursor and a call
    // that resumes goes on with it, so windows deliver the same bars as one call; the end of the
    // file does not deliver it. After a failure no count is returned and the cursor stays as
    // ParseCursor says: before the bar a read failed in, or after the record that failed.
    // Codes: QTB_ERROR_READ, QTB_ERROR_SEEK, QTB_ERROR_END_OF_FILE, QTB_ERROR_CORRUPT_RATES, and
    // whatever the sink throws.
    uint32_t parse(RatesSink sink, uint32_t period, uint32_t skip, uint32_t maxCount);

    // Time a multiple of 60 and high not below low (NaN passes).
    static bool isValidRates(const QTBRates& rates) noexcept
    {
        return rates.time % 60 == 0 && !(rates.high < rates.low);
    }
    // True right after a rewind (no record accepted yet); otherwise the time of lastRawRecord()
    // must be below rates.time and in the same UTC calendar year.
    bool isValidSequence(const QTBRates& rates) const noexcept { return cursor_.inSequence(rates); }

    // The tests a bar is put to: its values (isValidRates), its place after lastRawRecord()
    // (isValidSequence), or both, values first.
    enum class BarTests : uint8_t { values, sequence, both };
    // What becomes of a bar under the corruption-handling options.
    enum class BarVerdict : uint8_t {
        accept, // it passed the tests, or neither option is on
        skip,   // it failed a test with ignoreCorruptedRates alone on: passed over
        fail,   // it failed a test with haltOnCorruptedRates on: the call fails (QTB_ERROR_CORRUPT_RATES)
    };
    // The one decision on a bar under the corruption-handling options, for the parser's records
    // (both tests), a queued replacement (values) and a replacement where it is written
    // (sequence). With neither option on a bar is accepted untested.
    BarVerdict judge(const QTBRates& rates, BarTests tests) const noexcept
    {
        if (!haltOnCorruptedRates_ && !ignoreCorruptedRates_) {
            return BarVerdict::accept;
        }
        const bool valid = (tests == BarTests::sequence || isValidRates(rates)) &&
                           (tests == BarTests::values || isValidSequence(rates));
        if (valid) {
            return BarVerdict::accept;
        }
        return haltOnCorruptedRates_ ? BarVerdict::fail : BarVerdict::skip;
    }
    // judge() for a call that fails with the bar: true to take the bar, false to pass it over;
    // QTB_ERROR_CORRUPT_RATES when the verdict is fail.
    bool admits(const QTBRates& rates, BarTests tests) const
    {
        const BarVerdict verdict = judge(rates, tests);
        if (verdict == BarVerdict::fail) {
            throw QTBError(QTB_ERROR_CORRUPT_RATES);
        }
        return verdict == BarVerdict::accept;
    }

    // The parse cursor (with the stream's position).
    uint32_t rawRecordCount() const noexcept { return cursor_.rawRecordCount; }
    uint32_t barCount() const noexcept { return cursor_.barCount; }
    uint32_t cursorPeriod() const noexcept { return cursor_.period; }
    const QTBRates& lastBar() const noexcept { return cursor_.lastBar(); }
    const QTBRates& lastRawRecord() const noexcept { return cursor_.lastRawRecord(); }
    uint64_t streamPosition() const noexcept { return stream_->position(); }
    uint64_t streamLength() const noexcept { return stream_->length(); }

    // The options in force.
    const std::vector<uint8_t>& separatorBytes() const noexcept { return separatorBytes_; }
    bool fastParse() const noexcept { return fastParse_; }
    bool haltOnCorruptedRates() const noexcept { return haltOnCorruptedRates_; }
    bool ignoreCorruptedRates() const noexcept { return ignoreCorruptedRates_; }

    // ---- History cache ---------------------------------------------------------------------
    // Empties the cache, marks it loaded with period, and fills it through parse(). Returns the
    // number of bars cached. After a failure the cache keeps the bars appended before it and
    // stays loaded with the new period.
    uint32_t loadHistory(uint32_t period, uint32_t skip, uint32_t maxCount);
    void unloadHistory() noexcept;
    uint32_t historyLength() const noexcept { return static_cast<uint32_t>(historyCache_.size()); }
    // The bars the cache has room for; its memory stays from one load to the next.
    std::size_t historyCapacity() const noexcept { return historyCache_.capacity(); }
    bool isLoaded() const noexcept { return loaded_; }
    uint32_t period() const noexcept { return period_; }
    // The cached bar at index, valid until the cache changes; QTB_ERROR_INVALID_INDEX when index
    // is not below historyLength().
    const QTBRates& getRates(uint32_t index) const
    {
        if (index >= historyCache_.size()) {
            throw QTBError(QTB_ERROR_INVALID_INDEX);
        }
        return historyCache_[index];
    }
    // Calls callback with the cached bars start, start+1, ... (by reference), at most count of
    // them (0: to the end). Returns the number of calls; 0 when start is not below the length.
    uint32_t forEachCachedRate(FunctionRef<void(const QTBRates&)> callback, uint32_t start, uint32_t count);

    // ---- Transactions ----------------------------------------------------------------------
    // QTB_ERROR_INVALID_TRANSACTION_CALL when a transaction is open already (it stays open with
    // its queue).
    void beginTransaction();
    // Queues the replacement of bar barIndex (counted among the bars parsed at period 1 under the
    // options in force, on from the cursor when the commit's parse resumes it).
    // QTB_ERROR_INVALID_TRANSACTION_CALL outside a transaction; a bar failing
    // isValidRates gives QTB_ERROR_CORRUPT_RATES with haltOnCorruptedRates, is dropped silently
    // with only ignoreCorruptedRates, queued otherwise.
    void updateRates(uint32_t barIndex, const QTBRates& rates);
    // Overwrites the queued bars in place (the update queued last for a bar wins), adding 1 to
    // written for every bar written, also when the commit then fails.
    // QTB_ERROR_INVALID_TRANSACTION_CALL outside a transaction (nothing else happens); otherwise
    // the queue is emptied and the transaction closed on every way out.
    // QTB_ERROR_INVALID_TRANSACTION_OPERATION when fewer bars were written than distinct bars
    // queued; a replacement that the corruption-handling options do not accept where it is written
    // (out of sequence there) is not written. A run of bodies that finds the file no longer
    // holding the bars parsed (its header's version and marker, the separator before each body,
    // each body as the parse read it), or whose bytes another user keeps locked past the call's
    // waiting budget, writes nothing and ends the commit there; one that reaches a body no longer
    // inside the file (cut by another writer) writes the bodies before it and ends the commit
    // there. So no bar is written over anything but the bar the parse read, and among users of the
    // library the file never grows; a body the disk takes only in part is put back and not
    // counted. The parser's codes for a failure of the parse.
    void commitTransaction(uint32_t& written);
    bool inTransaction() const noexcept { return inTransaction_; }
    const std::vector<QTBRatesUpdate>& pendingUpdates() const noexcept { return pendingUpdates_; }

    // ---- Reading helpers -------------------------------------------------------------------
    // Each works on the stream at its position. A failed read or seek throws QTB_ERROR_END_OF_FILE
    // when the stream stands at the end of the file, else QTB_ERROR_READ (read) or QTB_ERROR_SEEK
    // (seek).
    void seekTo(uint64_t position);
    std::u16string readZeroTerminatedString();
    template <typename T>
    T read();                                      // T: uint32_t, char16_t, uint8_t, double
    std::size_t read(void* buffer, std::size_t n); // block: fewer at the end or after a failed read

private:
    void rewind();
    // The bytes a parse call from the cursor is expected to read (0: to the end of the file).
    std::size_t expectedBytes(uint32_t skip, uint32_t maxCount, uint32_t period) const noexcept;
    [[noreturn]] void failRead();
    class BarReader; // one parse call's reading of bars (parser.cpp)

    std::unique_ptr<platform::FileStream> stream_;
    std::u16string symbol_;
    uint32_t precision_ = 0;

    // Parsing options.
    std::vector<uint8_t> separatorBytes_;
    bool fastParse_ = false;
    bool haltOnCorruptedRates_ = false;
    bool ignoreCorruptedRates_ = false;

    ParseCursor cursor_; // with the stream's position

    // History cache.
    std::vector<QTBRates, qtb::core::LargeAllocator<QTBRates>> historyCache_;
    bool loaded_ = false;
    uint32_t period_ = 0;

    // Transaction.
    bool inTransaction_ = false;
    std::vector<QTBRatesUpdate> pendingUpdates_;
};

template <>
uint32_t QTBFile::read<uint32_t>();
template <>
char16_t QTBFile::read<char16_t>();
template <>
uint8_t QTBFile::read<uint8_t>();
template <>
double QTBFile::read<double>();

} // namespace qtb

#endif
