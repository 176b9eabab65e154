// The exported file, history and update functions, with the handle table and the lock they share.
#include "api_frame.h"
#include "stringtable.h"

#include <bit>
#include <cstring>
#include <random>

namespace qtb::api {

namespace {
// Created by static initialisation when the library is loaded, so both exist before any
// exported function can run, and live until it is unloaded.
std::recursive_mutex mutex;
// Maps each issued handle to the QTBFile it owns; erasing an entry destroys that file. Every
// access runs with the mutex held.
HandleTable handles;
} // namespace

// The mutex is recursive, so a thread that already holds it may lock it again without blocking
// itself.
std::recursive_mutex& libraryMutex()
{
    return mutex;
}
HandleTable& handleTable()
{
    return handles;
}

// Resolves a handle to its open file or throws QTB_ERROR_INVALID_HANDLE, so callers inside a
// locked frame need no checks of their own. The reference stays valid only while the lock is held
// and the entry is not erased.
QTBFile& fileFor(uint32_t handle)
{
    // Handle 0 is never issued, so it is refused before any lookup is made.
    if (handle == 0)
        throw QTBError(QTB_ERROR_INVALID_HANDLE);
    auto entry = handles.find(handle);
    if (entry == handles.end())
        throw QTBError(QTB_ERROR_INVALID_HANDLE);
    return *entry->second;
}

// A handle that is neither 0 nor taken, from a generator seeded afresh for every call. The
// source of the seeds is made once (making one probes the processor, which is slow on virtual
// machines); the caller holds the lock, which also guards it.
static uint32_t drawHandle()
{
    static std::random_device entropy;
    // A fresh seed per call means the handle drawn does not depend on how many handles were drawn
    // before.
    std::mt19937 generator(entropy());
    uint32_t candidate = generator();
    // Redraws until the value is non-zero and not in the table. With 2^32 values and few open
    // files, the first draw almost always stands.
    while (candidate == 0 || handles.contains(candidate))
        candidate = generator();
    return candidate;
}

} // namespace qtb::api

using namespace qtb;
using namespace qtb::api;

