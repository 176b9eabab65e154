// Tests of transactions: the queue, the commit's pass over the file and the bytes on disk.
#include "engine_test_util.h"

#include <map>
#include <random>

using namespace enginetest;

namespace {

// Each test gets a 30-bar history written to a fresh temporary file and a QTBFile opened on it.
// Tests that need another layout rebuild history, rewrite path and reopen file themselves.
class transaction : public testing::Test {
protected:
    void SetUp() override
    {
        mkhistory::Options o;
        o.count = 30;
        o.junkBetween = 6;
        o.junkEvery = 4;
        history = mkhistory::build(o);
        path = writeTemp(history.bytes);
        file = std::make_unique<QTBFile>(path);
    }
    // A valid replacement of bar i (same time, other prices).
    QTBRates replacement(uint32_t i, double price) const
    {
        // Keeping the bar's own time keeps it in sequence with its neighbours. With high above and
        // low below the open, the prices stay consistent, so the update is accepted under every
        // parsing option.
        QTBRates r = history.bars[i];
        r.open = price;
        r.high = price + 1;
        r.low = price - 1;
        r.close = price + 0.5;
        // Both values exceed 255, so the stored byte differs from the value: volume 300 is stored
        // as 44 and spread 256 as 0.
        r.volume = 300; // written as its low byte
        r.spread = 256;
        return r;
    }
    // The file's bytes with bar i's body replaced by rates.
    void expectBody(std::vector<uint8_t>& expected, uint32_t i, const QTBRates& rates) const
    {
        // positions[i] is the offset of bar i's body, and mkhistory::body gives the bytes a commit
        // should put there.
        const std::vector<uint8_t> body = mkhistory::body(rates);
        std::copy(body.begin(), body.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(history.positions[i]));
    }
    uint32_t commit()
    {
        // commitTransaction reports through this argument how many bodies it wrote.
        uint32_t written = 0;
        file->commitTransaction(written);
        return written;
    }
    mkhistory::History history;
    std::string path;
    std::unique_ptr<QTBFile> file;
};

} // namespace

TEST_F(transaction, begin_twice_and_update_or_commit_without_begin_fail)
{
    // Both calls fail before a transaction begins, and written stays at 0.
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_TRANSACTION_CALL, file->updateRates(0, history.bars[0]));
    uint32_t written = 0;
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_TRANSACTION_CALL, file->commitTransaction(written));
    EXPECT_EQ(written, 0u);
    file->beginTransaction();
    file->updateRates(3, replacement(3, 2.0));
    // The refused second begin keeps the open transaction and its one queued update.
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_TRANSACTION_CALL, file->beginTransaction());
    EXPECT_TRUE(file->inTransaction());
    EXPECT_EQ(file->pendingUpdates().size(), 1u);
}

TEST_F(transaction, an_empty_commit_succeeds_and_closes)
{
    file->beginTransaction();
    // An empty queue commits nothing, ends the transaction and leaves the file unchanged.
    EXPECT_EQ(commit(), 0u);
    EXPECT_FALSE(file->inTransaction());
    EXPECT_EQ(mkhistory::readFile(path), history.bytes);
}

TEST_F(transaction, a_commit_rewrites_only_the_bodies_of_the_queued_bars)
{
    file->beginTransaction();
    file->updateRates(9, replacement(9, 9.0));
    file->updateRates(3, replacement(3, 3.0));
    file->updateRates(5, replacement(5, 5.5));
    file->updateRates(5, replacement(5, 5.0)); // queued last for bar 5: wins
    // Four updates name three bars, so the commit writes three bodies, whatever order they were
    // queued in.
    EXPECT_EQ(commit(), 3u);
    EXPECT_FALSE(file->inTransaction());
    EXPECT_TRUE(file->pendingUpdates().empty());

    std::vector<uint8_t> expected = history.bytes;
    for (const auto& [i, price] : {std::pair{3u, 3.0}, {5u, 5.0}, {9u, 9.0}}) {
        expectBody(expected, i, replacement(i, price));
    }
    EXPECT_EQ(mkhistory::readFile(path), expected);
    // Volume 300 and spread 256 are stored as their low bytes.
    EXPECT_EQ(expected[history.positions[3] + 36], 44);
    EXPECT_EQ(expected[history.positions[3] + 37], 0);
}

