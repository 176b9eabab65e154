// common.h - what every part of the library shares: the error codes and QTBError, the queued
// update record, opening streams, text conversion and a non-owning callable reference.
#ifndef QTB_COMMON_H
#define QTB_COMMON_H

#include "qtb.h"
#include "platform/filestream.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

static_assert(std::endian::native == std::endian::little,
              "bar bodies are copied straight into packed records: little-endian machines only");

// ---- Error codes -------------------------------------------------------------------------
// Frozen: hosts compare against these numbers. The message of each is the library's string-table
// text of the same id (strings.inc).
constexpr uint32_t QTB_SUCCESS                             = 0;     // success
constexpr uint32_t QTB_ERROR_UNKNOWN                       = 1;     // a failure without a code of its own
constexpr uint32_t QTB_ERROR_NO_MESSAGE                    = 2;     // no message for a code
constexpr uint32_t QTB_ERROR_FILE_NOT_FOUND                = 10000; // read-only open of a missing path or a directory
constexpr uint32_t QTB_ERROR_FILE_ACCESS                   = 10001; // a file cannot be opened
constexpr uint32_t QTB_ERROR_NOT_READABLE                  = 10002; // stream opened for reading cannot read
constexpr uint32_t QTB_ERROR_NOT_WRITABLE                  = 10003; // stream opened for writing cannot write
constexpr uint32_t QTB_ERROR_NOT_SEEKABLE                  = 10004; // stream cannot seek (never: such files are not opened)
constexpr uint32_t QTB_ERROR_INVALID_HEADER                = 10005; // version at offset 0 is not 501
constexpr uint32_t QTB_ERROR_READ                          = 10006; // a read fails before the end of the file
constexpr uint32_t QTB_ERROR_WRITE                         = 10007; // a CSV line or header cannot be written
constexpr uint32_t QTB_ERROR_SEEK                          = 10008; // a seek fails before the end of the file
constexpr uint32_t QTB_ERROR_END_OF_FILE                   = 10009; // a read or seek fails at the end of the file
constexpr uint32_t QTB_ERROR_INVALID_HISTORY_FILE          = 10010; // marker at offset 132 is not "History"
constexpr uint32_t QTB_ERROR_INVALID_HANDLE                = 10011; // handle 0 or no open file
constexpr uint32_t QTB_ERROR_INVALID_INDEX                 = 10012; // index not below the cache length
constexpr uint32_t QTB_ERROR_INVALID_PROPERTY              = 10013; // property the function does not read
constexpr uint32_t QTB_ERROR_INVALID_SEPARATOR             = 10014; // no CSV separator
constexpr uint32_t QTB_ERROR_INVALID_DECIMAL_MARK          = 10015; // no decimal mark
constexpr uint32_t QTB_ERROR_INVALID_CSV_PARAMETERS        = 10016; // separator and decimal mark share a byte
constexpr uint32_t QTB_ERROR_HISTORY_NOT_LOADED            = 10017; // nothing loaded
constexpr uint32_t QTB_ERROR_HISTORY_EMPTY                 = 10018; // the load holds no bar
constexpr uint32_t QTB_ERROR_INVALID_PERIOD                = 10019; // period 0
constexpr uint32_t QTB_ERROR_CORRUPT_RATES                 = 10020; // a bar fails validation (halt on)
constexpr uint32_t QTB_ERROR_INVALID_PARSING_OPTION        = 10021; // bad separator kind or custom length
constexpr uint32_t QTB_ERROR_INVALID_TRANSACTION_CALL      = 10022; // begin while open, update/commit while idle
constexpr uint32_t QTB_ERROR_INVALID_TRANSACTION_OPERATION = 10023; // fewer bars written than queued

// The library's failure: carries its code; the message is "QTB Error (<code>)".
class QTBError : public std::runtime_error {
public:
    explicit QTBError(uint32_t code);
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t code_;
};

// ---- Records ------------------------------------------------------------------------------

// The QTBRates initial value: time 0, the quiet NaN 0x7FFC000000000000 in every price, volume 0,
// spread 0. It stands for the absence of a bar.
QTBRates initialRates() noexcept;

// One queued replacement of a bar inside a transaction. 48 bytes, alignment 4.
struct QTBRatesUpdate {
    QTBRates rates = initialRates(); // the replacement bar
    uint32_t barIndex = 0;           // zero-based number of the bar among those parsed at period 1
};
static_assert(sizeof(QTBRatesUpdate) == 48, "QTBRatesUpdate is 48 bytes");
static_assert(alignof(QTBRatesUpdate) == 4, "QTBRatesUpdate is 4-aligned");
static_assert(offsetof(QTBRatesUpdate, barIndex) == 44, "QTBRatesUpdate.barIndex at 44");

// ---- Streams ------------------------------------------------------------------------------

// Mode bits of openStream: 1 read, 2 write, 4 create or truncate (with write). The library opens
// history files with 3 (read and write, created empty when missing) and CSV files with 6.
constexpr uint32_t QTB_STREAM_READ = 1;
constexpr uint32_t QTB_STREAM_WRITE = 2;
constexpr uint32_t QTB_STREAM_CREATE = 4;

// Opens path (UTF-8) as a file stream standing at offset 0. Fails with 10000 (mode exactly 1 and
// nothing or a directory at path), 10001 (cannot open: also a file that is not a regular file
// for reading, a file that cannot seek, and the file `keep` has open, which is left untouched),
// 10002, 10003, 10004.
std::unique_ptr<platform::FileStream> openStream(const std::string& path, uint32_t mode,
                                                 const platform::FileStream* keep = nullptr);

// ---- Text ---------------------------------------------------------------------------------

// UTF-16 to UTF-8. An unpaired surrogate throws std::invalid_argument (not a QTBError, so an
// exported function returns 1 for it). The pointer form reads up to the first zero unit; a null
// pointer gives an empty text.
std::string toUtf8(std::u16string_view text);
std::string toUtf8(const char16_t* zeroTerminated);
// UTF-8 to UTF-16; ill-formed UTF-8 throws std::invalid_argument.
std::u16string toUtf16(std::string_view text);

// ---- Callables ----------------------------------------------------------------------------

// A non-owning reference to a callable, cheap to pass and to call (a pointer and a trampoline;
// no allocation). The referenced callable must outlive every call through the reference.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept // NOLINT: implicit by design, like a function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(
                  std::forward<Args>(args)...);
          })
    {
    }

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

#endif