extern "C" {

QTB_API uint32_t QTB_CALL QTBOpenFile(const QTBChar* path, uint32_t* handle)
{
    if (!handle)
        return QTB_ERROR_UNKNOWN;
    *handle = 0;
    // The handle is drawn before the file is built. If the QTBFile constructor throws (bad header,
    // unreadable file), emplace never runs, the table is unchanged and *handle keeps its 0. The
    // code of the exception becomes the result.
    return locked([&] {
        const uint32_t candidate = drawHandle();
        // Holding the lock from the draw to the emplace keeps another call from taking the same
        // candidate in between.
        handleTable().emplace(candidate, std::make_unique<QTBFile>(toUtf8(path)));
        *handle = candidate;
    });
}

QTB_API uint32_t QTB_CALL QTBCloseFile(uint32_t handle)
{
    return locked([&] {
        // Called only for its throw: erase of an unknown key would quietly do nothing, so this
        // makes a bad handle return QTB_ERROR_INVALID_HANDLE.
        fileFor(handle);
        handleTable().erase(handle);
    });
}

QTB_API uint32_t QTB_CALL QTBGetSymbol(uint32_t handle, QTBChar* symbol)
{
    if (!symbol)
        return QTB_ERROR_UNKNOWN;
    return withFile(handle, [&](QTBFile& file) {
        const char16_t* text = file.symbol();
        // Copies length + 1 units so the terminator comes along. The buffer's size is not checked;
        // holding the whole symbol is the caller's duty.
        std::memcpy(symbol, text, (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t));
    });
}

QTB_API uint32_t QTB_CALL QTBGetPrecision(uint32_t handle, uint32_t* precision)
{
    if (!precision)
        return QTB_ERROR_UNKNOWN;
    *precision = 0;
    return withFile(handle, [&](QTBFile& file) { *precision = file.precision(); });
}

QTB_API uint32_t QTB_CALL QTBSetParsingOptions(uint32_t handle, QTBParsingOptions parsingOptions)
{
    return withFile(handle, [&](QTBFile& file) { file.setParsingOptions(parsingOptions); });
}

QTB_API uint32_t QTB_CALL QTBGetErrorMessage(uint32_t code, uint16_t languageId, QTBChar* message)
{
    if (!message)
        return QTB_ERROR_UNKNOWN;
    uint32_t result = QTB_SUCCESS;
    const uint32_t frame = guarded([&] { result = getErrorMessage(code, languageId, message); });
    // A failure of the frame itself (an exception) wins. Otherwise the lookup's own code, such as
    // QTB_ERROR_NO_MESSAGE, is returned.
    return frame == QTB_SUCCESS ? result : frame;
}

QTB_API uint32_t QTB_CALL QTBLoadHistory(uint32_t handle, uint32_t period, uint32_t skip, uint32_t maxCount,
                                         uint32_t* loadedCount)
{
    if (!loadedCount)
        return QTB_ERROR_UNKNOWN;
    *loadedCount = 0;
    return withFile(handle, [&](QTBFile& file) {
        // Checked inside the frame, so a bad handle is reported before a bad period.
        if (period == 0)
            throw QTBError(QTB_ERROR_INVALID_PERIOD);
        *loadedCount = file.loadHistory(period, skip, maxCount);
    });
}

QTB_API uint32_t QTB_CALL QTBUnloadHistory(uint32_t handle)
{
    return withFile(handle, [&](QTBFile& file) {
        if (!file.isLoaded())
            throw QTBError(QTB_ERROR_HISTORY_NOT_LOADED);
        file.unloadHistory();
    });
}

QTB_API uint32_t QTB_CALL QTBGetHistoryLength(uint32_t handle, uint32_t* length)
{
    if (!length)
        return QTB_ERROR_UNKNOWN;
    *length = 0;
    return withFile(handle, [&](QTBFile& file) {
        if (!file.isLoaded())
            throw QTBError(QTB_ERROR_HISTORY_NOT_LOADED);
        *length = file.historyLength();
    });
}

QTB_API uint32_t QTB_CALL QTBGetHistoryPeriod(uint32_t handle, uint32_t* period)
{
    if (!period)
        return QTB_ERROR_UNKNOWN;
    *period = 0;
    return withFile(handle, [&](QTBFile& file) {
        if (!file.isLoaded())
            throw QTBError(QTB_ERROR_HISTORY_NOT_LOADED);
        *period = file.period();
    });
}

QTB_API uint32_t QTB_CALL QTBGetRates(uint32_t handle, uint32_t index, QTBRates* rates)
{
    if (!rates)
        return QTB_ERROR_UNKNOWN;
    // Copied from memory that was written long before, so the copies cost no stall.
    static const QTBRates initial = initialRates();
    // Filled before the lookup, so any failure leaves the initial bar in *rates; success
    // overwrites it whole.
    std::memcpy(rates, &initial, sizeof(QTBRates));
    return withFile(handle,
                    [&](QTBFile& file) { std::memcpy(rates, &file.getRates(index), sizeof(QTBRates)); });
}

QTB_API uint32_t QTB_CALL QTBGetRatesDouble(uint32_t handle, uint32_t index, QTB_RATES_PROPERTY property,
                                            double* value)
{
    if (!value)
        return QTB_ERROR_UNKNOWN;
    *value = std::bit_cast<double>(uint64_t{0x7FF4000000000000});
    return withFile(handle, [&](QTBFile& file) {
        auto select = [&](const QTBRates& bar) {
            // The switch is on the raw uint32_t, so a value outside the enum reaches the throw
            // below.
            switch (static_cast<uint32_t>(property)) {
            case QTB_RATES_OPEN:
                return bar.open;
            case QTB_RATES_HIGH:
                return bar.high;
            case QTB_RATES_LOW:
                return bar.low;
            case QTB_RATES_CLOSE:
                return bar.close;
            }
            throw QTBError(QTB_ERROR_INVALID_PROPERTY);
        };
        // Because of this order, a call with both a bad property and a bad index returns
        // QTB_ERROR_INVALID_PROPERTY.
        select(QTBRates{}); // the property is checked before the bar is looked at
        *value = select(file.getRates(index));
    });
}

QTB_API uint32_t QTB_CALL QTBGetRatesInteger(uint32_t handle, uint32_t index, QTB_RATES_PROPERTY property,
                                             uint32_t* value)
{
    if (!value)
        return QTB_ERROR_UNKNOWN;
    *value = 0;
    return withFile(handle, [&](QTBFile& file) {
        auto select = [&](const QTBRates& bar) {
            switch (static_cast<uint32_t>(property)) {
            case QTB_RATES_TIME:
                return bar.time;
            case QTB_RATES_VOLUME:
                return bar.volume;
            case QTB_RATES_SPREAD:
                return bar.spread;
            }
            throw QTBError(QTB_ERROR_INVALID_PROPERTY);
        };
        select(QTBRates{}); // the property is checked before the bar is looked at
        *value = select(file.getRates(index));
    });
}

QTB_API uint32_t QTB_CALL QTBBeginTransaction(uint32_t handle)
{
    return withFile(handle, [&](QTBFile& file) { file.beginTransaction(); });
}

QTB_API uint32_t QTB_CALL QTBUpdateRates(uint32_t handle, uint32_t barIndex, QTBRates rates)
{
    return withFile(handle, [&](QTBFile& file) { file.updateRates(barIndex, rates); });
}

QTB_API uint32_t QTB_CALL QTBCommitTransaction(uint32_t handle, uint32_t* written)
{
    if (!written)
        return QTB_ERROR_UNKNOWN;
    *written = 0;
    // written is passed by reference, so bars counted before a throw stay in *written after a
    // part-way failure.
    return withFile(handle, [&](QTBFile& file) { file.commitTransaction(*written); });
}

} // extern "C"