TEST_F(transaction, the_update_queued_last_for_a_bar_wins_in_any_order)
{
    // A fixed seed keeps the sequence of bars the same on every run.
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        // Each round starts from the original bytes and a new QTBFile, so no earlier commit shows
        // through.
        mkhistory::writeFile(path, history.bytes);
        file = std::make_unique<QTBFile>(path);
        std::map<uint32_t, QTBRates> last;
        file->beginTransaction();
        for (int n = 0; n < 12; ++n) {
            // Twelve draws over bars 0 to 7 repeat bars. The price 100 * round + n differs per
            // draw, so a body from any update but the last can be told apart.
            const uint32_t i = random() % 8;
            const QTBRates r = replacement(i, 100 * round + n);
            file->updateRates(i, r);
            last[i] = r;
        }
        // The map holds one entry per distinct bar, which is the count the commit must report.
        EXPECT_EQ(commit(), last.size());
        std::vector<uint8_t> expected = history.bytes;
        for (const auto& [i, r] : last) {
            expectBody(expected, i, r);
        }
        ASSERT_EQ(mkhistory::readFile(path), expected) << "round " << round;
    }
}

TEST_F(transaction, a_bar_past_the_end_fails_after_the_others_are_written)
{
    file->beginTransaction();
    file->updateRates(2, replacement(2, 2.0));
    // Bar 1000 lies past the 30 bars of the file.
    file->updateRates(1000, replacement(2, 2.0));
    uint32_t written = 0;
    EXPECT_QTB_ERROR(QTB_ERROR_INVALID_TRANSACTION_OPERATION, file->commitTransaction(written));
    // Bar 2 comes first and is written before the commit reaches the end. The failure then ends
    // the transaction without undoing that write.
    EXPECT_EQ(written, 1u);
    EXPECT_FALSE(file->inTransaction());
    std::vector<uint8_t> expected = history.bytes;
    expectBody(expected, 2, replacement(2, 2.0));
    EXPECT_EQ(mkhistory::readFile(path), expected);
}

TEST_F(transaction, corrupt_replacements_by_flags)
{
    QTBRates unaligned = replacement(4, 4.0);
    // Shifting the time by one second makes updateRates judge the replacement by the flags of each
    // case below.
    unaligned.time += 1;
    const struct {
        const char* name;
        bool halt, ignore;
        uint32_t updateCode; // QTB_SUCCESS: queued or dropped quietly
        bool queued;
    } cases[] = {
        {"neither", false, false, 0, true},
        {"ignore", false, true, 0, false},
        {"halt", true, false, QTB_ERROR_CORRUPT_RATES, false},
        {"both", true, true, QTB_ERROR_CORRUPT_RATES, false},
    };
    for (const auto& c : cases) {
        mkhistory::writeFile(path, history.bytes);
        file = std::make_unique<QTBFile>(path);
        // The third and fourth arguments of options are the halt and ignore flags named by the
        // case.
        file->setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, c.halt, c.ignore));
        file->beginTransaction();
        // With halt set, the update is refused at once but the transaction stays open. With only
        // ignore it is dropped quietly, and with neither it is queued and written as given.
        if (c.updateCode != 0) {
            EXPECT_QTB_ERROR(c.updateCode, file->updateRates(4, unaligned));
            EXPECT_TRUE(file->inTransaction()) << c.name;
        } else {
            file->updateRates(4, unaligned);
        }
        EXPECT_EQ(file->pendingUpdates().size(), c.queued ? 1u : 0u) << c.name;
        EXPECT_EQ(commit(), c.queued ? 1u : 0u) << c.name;
        std::vector<uint8_t> expected = history.bytes;
        if (c.queued) {
            expectBody(expected, 4, unaligned);
        }
        EXPECT_EQ(mkhistory::readFile(path), expected) << c.name;
    }
}

TEST_F(transaction, an_update_out_of_sequence_is_written_only_without_flags)
{
    // Unlike the case above, updateRates accepts these bars; they fail only at the commit, which
    // tests bar 6 against the sequence.
    const struct {
        const char* name;
        uint32_t time;
    } updates[] = {{"same_time_as_the_previous_bar", 0}, {"next_year", 1}};
    for (const auto& u : updates) {
        for (const int flags : {0, 1, 2}) {
            mkhistory::writeFile(path, history.bytes);
            file = std::make_unique<QTBFile>(path);
            // flags 1 sets ignore and flags 2 sets halt. Either one makes the out-of-sequence bar
            // fail the whole commit with nothing written.
            file->setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, flags == 2, flags == 1));
            QTBRates r = replacement(6, 6.0);
            // The time is either bar 5's, equal to the previous bar's, or 366 days of 86400
            // seconds past bar 6's own time.
            r.time = u.time == 0 ? history.bars[5].time : history.bars[6].time + 366 * 86400;
            file->beginTransaction();
            file->updateRates(6, r);
            uint32_t written = 0;
            std::vector<uint8_t> expected = history.bytes;
            if (flags == 0) {
                file->commitTransaction(written);
                EXPECT_EQ(written, 1u);
                expectBody(expected, 6, r);
            } else {
                EXPECT_QTB_ERROR(QTB_ERROR_INVALID_TRANSACTION_OPERATION, file->commitTransaction(written));
                EXPECT_EQ(written, 0u);
            }
            EXPECT_FALSE(file->inTransaction());
            EXPECT_EQ(mkhistory::readFile(path), expected) << u.name << " flags " << flags;
        }
    }
}

