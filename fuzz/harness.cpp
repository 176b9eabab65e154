// harness.cpp - one fuzz input through the C interface, with the invariants of harness.h.
#include "harness.h"

#include "tempfolder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

namespace qtbfuzz {
namespace {

// Short name for the custom separator kind, used both in comparisons and as a folded value in
// decode.
constexpr uint32_t kCustom = QTB_SEPARATOR_CUSTOM;
// The first 36 bytes of a QTBRates as they lie in memory, then the low byte of volume and the low
// byte of spread.
constexpr std::size_t bodySize = 38;
// growingFileReadsAsOneLoad skips files no longer than this and never cuts a file before it.
constexpr std::size_t headerEnd = 15241; // after the precision, the header's last field

// The default failure handler: it flushes stderr before aborting so the message is not lost.
[[noreturn]] void abortWith(const std::string& message)
{
    std::fprintf(stderr, "qtb fuzz invariant broken: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

// The handler fail reports through; setFailureHandler replaces it, and a null handler puts
// abortWith back.
FailureHandler failureHandler = abortWith;

template <typename... Parts>
[[noreturn]] void fail(const Parts&... parts)
{
    // The fold streams every part in order, so fail("cached bar ", 3, " changed") reports "cached
    // bar 3 changed".
    std::ostringstream text;
    (text << ... << parts);
    failureHandler(text.str());
    std::abort(); // a handler must not return
}

// ---- Files --------------------------------------------------------------------------------

// The folder of the history copy and the CSV outputs: the process's own, removed at exit.
const std::filesystem::path& workFolder()
{
    // The static is set up on the first call, and the locale is set then too. Every Run's
    // constructor calls workFolder, so the setting is in place before any export.
    static const std::filesystem::path& folder = []() -> const std::filesystem::path& {
        // CSV exports without separators take the user's settings: make them the same everywhere.
        ::setenv("LC_ALL", "C", 1);
        return testsupport::processFolder();
    }();
    return folder;
}

std::optional<std::vector<uint8_t>> readBytes(const std::string& path)
{
    // The stream opens at the end so tellg gives the size, then it rewinds. A file that cannot be
    // opened gives nullopt, so two missing files compare equal.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeBytes(const std::string& path, const uint8_t* data, std::size_t size)
{
    // The file is truncated first. A write failure goes straight to abortWith, not to the
    // replaceable handler.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        abortWith("cannot write " + path);
    }
}

std::u16string utf16(const std::string& text)
{
    // Each byte becomes one UTF-16 unit.
    return std::u16string(text.begin(), text.end());
}

// ---- Bars ---------------------------------------------------------------------------------

bool sameBits(const QTBRates& a, const QTBRates& b)
{
    // Byte-for-byte comparison: prices that are NaN with equal bits match, and 0.0 and -0.0
    // differ, where == would judge both cases the other way.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(const QTBRates& bar)
{
    std::ostringstream text;
    text << "{time " << bar.time << ", open " << bar.open << ", high " << bar.high << ", low " << bar.low
         << ", close " << bar.close << ", volume " << bar.volume << ", spread " << bar.spread << "}";
    return text.str();
}

// The body as a commit writes it: time and prices as they are, volume and spread as low bytes.
std::vector<uint8_t> bodyOf(const QTBRates& rates)
{
    std::vector<uint8_t> body(bodySize);
    // The first 36 bytes go in unchanged; volume and spread keep only their low byte, so a volume
    // of 300 is stored as 44.
    std::memcpy(body.data(), &rates, 36);
    body[36] = static_cast<uint8_t>(rates.volume);
    body[37] = static_cast<uint8_t>(rates.spread);
    return body;
}

// The bar a commit of rates leaves in the file, as a load reads it back.
QTBRates asStored(QTBRates rates)
{
    // The same masking as bodyOf: a committed volume of 300 reads back as 44.
    rates.volume &= 0xFF;
    rates.spread &= 0xFF;
    return rates;
}

QTBRates initialRates()
{
    QTBRates rates{};
    // All four prices get one fixed bit pattern, and time, volume and spread are zero. readCache
    // demands that a failed QTBGetRates leaves exactly these bits.
    rates.open = rates.high = rates.low = rates.close = std::bit_cast<double>(uint64_t{0x7FFC000000000000});
    return rates;
}

bool isValidRates(const QTBRates& rates)
{
    // A bar is valid when its time is a whole minute and high is not below low. A NaN high or low
    // passes, because comparisons with NaN are false.
    return rates.time % 60 == 0 && !(rates.high < rates.low);
}

// ---- The control block --------------------------------------------------------------------

uint32_t le32(const uint8_t* p)
{
    // p[3] is widened to uint32_t before the shift by 24, so a top byte of 0x80 or more does not
    // land in int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The fuzz input's control block, reduced to ranges that give the library both valid and rejected
// arguments.
struct Decoded {
    QTBParsingOptions options{};
    uint32_t period = 1;
    uint32_t skip = 0;
    uint32_t maxCount = 0;
    uint32_t window = 1;
    uint32_t growFrom = 0; // 1/1024ths of the file after the header
    // Pairs of (operation, argument) bytes, one pair per script step.
    uint8_t script[2 * scriptLength] = {};
};

Decoded decode(const uint8_t* control)
{
    Decoded d;
    // The parsing options are taken raw from the start of the control block.
    std::memcpy(&d.options, control, sizeof d.options);
    const uint32_t kind = d.options.separator;
    // An unknown separator kind is folded by its low two bits into none, standard or custom. Kinds
    // whose low two bits are both set stay as they are, so validOptions rejects them and rejected
    // options still reach the library.
    if (kind != QTB_SEPARATOR_NONE && kind != QTB_SEPARATOR_STANDARD && kind != kCustom) {
        static constexpr uint32_t folded[3] = {QTB_SEPARATOR_NONE, QTB_SEPARATOR_STANDARD, kCustom};
        if ((kind & 3) != 3) {
            d.options.separator = folded[kind & 3];
        }
    }
    // The length stays in 0 to 9, so 0 and 9 still occur and are rejected.
    d.options.customSeparatorLength %= 10;
    const uint32_t period = le32(control + 16);
    // Periods at or above 0xFFFF0000 pass unchanged; any other is taken modulo 64, so 130 becomes
    // 2 and 0, the rejected period, comes up often.
    d.period = period >= 0xFFFF0000u ? period : period % 64;
    // One 16-bit field feeds two values: its low 6 bits give skip and its top 10 bits give
    // growFrom. For example, 261 gives skip 5 and growFrom 4.
    d.skip = (control[20] | control[21] << 8) % 64;
    d.growFrom = (control[20] | control[21] << 8) >> 6;
    d.maxCount = control[22];
    // The window is 1 to 31; 0 and 32 both become 1.
    d.window = std::max<uint32_t>(1, control[23] % 32);
    std::memcpy(d.script, control + 24, sizeof d.script);
    return d;
}

// The options the harness expects QTBSetParsingOptions to accept: none, standard, or custom with a
// length of 1 to 8.
bool validOptions(const QTBParsingOptions& o)
{
    return o.separator == QTB_SEPARATOR_NONE || o.separator == QTB_SEPARATOR_STANDARD ||
           (o.separator == kCustom && o.customSeparatorLength >= 1 && o.customSeparatorLength <= 8);
}

// The options a handle is assumed to have when opened; the reopen step resets inForce_ to them.
QTBParsingOptions defaultOptions()
{
    QTBParsingOptions o{};
    o.separator = QTB_SEPARATOR_STANDARD;
    return o;
}

// The k-th update of a script step with argument arg: its bar number (some past the end of the
// seeds' files) and a bar that is valid unless the argument's top bits break it.
uint32_t updateIndex(uint8_t arg, uint32_t k)
{
    // The bar number lies in 0 to 79. For arg 5 and k 1 it is (5 * 4 + 11) % 80 = 31.
    return (arg * (k + 3u) + 11u * k) % 80u;
}

QTBRates updateRates(uint8_t arg, uint32_t k)
{
    QTBRates r;
    // Setting arg's top bit adds 7 seconds, so the time is no whole minute and isValidRates
    // rejects the bar.
    r.time = 1672531200u + (arg * 7u + k) * 60u + ((arg & 0x80) != 0 ? 7u : 0u);
    r.open = 1.0 + arg / 256.0;
    r.high = r.open + 0.001 * (k + 1);
    r.low = r.open - 0.001;
    r.close = r.open + 0.0005;
    if ((arg & 0x40) != 0) { // high below low
        const double high = r.high;
        r.high = r.low;
        r.low = high;
    }
    r.volume = arg * 3u + k; // above 255 for some: only the low byte is stored
    // The spread is at most 63, so it survives the one-byte store unchanged.
    r.spread = arg >> 2;
    return r;
}

// ---- Calls and their codes ----------------------------------------------------------------

void expectCode(const char* call, uint32_t code, std::initializer_list<uint32_t> allowed)
{
    // The code must be one of those allowed. Every code, success included, must then have a
    // message call that succeeds, and a non-success code must have a non-empty message.
    if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) {
        std::ostringstream set;
        for (uint32_t a : allowed) {
            set << " " << a;
        }
        fail(call, " returned ", code, ", expected one of", set.str());
    }
    char16_t message[128];
    // The first unit is preset to a non-zero value, so the empty-message test sees only what the
    // call wrote.
    message[0] = u'\xFFFF';
    if (QTBGetErrorMessage(code, 0, message) != QTB_SUCCESS || (code != QTB_SUCCESS && message[0] == 0)) {
        fail("no message for code ", code, " of ", call);
    }
}

// The final code of a load or of a read in windows, and the bars it gave.
struct LoadResult {
    uint32_t code = 0;
    std::vector<QTBRates> bars;
};

// The cached bars of a handle, through QTBGetRates; checks the length and the index bound.
std::vector<QTBRates> readCache(uint32_t handle)
{
    // Preset to all ones; the length is trusted only after a successful call.
    uint32_t length = 0xFFFFFFFF;
    const uint32_t code = QTBGetHistoryLength(handle, &length);
    if (code != QTB_SUCCESS) {
        fail("QTBGetHistoryLength after a load returned ", code);
    }
    std::vector<QTBRates> bars(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (QTBGetRates(handle, i, &bars[i]) != QTB_SUCCESS) {
            fail("QTBGetRates(", i, ") of ", length, " cached bars failed");
        }
    }
    // Left unset on purpose: the failing call below must fill it with initialRates' bits, or the
    // check fails.
    QTBRates past;
    expectCode("QTBGetRates past the end", QTBGetRates(handle, length, &past), {QTB_ERROR_INVALID_INDEX});
    if (!sameBits(past, initialRates())) {
        fail("a failed QTBGetRates left ", describe(past));
    }
    return bars;
}

// What is wrong with the lines of a CSV file (empty when nothing); counts its lines.
std::string csvShape(const std::vector<uint8_t>& csv, std::size_t& lines)
{
    // Every line feed must follow a carriage return, every carriage return must precede a line
    // feed, and the file must end with a line feed. The count is of CRLF pairs, and an empty file
    // passes with 0 lines.
    lines = 0;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        if (csv[i] == '\n') {
            if (i == 0 || csv[i - 1] != '\r') {
                return "a line feed without carriage return";
            }
            ++lines;
        } else if (csv[i] == '\r' && (i + 1 == csv.size() || csv[i + 1] != '\n')) {
            return "a carriage return without line feed";
        }
    }
    if (!csv.empty() && csv.back() != '\n') {
        return "a file that ends inside a line";
    }
    return {};
}

// ---- A model of one load ------------------------------------------------------------------

int utcYear(uint32_t seconds)
{
    // Used to require that bars in sequence stay within one UTC year.
    const std::time_t time = seconds;
    std::tm fields{};
    ::gmtime_r(&time, &fields);
    return fields.tm_year + 1900;
}

// What one load at period from the start of the bar area gives under valid options, worked out
// from the file format alone: the separator search (a byte that breaks a partial match is not
// tried again as a first byte), 38-byte bodies, validation, aggregation. Block reads change no
// outcome, so fastParse is not looked at.
LoadResult modelLoad(const std::vector<uint8_t>& file, const QTBParsingOptions& options, uint32_t period)
{
    // With no separator the separator stays empty, so bodies follow one another directly.
    std::vector<uint8_t> separator;
    if (options.separator == QTB_SEPARATOR_STANDARD) {
        separator = {0x84, 0x88, 0x18, 0x01};
    } else if (options.separator == kCustom) {
        separator.assign(options.customSeparator, options.customSeparator + options.customSeparatorLength);
    }
    const bool halt = options.haltOnCorruptedRates != 0;
    const bool ignore = options.ignoreCorruptedRates != 0;
    LoadResult result;
    // The first byte of the bar area.
    std::size_t at = 15144;
    uint32_t accepted = 0;
    QTBRates last{};
    QTBRates aggregate{};
    // A failure keeps the bars pushed so far, but not the group still being built.
    const auto failed = [&](uint32_t code) {
        result.code = code;
        return result;
    };
    while (at < file.size()) {
        // The separator.
        bool found = separator.empty();
        // On a mismatch the match restarts at the next byte. With separator AB and bytes A A B,
        // the second A breaks the partial match and is not retried as a start, so B mismatches
        // too. A file that ends right after a matching byte gives END_OF_FILE; one that ends on a
        // mismatching byte ends the load cleanly.
        for (std::size_t matched = 0; !found;) {
            if (at >= file.size()) {
                return failed(QTB_ERROR_END_OF_FILE); // the file ends inside a separator
            }
            if (file[at++] == separator[matched]) {
                found = ++matched == separator.size();
            } else if (at >= file.size()) {
                return result; // the byte that broke the search was the last one
            } else {
                matched = 0;
            }
        }
        // The body.
        if (file.size() - at < bodySize) {
            return failed(QTB_ERROR_END_OF_FILE);
        }
        QTBRates record;
        std::memcpy(&record, file.data() + at, 36);
        record.volume = file[at + 36];
        record.spread = file[at + 37];
        at += bodySize;
        // Validation.
        if (!isValidRates(record)) {
            if (halt) {
                return failed(QTB_ERROR_CORRUPT_RATES);
            }
            if (ignore) {
                continue;
            }
        }
        // The first accepted bar is always in sequence. Each later one needs a strictly later time
        // in the same UTC year as the last accepted bar.
        const bool inSequence =
            accepted == 0 || (last.time < record.time && utcYear(last.time) == utcYear(record.time));
        if (!inSequence) {
            if (halt) {
                return failed(QTB_ERROR_CORRUPT_RATES);
            }
            if (ignore) {
                continue;
            }
        }
        // Aggregation.
        if (period == 1) {
            result.bars.push_back(record);
        } else if (accepted == 0) {
            aggregate = record;
        } else if ((record.time - aggregate.time) / 60 < period) {
            if (record.high > aggregate.high) {
                aggregate.high = record.high;
            }
            if (record.low < aggregate.low) {
                aggregate.low = record.low;
            }
            aggregate.close = record.close;
            // Volume adds up, spread keeps its maximum, high and low their extremes, and close
            // takes the latest bar's value.
            aggregate.volume += record.volume;
            if (record.spread > aggregate.spread) {
                aggregate.spread = record.spread;
            }
        } else {
            result.bars.push_back(aggregate);
            aggregate = record;
        }
        last = record;
        ++accepted;
    }
    // A group still open at the end of the file is not added.
    return result;
}

// One fuzz input: the control block decodes to options and a script, and the rest becomes the
// history file. go runs the script on one handle, keeping a model of that handle's state, then
// compares several ways of reading the file.
class Run {
public:
    Run(const uint8_t* data, std::size_t size)
        : d_(decode(data)), history_((workFolder() / "history.qtb").string()),
          csv_((workFolder() / "out.csv").string()), csv2_((workFolder() / "out2.csv").string())
    {
        // runInput has already checked that size is at least controlSize.
        writeBytes(history_, data + controlSize, size - controlSize);
        snapshot_.assign(data + controlSize, data + size);
        history16_ = utf16(history_);
        csv16_ = utf16(csv_);
        csv216_ = utf16(csv2_);
    }

    void go()
    {
        // A failed open must report a file error and leave the handle 0, QTB2CSV must fail the
        // same way, and the file must stay untouched.
        uint32_t code = QTBOpenFile(history16_.c_str(), &handle_);
        if (code != QTB_SUCCESS) {
            expectCode("QTBOpenFile", code,
                       {QTB_ERROR_INVALID_HEADER, QTB_ERROR_END_OF_FILE, QTB_ERROR_INVALID_HISTORY_FILE});
            if (handle_ != 0) {
                fail("a failed QTBOpenFile left the handle ", handle_);
            }
            opensLikeConvert(code);
            expectFileUnchanged("a failed open");
            return;
        }
        checkOpened(handle_);
        // Only commits change snapshot_, so every other step must leave the file as the last
        // commit left it and the cache as the model holds it.
        for (std::size_t i = 0; i < scriptLength; ++i) {
            step(d_.script[2 * i] % operationCount, d_.script[2 * i + 1]);
            expectFileUnchanged("a script step");
            expectCacheUnchanged();
        }
        expectCode("QTBCloseFile", QTBCloseFile(handle_), {QTB_SUCCESS}); // an open transaction is dropped
        expectFileUnchanged("closing with a transaction open");
        // The final reads all load, so they are skipped when the period is 0, which every load
        // rejects.
        if (d_.period != 0) {
            const LoadResult whole = loadAll(d_.options, d_.period);
            windowsMatchOneLoad(whole);
            growingFileReadsAsOneLoad(whole);
            exportsAgree();
        }
        expectFileUnchanged("the final reads");
    }

private:
    // ---- State of the script's handle ----
    const Decoded d_;
    const std::string history_, csv_, csv2_;
    std::u16string history16_, csv16_, csv216_;
    std::vector<uint8_t> snapshot_; // the history file as the last commit left it
    uint32_t handle_ = 0;
    // The options the script's handle runs under, as far as the harness's expectations go.
    QTBParsingOptions inForce_ = defaultOptions();
    bool loaded_ = false;
    // The bars read after the last load; every step is checked against them.
    std::vector<QTBRates> cache_;
    bool inTransaction_ = false;
    // The updates accepted in the open transaction, in order and with duplicates; commit keeps the
    // last one for each bar.
    std::vector<std::pair<uint32_t, QTBRates>> queue_;

    bool halt() const { return inForce_.haltOnCorruptedRates != 0; }
    bool ignore() const { return inForce_.ignoreCorruptedRates != 0; }

    std::vector<uint8_t> fileBytes() const
    {
        auto bytes = readBytes(history_);
        if (!bytes) {
            fail("the history file is gone");
        }
        return *bytes;
    }

    // Checks the size, then reports the first offset that differs.
    void expectFileUnchanged(const char* after) const
    {
        const std::vector<uint8_t> now = fileBytes();
        if (now.size() != snapshot_.size()) {
            fail(after, " changed the history file's size from ", snapshot_.size(), " to ", now.size());
        }
        const auto diff = std::mismatch(now.begin(), now.end(), snapshot_.begin());
        if (diff.first != now.end()) {
            fail(after, " changed the history file at offset ", diff.first - now.begin());
        }
    }

    // Before any load the length call must fail and set the output to 0; after one, every cached
    // bar must equal cache_ bit for bit.
    void expectCacheUnchanged() const
    {
        uint32_t length = 0xFFFFFFFF;
        const uint32_t code = QTBGetHistoryLength(handle_, &length);
        expectCode("QTBGetHistoryLength", code, {loaded_ ? QTB_SUCCESS : QTB_ERROR_HISTORY_NOT_LOADED});
        if (!loaded_) {
            if (length != 0) {
                fail("a failed QTBGetHistoryLength left ", length);
            }
            return;
        }
        const std::vector<QTBRates> now = readCache(handle_);
        if (now.size() != cache_.size()) {
            fail("the cache changed from ", cache_.size(), " to ", now.size(), " bars");
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (!sameBits(now[i], cache_[i])) {
                fail("cached bar ", i, " changed from ", describe(cache_[i]), " to ", describe(now[i]));
            }
        }
    }

    void checkOpened(uint32_t handle) const
    {
        if (handle == 0) {
            fail("QTBOpenFile succeeded with handle 0");
        }
        // Half the file's size plus two units, each preset to 0xFFFF, so a terminator must appear
        // within the buffer.
        std::vector<char16_t> symbol(snapshot_.size() / 2 + 2, u'\xFFFF');
        expectCode("QTBGetSymbol", QTBGetSymbol(handle, symbol.data()), {QTB_SUCCESS});
        if (std::find(symbol.begin(), symbol.end(), u'\0') == symbol.end()) {
            fail("the symbol is longer than its file");
        }
        uint32_t precision = 0;
        expectCode("QTBGetPrecision", QTBGetPrecision(handle, &precision), {QTB_SUCCESS});
    }

    // A second handle on the same file must be non-zero and differ from the script's handle.
    // Rejected options are expected to leave the handle on the defaults.
    uint32_t openFresh(const QTBParsingOptions& options) const
    {
        uint32_t handle = 0;
        expectCode("QTBOpenFile of a file opened before", QTBOpenFile(history16_.c_str(), &handle),
                   {QTB_SUCCESS});
        if (handle == 0 || handle == handle_) {
            fail("a second open got the handle ", handle);
        }
        expectCode("QTBSetParsingOptions", QTBSetParsingOptions(handle, options),
                   {validOptions(options) ? QTB_SUCCESS : QTB_ERROR_INVALID_PARSING_OPTION});
        return handle;
    }

    void close(uint32_t handle) const
    {
        expectCode("QTBCloseFile", QTBCloseFile(handle), {QTB_SUCCESS});
        // Closing the same handle again must be refused.
        expectCode("QTBCloseFile of a closed handle", QTBCloseFile(handle), {QTB_ERROR_INVALID_HANDLE});
    }

    // ---- Script steps ----
    void step(uint32_t operation, uint8_t arg)
    {
        switch (operation) {
        case setOptions:
        case setDefaultOptions: {
            // Rejected options leave inForce_ as it was.
            const QTBParsingOptions options = operation == setOptions ? d_.options : defaultOptions();
            const bool valid = validOptions(options);
            expectCode("QTBSetParsingOptions", QTBSetParsingOptions(handle_, options),
                       {valid ? QTB_SUCCESS : QTB_ERROR_INVALID_PARSING_OPTION});
            if (valid) {
                inForce_ = options;
            }
            break;
        }
        case load:
            loadStep(arg % 64);
            break;
        case unload:
            expectCode("QTBUnloadHistory", QTBUnloadHistory(handle_),
                       {loaded_ ? QTB_SUCCESS : QTB_ERROR_HISTORY_NOT_LOADED});
            // After an unload the model always counts as not loaded, whatever code came back.
            loaded_ = false;
            cache_.clear();
            break;
        case exportHistory:
            // start is 0 to 7 and count is 0 to 7.
            exportHistoryStep(arg % 8, arg / 32);
            break;
        case exportParse:
            // skip is 0 to 63 and the separator choice is 0 to 3.
            exportParseStep(arg % 64, arg / 64);
            break;
        case transaction: {
            begin();
            // One to three updates, then a commit, all in a single step.
            const uint32_t updates = 1 + arg % 3;
            for (uint32_t k = 0; k < updates; ++k) {
                update(updateIndex(arg, k), updateRates(arg, k));
            }
            commit();
            break;
        }
        case convert:
            convertStep(arg % 64);
            break;
        case reopen: {
            close(handle_);
            // Preset to 1, so the failed call must visibly set it to 0.
            uint32_t precision = 1;
            expectCode("QTBGetPrecision of a closed handle", QTBGetPrecision(handle_, &precision),
                       {QTB_ERROR_INVALID_HANDLE});
            if (precision != 0) {
                fail("a failed QTBGetPrecision left ", precision);
            }
            expectCode("QTBOpenFile again", QTBOpenFile(history16_.c_str(), &handle_), {QTB_SUCCESS});
            checkOpened(handle_);
            inForce_ = defaultOptions();
            loaded_ = false;
            cache_.clear();
            inTransaction_ = false; // the queue is dropped with the file object
            queue_.clear();
            break;
        }
        case beginAndUpdate:
            // The transaction stays open. A later begin must then be refused, and the next commit,
            // reopen or the final close ends it.
            begin();
            update(updateIndex(arg, 0), updateRates(arg, 0));
            break;
        }
    }

    void loadStep(uint32_t skip)
    {
        uint32_t count = 0xFFFFFFFF;
        // Preset to all ones; a failed load must set it to 0.
        const uint32_t code = QTBLoadHistory(handle_, d_.period, skip, d_.maxCount, &count);
        if (d_.period == 0) {
            expectCode("QTBLoadHistory with period 0", code, {QTB_ERROR_INVALID_PERIOD});
        } else if (halt()) {
            expectCode("QTBLoadHistory", code, {QTB_SUCCESS, QTB_ERROR_END_OF_FILE, QTB_ERROR_CORRUPT_RATES});
        } else {
            expectCode("QTBLoadHistory", code, {QTB_SUCCESS, QTB_ERROR_END_OF_FILE});
        }
        if (code != QTB_SUCCESS && count != 0) {
            fail("a failed QTBLoadHistory left the count ", count);
        }
        // A rejected load leaves loaded_ and cache_ as they were.
        if (d_.period == 0) {
            return;
        }
        // A failed load still counts as loaded, with whatever bars it cached.
        loaded_ = true;
        cache_ = readCache(handle_);
        if (code == QTB_SUCCESS && count != cache_.size()) {
            fail("QTBLoadHistory counted ", count, " bars and cached ", cache_.size());
        }
        if (d_.maxCount != 0 && cache_.size() > d_.maxCount) {
            fail("a load of at most ", d_.maxCount, " bars cached ", cache_.size());
        }
        uint32_t period = 0;
        expectCode("QTBGetHistoryPeriod", QTBGetHistoryPeriod(handle_, &period), {QTB_SUCCESS});
        if (period != d_.period) {
            fail("QTBGetHistoryPeriod gave ", period, " after a load at ", d_.period);
        }
        // One field of one bar (or of the index past the end), by property.
        const uint32_t index = skip % (cache_.size() + 1);
        const auto property = static_cast<QTB_RATES_PROPERTY>(skip % 8);
        const bool inRange = index < cache_.size();
        double price = 0;
        const uint32_t priceCode = QTBGetRatesDouble(handle_, index, property, &price);
        const bool priceProperty = property >= QTB_RATES_OPEN && property <= QTB_RATES_CLOSE;
        expectCode("QTBGetRatesDouble", priceCode,
                   {!priceProperty ? QTB_ERROR_INVALID_PROPERTY
                    : inRange      ? QTB_SUCCESS
                                   : QTB_ERROR_INVALID_INDEX});
        uint32_t integer = 1;
        const uint32_t integerCode = QTBGetRatesInteger(handle_, index, property, &integer);
        const bool integerProperty =
            property == QTB_RATES_TIME || property == QTB_RATES_VOLUME || property == QTB_RATES_SPREAD;
        expectCode("QTBGetRatesInteger", integerCode,
                   {!integerProperty ? QTB_ERROR_INVALID_PROPERTY
                    : inRange        ? QTB_SUCCESS
                                     : QTB_ERROR_INVALID_INDEX});
        // A failed price read must leave this fixed bit pattern.
        if (priceCode != QTB_SUCCESS && std::bit_cast<uint64_t>(price) != 0x7FF4000000000000u) {
            fail("a failed QTBGetRatesDouble left ", price);
        }
        if (integerCode != QTB_SUCCESS && integer != 0) {
            fail("a failed QTBGetRatesInteger left ", integer);
        }
        if (priceCode == QTB_SUCCESS) {
            const QTBRates& bar = cache_[index];
            // Indexed by the property's value with slot 0 unused, so open through close are taken
            // to be 1 to 4.
            const double fields[] = {0, bar.open, bar.high, bar.low, bar.close};
            if (std::bit_cast<uint64_t>(price) != std::bit_cast<uint64_t>(fields[property])) {
                fail("QTBGetRatesDouble(", index, ", ", property, ") gave another price");
            }
        }
        if (integerCode == QTB_SUCCESS) {
            const QTBRates& bar = cache_[index];
            // Any integer property other than time and volume reads the spread.
            const uint32_t expected = property == QTB_RATES_TIME     ? bar.time
                                      : property == QTB_RATES_VOLUME ? bar.volume
                                                                     : bar.spread;
            if (integer != expected) {
                fail("QTBGetRatesInteger(", index, ", ", property, ") gave ", integer);
            }
        }
    }

    // The CSV file exists, holds whole lines only, and (when barLines is known) a header and
    // barLines bar lines.
    void expectCsv(const char* call, const std::string& path, uint32_t code,
                   std::optional<uint32_t> barLines) const
    {
        const auto csv = readBytes(path);
        if (!csv) {
            fail(call, " returned ", code, " and left no file");
        }
        std::size_t lines = 0;
        const std::string problem = csvShape(*csv, lines);
        if (!problem.empty()) {
            fail(call, " returned ", code, " and left ", problem);
        }
        // A header line plus one line per bar.
        if (barLines && lines != *barLines + 1u) {
            fail(call, " returned ", code, " and wrote ", lines, " lines for ", *barLines, " bars");
        }
    }

    void expectNoFile(const char* call, const std::string& path) const
    {
        if (std::filesystem::exists(path)) {
            fail(call, " touched its output although a check failed");
        }
    }

    void exportHistoryStep(uint32_t start, uint32_t count)
    {
        // Removed first, so a failed call that writes the file is caught by expectNoFile.
        std::filesystem::remove(csv_);
        uint32_t exported = 0xFFFFFFFF;
        const uint32_t code =
            QTBExportHistoryCSV(handle_, csv16_.c_str(), u";", u",", 0, start, count, &exported);
        const uint32_t length = static_cast<uint32_t>(cache_.size());
        // The checks are expected in this order: loaded, not empty, start in range. For 5 bars
        // with start 3 and count 4, two lines are due; a count of 0 means the rest.
        const uint32_t expected = !loaded_          ? QTB_ERROR_HISTORY_NOT_LOADED
                                  : length == 0     ? QTB_ERROR_HISTORY_EMPTY
                                  : start >= length ? QTB_ERROR_INVALID_INDEX
                                                    : QTB_SUCCESS;
        expectCode("QTBExportHistoryCSV", code, {expected});
        if (code != QTB_SUCCESS) {
            if (exported != 0) {
                fail("a failed QTBExportHistoryCSV left ", exported);
            }
            expectNoFile("QTBExportHistoryCSV", csv_);
            return;
        }
        const uint32_t rest = length - start;
        const uint32_t lines = count == 0 ? rest : std::min(count, rest);
        if (exported != lines) {
            fail("QTBExportHistoryCSV(", start, ", ", count, ") of ", length, " bars exported ", exported);
        }
        expectCsv("QTBExportHistoryCSV", csv_, code, exported);
    }

    void exportParseStep(uint32_t skip, uint32_t separators)
    {
        // Choice 2 passes null pointers and is expected to act like a valid pair; choice 3 gives
        // one character for both roles and must be refused.
        static const char16_t* const separator[4] = {u";", u",", nullptr, u","};
        static const char16_t* const decimalMark[4] = {u",", u".", nullptr, u","};
        std::filesystem::remove(csv_);
        uint32_t exported = 0xFFFFFFFF;
        const uint32_t code =
            QTBExportCSV(handle_, csv16_.c_str(), separator[separators], decimalMark[separators], 1033,
                         d_.period, skip, d_.maxCount, &exported);
        // A period of 0 is expected to be refused before the separators are checked.
        if (d_.period == 0 || separators == 3) {
            expectCode("QTBExportCSV", code,
                       {d_.period == 0 ? QTB_ERROR_INVALID_PERIOD : QTB_ERROR_INVALID_CSV_PARAMETERS});
            expectNoFile("QTBExportCSV", csv_);
        } else if (halt()) {
            expectCode("QTBExportCSV", code, {QTB_SUCCESS, QTB_ERROR_END_OF_FILE, QTB_ERROR_CORRUPT_RATES});
        } else {
            expectCode("QTBExportCSV", code, {QTB_SUCCESS, QTB_ERROR_END_OF_FILE});
        }
        if (code != QTB_SUCCESS && exported != 0) {
            fail("a failed QTBExportCSV left ", exported);
        }
        if (code == QTB_SUCCESS && d_.maxCount != 0 && exported > d_.maxCount) {
            fail("QTBExportCSV of at most ", d_.maxCount, " bars exported ", exported);
        }
        // After a failure the bar count is unknown, so only the shape of the lines is checked.
        if (d_.period != 0 && separators != 3) {
            expectCsv("QTBExportCSV", csv_, code,
                      code == QTB_SUCCESS ? std::optional(exported) : std::nullopt);
        }
    }

    void convertStep(uint32_t skip)
    {
        std::filesystem::remove(csv_);
        uint32_t exported = 0xFFFFFFFF;
        const uint32_t code = QTB2CSV(history16_.c_str(), csv16_.c_str(), u";", u",", 0, d_.period, skip,
                                      d_.maxCount, &exported);
        if (d_.period == 0) {
            expectCode("QTB2CSV", code, {QTB_ERROR_INVALID_PERIOD});
            expectNoFile("QTB2CSV", csv_);
            return;
        }
        expectCode("QTB2CSV", code, {QTB_SUCCESS, QTB_ERROR_END_OF_FILE}); // default options: nothing halts
        // The same conversion through a handle of its own, under the default options.
        const uint32_t other = openFresh(defaultOptions());
        std::filesystem::remove(csv2_);
        uint32_t otherExported = 0xFFFFFFFF;
        const uint32_t otherCode =
            QTBExportCSV(other, csv216_.c_str(), u";", u",", 0, d_.period, skip, d_.maxCount, &otherExported);
        close(other);
        if (otherCode != code || otherExported != exported) {
            fail("QTB2CSV gave ", code, "/", exported, " and QTBExportCSV ", otherCode, "/", otherExported);
        }
        if (readBytes(csv_) != readBytes(csv2_)) {
            fail("QTB2CSV and QTBExportCSV wrote different files");
        }
        expectCsv("QTB2CSV", csv_, code, code == QTB_SUCCESS ? std::optional(exported) : std::nullopt);
    }

    // Opens the file only to compare with the open of QTB2CSV, which must fail the same way.
    void opensLikeConvert(uint32_t openCode)
    {
        std::filesystem::remove(csv_);
        uint32_t exported = 0xFFFFFFFF;
        // Period 1, skip 0 and no bar limit: the file can fail only at its open.
        const uint32_t code = QTB2CSV(history16_.c_str(), csv16_.c_str(), u";", u",", 0, 1, 0, 0, &exported);
        if (code != openCode || exported != 0) {
            fail("QTB2CSV gave ", code, " on a file that QTBOpenFile refused with ", openCode);
        }
        expectNoFile("QTB2CSV", csv_);
    }

    void begin()
    {
        expectCode("QTBBeginTransaction", QTBBeginTransaction(handle_),
                   {inTransaction_ ? QTB_ERROR_INVALID_TRANSACTION_CALL : QTB_SUCCESS});
        // Set whether or not the call was refused, since a refusal means a transaction was already
        // open.
        inTransaction_ = true;
    }

    void update(uint32_t barIndex, const QTBRates& rates)
    {
        const uint32_t code = QTBUpdateRates(handle_, barIndex, rates);
        const bool valid = isValidRates(rates);
        expectCode("QTBUpdateRates", code,
                   {!inTransaction_    ? QTB_ERROR_INVALID_TRANSACTION_CALL
                    : !valid && halt() ? QTB_ERROR_CORRUPT_RATES
                                       : QTB_SUCCESS});
        // Under ignore an invalid bar is accepted but not queued; under halt it is refused with
        // CORRUPT_RATES.
        if (code == QTB_SUCCESS && (valid || !ignore())) {
            queue_.emplace_back(barIndex, rates);
        }
    }

    void commit()
    {
        std::map<uint32_t, QTBRates> pending; // the update queued last for each bar
        for (const auto& [index, rates] : queue_) {
            pending[index] = rates;
        }
        // With both flags off, every body is read as a bar, so bar numbers map straight onto
        // bodies and the commit can be checked bar by bar.
        const bool flagsOff = !halt() && !ignore();
        LoadResult before;
        if (flagsOff) {
            // The whole file at period 1, read before the commit changes it.
            before = loadAll(inForce_, 1);
        }
        const std::vector<uint8_t> old = fileBytes();
        uint32_t written = 0xFFFFFFFF;
        const uint32_t code = QTBCommitTransaction(handle_, &written);
        const std::vector<uint8_t> now = fileBytes();
        const bool wasOpen = std::exchange(inTransaction_, false);
        queue_.clear();
        if (!wasOpen) {
            expectCode("QTBCommitTransaction without a transaction", code,
                       {QTB_ERROR_INVALID_TRANSACTION_CALL});
            if (written != 0) {
                fail("a commit outside a transaction counted ", written);
            }
            return; // the file is compared with the snapshot after the step
        }
        if (halt()) {
            expectCode("QTBCommitTransaction", code,
                       {QTB_SUCCESS, QTB_ERROR_END_OF_FILE, QTB_ERROR_CORRUPT_RATES,
                        QTB_ERROR_INVALID_TRANSACTION_OPERATION});
        } else {
            expectCode("QTBCommitTransaction", code,
                       {QTB_SUCCESS, QTB_ERROR_END_OF_FILE, QTB_ERROR_INVALID_TRANSACTION_OPERATION});
        }
        // The count may never exceed the number of distinct bars, and on success it must equal it.
        if (written > pending.size() || (code == QTB_SUCCESS && written != pending.size())) {
            fail("a commit of ", pending.size(), " bars returned ", code, " and counted ", written);
        }
        if (now.size() != old.size()) {
            fail("a commit changed the file's size from ", old.size(), " to ", now.size());
        }
        expectOnlyBodiesChanged(old, now, pending, written);
        // The commit's bytes become the new reference for expectFileUnchanged.
        snapshot_ = now;
        if (flagsOff) {
            expectCommitted(before, pending, code, written);
        }
    }

    // Every changed byte lies in a 38-byte run that now holds the body of a queued bar, each
    // queued bar used once, and there are no more such runs than bars reported written.
    void expectOnlyBodiesChanged(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now,
                                 const std::map<uint32_t, QTBRates>& pending, uint32_t written) const
    {
        std::vector<std::vector<uint8_t>> bodies;
        for (const auto& entry : pending) {
            bodies.push_back(bodyOf(entry.second));
        }
        std::vector<bool> used(bodies.size());
        std::size_t coveredTo = 0;
        uint32_t runs = 0;
        for (std::size_t at = 0; at < now.size(); ++at) {
            // Bytes inside a body already matched are skipped.
            if (now[at] == old[at] || at < coveredTo) {
                continue;
            }
            bool explained = false;
            // A run containing byte at starts at most 37 bytes earlier and never before the end of
            // the last matched run. A change at 15300 tries starts 15263 to 15300 and takes the
            // first unused body found there.
            const std::size_t from = std::max(coveredTo, at >= bodySize - 1 ? at - (bodySize - 1) : 0);
            for (std::size_t p = from; p <= at && !explained; ++p) {
                for (std::size_t b = 0; b < bodies.size() && p + bodySize <= now.size(); ++b) {
                    if (!used[b] && std::memcmp(now.data() + p, bodies[b].data(), bodySize) == 0) {
                        used[b] = true;
                        coveredTo = p + bodySize;
                        ++runs;
                        explained = true;
                        break;
                    }
                }
            }
            if (!explained) {
                fail("a commit changed the byte at ", at, " outside the bodies of its bars");
            }
        }
        if (runs > written) {
            fail("a commit rewrote ", runs, " bodies and counted ", written);
        }
    }

    // With validation off a rewritten body moves no bar: a reload shows the queued bars at their
    // numbers, every other bar as before, and the commit wrote exactly the bars that exist.
    void expectCommitted(const LoadResult& before, const std::map<uint32_t, QTBRates>& pending, uint32_t code,
                         uint32_t written) const
    {
        // The reload must end with the same code and count of bars as the read before the commit.
        const LoadResult after = loadAll(inForce_, 1);
        if (after.code != before.code || after.bars.size() != before.bars.size()) {
            fail("a commit changed the reload from ", before.code, "/", before.bars.size(), " bars to ",
                 after.code, "/", after.bars.size());
        }
        // A queued bar is reachable when its number is below the count of bars read before.
        uint32_t reachable = 0;
        for (const auto& entry : pending) {
            reachable += entry.first < before.bars.size() ? 1 : 0;
        }
        const bool allReachable = reachable == pending.size();
        // With every bar reachable the commit must succeed. Otherwise it returns
        // INVALID_TRANSACTION_OPERATION or the code the load ended with, and in both cases counts
        // only the reachable bars.
        if (written != reachable ||
            (allReachable ? code != QTB_SUCCESS
                          : code != QTB_ERROR_INVALID_TRANSACTION_OPERATION && code != before.code)) {
            fail("a commit of ", pending.size(), " bars, ", reachable, " of them in the file (read ",
                 before.code, "), returned ", code, " and counted ", written);
        }
        for (std::size_t i = 0; i < after.bars.size(); ++i) {
            const auto update = pending.find(static_cast<uint32_t>(i));
            // Updated bars read back with volume and spread cut to their low byte.
            const QTBRates expected = update != pending.end() ? asStored(update->second) : before.bars[i];
            if (!sameBits(after.bars[i], expected)) {
                fail("after a commit bar ", i, " reads ", describe(after.bars[i]), " instead of ",
                     describe(expected));
            }
        }
    }

    // ---- Final reads ----
    LoadResult loadAll(const QTBParsingOptions& options, uint32_t period) const
    {
        const uint32_t handle = openFresh(options);
        LoadResult result;
        uint32_t count = 0;
        // A whole load: skip 0 and no bar limit. The cache is read whatever the code.
        result.code = QTBLoadHistory(handle, period, 0, 0, &count);
        result.bars = readCache(handle);
        close(handle);
        return result;
    }

    void windowsMatchOneLoad(const LoadResult& whole) const
    {
        // One load gives what the file format says.
        const QTBParsingOptions inForce = validOptions(d_.options) ? d_.options : defaultOptions();
        const LoadResult model = modelLoad(snapshot_, inForce, d_.period);
        if (model.code != whole.code || model.bars.size() != whole.bars.size()) {
            fail("one load at period ", d_.period, " read ", whole.bars.size(), " bars and ended with ",
                 whole.code, "; the file holds ", model.bars.size(), " and ends with ", model.code);
        }
        for (std::size_t i = 0; i < model.bars.size(); ++i) {
            if (!sameBits(model.bars[i], whole.bars[i])) {
                fail("one load at period ", d_.period, " read bar ", i, " as ", describe(whole.bars[i]),
                     ", the file holds ", describe(model.bars[i]));
            }
        }
        const uint32_t handle = openFresh(d_.options);
        LoadResult windows;
        // The bar count of one load bounds the windows, so a read that keeps going still stops.
        readWindows(handle, 0, windows, whole.bars.size());
        close(handle);
        expectSameRead("windows of " + std::to_string(d_.window), windows, whole);
    }

    // A file that another program appends to: first only as far as growFrom, read in windows on a
    // handle up to its end (or to a bar that the end cuts); then the rest is appended and the
    // windows go on from the handle's cursor. Together they read what one load of the whole file
    // reads.
    void growingFileReadsAsOneLoad(const LoadResult& whole) const
    {
        const std::size_t size = snapshot_.size();
        if (size <= headerEnd) {
            return;
        }
        // The cut keeps the header and growFrom/1024 of the rest: for 1000 bytes after the header
        // and growFrom 512, the first 500 of them.
        writeBytes(history_, snapshot_.data(), headerEnd + (size - headerEnd) * d_.growFrom / 1024);
        uint32_t handle = 0;
        if (QTBOpenFile(history16_.c_str(), &handle) != QTB_SUCCESS) {
            writeBytes(history_, snapshot_.data(), size); // a symbol that runs past the cut
            return;
        }
        QTBSetParsingOptions(handle, d_.options); // invalid ones leave the defaults, as in loadAll
        LoadResult read;
        // The first windows see only the cut file. The file is then restored in full and reading
        // goes on from skip on the same handle.
        const uint32_t skip = readWindows(handle, 0, read, whole.bars.size());
        writeBytes(history_, snapshot_.data(), size);
        if (read.code != QTB_ERROR_CORRUPT_RATES) { // a halt stands, whatever follows
            readWindows(handle, skip, read, whole.bars.size());
        }
        close(handle);
        expectSameRead("windows of " + std::to_string(d_.window) + " over a growing file", read, whole);
    }

    // Windows of d_.window bars from skip on, appended to read, until one comes back short or
    // fails, or more than limit bars were read. Returns the skip past every bar read, those of a
    // failed window too.
    uint32_t readWindows(uint32_t handle, uint32_t skip, LoadResult& read, std::size_t limit) const
    {
        for (;;) {
            uint32_t count = 0;
            // Each window caps the load at window bars, starting past every bar read so far.
            read.code = QTBLoadHistory(handle, d_.period, skip, d_.window, &count);
            const std::vector<QTBRates> bars = readCache(handle);
            read.bars.insert(read.bars.end(), bars.begin(), bars.end());
            skip += static_cast<uint32_t>(bars.size());
            // A failure, a short window, or more bars than one load gave ends the reading.
            if (read.code != QTB_SUCCESS || count < d_.window || read.bars.size() > limit) {
                return skip;
            }
        }
    }

    // The read called what gave the bars of one load, and ended with its code.
    void expectSameRead(const std::string& what, const LoadResult& read, const LoadResult& whole) const
    {
        // The code and bar count must match first, then each bar bit for bit.
        if (read.code != whole.code || read.bars.size() != whole.bars.size()) {
            fail(what, " at period ", d_.period, " read ", read.bars.size(), " bars and ended with ",
                 read.code, "; one load read ", whole.bars.size(), " and ended with ", whole.code);
        }
        for (std::size_t i = 0; i < whole.bars.size(); ++i) {
            if (!sameBits(read.bars[i], whole.bars[i])) {
                fail(what, " at period ", d_.period, " read bar ", i, " as ", describe(read.bars[i]),
                     ", one load as ", describe(whole.bars[i]));
            }
        }
    }

    // A whole load exported from the cache, and the same bars exported while parsing, give the
    // same file; a load that fails leaves in the parsing export the lines of the bars it cached.
    void exportsAgree() const
    {
        const uint32_t fromCache = openFresh(d_.options);
        uint32_t count = 0;
        const uint32_t loadCode = QTBLoadHistory(fromCache, d_.period, 0, 0, &count);
        const std::vector<QTBRates> cached = readCache(fromCache);
        std::filesystem::remove(csv_);
        uint32_t exported = 0xFFFFFFFF;
        // The cache is exported only after a successful, non-empty load; otherwise the export is
        // expected to be refused.
        if (loadCode == QTB_SUCCESS && !cached.empty()) {
            expectCode("QTBExportHistoryCSV of a whole load",
                       QTBExportHistoryCSV(fromCache, csv16_.c_str(), u",", u".", 0, 0, 0, &exported),
                       {QTB_SUCCESS});
        }
        close(fromCache);

        const uint32_t parsing = openFresh(d_.options);
        std::filesystem::remove(csv2_);
        uint32_t parsed = 0xFFFFFFFF;
        const uint32_t code = QTBExportCSV(parsing, csv216_.c_str(), u",", u".", 0, d_.period, 0, 0, &parsed);
        close(parsing);
        if (code != loadCode) {
            fail("QTBExportCSV returned ", code, " where a load returned ", loadCode);
        }
        // Even after a failed load, the parsing export must hold a header and one line for each
        // bar the load cached.
        expectCsv("QTBExportCSV", csv2_, code, static_cast<uint32_t>(cached.size()));
        if (loadCode == QTB_SUCCESS && !cached.empty()) {
            // Both counts must equal the cached bars, and the two files must be byte for byte
            // alike.
            if (exported != cached.size() || parsed != cached.size() || readBytes(csv_) != readBytes(csv2_)) {
                fail("the cache export (", exported, " bars) and the parsing export (", parsed, " bars) of ",
                     cached.size(), " bars differ");
            }
        }
    }
};

} // namespace

void setFailureHandler(FailureHandler handler)
{
    failureHandler = handler ? handler : abortWith;
}

void runInput(const uint8_t* data, std::size_t size)
{
    // Inputs too short for a control block are skipped.
    if (size < controlSize) {
        return;
    }
    // The Run is destroyed before QTBTerminate is called.
    Run(data, size).go();
    QTBTerminate(); // nothing may stay open between inputs
}

} // namespace qtbfuzz