TEST_F(transaction, bar_0_after_a_rewind_passes_the_sequence_test_whatever_its_time)
{
    // Halt is set, so any sequence failure would end the commit.
    file->setParsingOptions(options(QTB_SEPARATOR_STANDARD, false, true, false));
    QTBRates r = replacement(0, 1.0);
    r.time = 60; // 1970
    file->beginTransaction();
    // Even a time of 60 passes for bar 0, as the test name states.
    file->updateRates(0, r);
    EXPECT_EQ(commit(), 1u);
}

TEST_F(transaction, the_commit_leaves_the_cursor_after_the_last_bar_it_wrote)
{
    // Loads bars 0 to 9 into the cache.
    file->loadHistory(1, 0, 10);
    const QTBRates cachedBar7 = file->getRates(7);
    file->beginTransaction();
    file->updateRates(7, replacement(7, 7.0));
    file->updateRates(12, replacement(12, 12.0));
    EXPECT_EQ(commit(), 2u);
    // The commit reads forward to bar 12 and stops after writing it. That leaves barCount at 13
    // and the stream at the end of bar 12's 38-byte body.
    EXPECT_EQ(file->barCount(), 13u);
    EXPECT_EQ(file->streamPosition(), history.positions[12] + 38);
    EXPECT_TRUE(sameBits(file->lastRawRecord(), history.bars[12])); // as read, before the write
    EXPECT_TRUE(sameBits(file->getRates(7), cachedBar7));           // the cache keeps old values

    // A load that resumes reads on from there; one that rewinds sees the new values.
    EXPECT_EQ(file->loadHistory(1, 13, 2), 2u);
    EXPECT_TRUE(sameBits(file->getRates(0), history.bars[13]));
    EXPECT_EQ(file->loadHistory(1, 7, 1), 1u);
    EXPECT_EQ(+file->getRates(0).open, 7.0);
    // 44 and 0 are the low bytes of volume 300 and spread 256.
    EXPECT_EQ(file->getRates(0).volume, 44u);
    EXPECT_EQ(file->getRates(0).spread, 0u);
}

TEST_F(transaction, a_commit_resumes_from_the_cursor_when_it_can)
{
    file->loadHistory(1, 0, 5); // cursor at barCount 5
    file->beginTransaction();
    // Bar 6 lies past the cursor at 5, so the commit reads on from there.
    file->updateRates(6, replacement(6, 6.0));
    EXPECT_EQ(commit(), 1u);
    file->beginTransaction();
    file->updateRates(2, replacement(2, 2.0)); // below barCount: the commit rewinds
    EXPECT_EQ(commit(), 1u);
    std::vector<uint8_t> expected = history.bytes;
    expectBody(expected, 6, replacement(6, 6.0));
    expectBody(expected, 2, replacement(2, 2.0));
    // Both commits land, whether the cursor was reached by reading on or by rewinding.
    EXPECT_EQ(mkhistory::readFile(path), expected);
}

TEST_F(transaction, closing_the_file_drops_the_queue)
{
    file->beginTransaction();
    file->updateRates(1, replacement(1, 1.0));
    // Destroying the file drops the queued update without writing it.
    file.reset();
    EXPECT_EQ(mkhistory::readFile(path), history.bytes);
}

TEST_F(transaction, a_commit_that_fails_parsing_keeps_what_it_wrote_and_closes)
{
    // Bar 10 is built with its high below its low, so a commit that has to read past it fails
    // parsing.
    mkhistory::Options o;
    o.count = 30;
    o.corrupt = {{10, mkhistory::Corruption::highBelowLow}};
    history = mkhistory::build(o);
    mkhistory::writeFile(path, history.bytes);
    file = std::make_unique<QTBFile>(path);
    // Halt is set, so the corrupt bar ends the pass.
    file->setParsingOptions(options(QTB_SEPARATOR_STANDARD, true, true, false));
    file->beginTransaction();
    file->updateRates(3, replacement(3, 3.0));
    file->updateRates(20, replacement(20, 20.0));
    uint32_t written = 0;
    // Bar 3 is written before the pass reaches bar 10, while bar 20 lies beyond it and is never
    // written. Bar 3 stays written and the transaction ends.
    EXPECT_QTB_ERROR(QTB_ERROR_CORRUPT_RATES, file->commitTransaction(written));
    EXPECT_EQ(written, 1u);
    EXPECT_FALSE(file->inTransaction());
    std::vector<uint8_t> expected = history.bytes;
    expectBody(expected, 3, replacement(3, 3.0));
    EXPECT_EQ(mkhistory::readFile(path), expected);
}
