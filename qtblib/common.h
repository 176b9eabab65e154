// common.h - what every part of the library shares: QTBError (its codes are those of qtb.h), the
// queued update record, opening streams, text conversion and a non-owning callable reference.
#ifndef QTB_COMMON_H
#define QTB_COMMON_H

#include "platform/filestream.h"
#include "qtb.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qtb {

static_assert(std::endian::native == std::endian::little,
              "bar bodies are copied straight into packed records: little-endian machines only");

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

// Opens path (UTF-8) as a file stream standing at offset 0, with FileStream's mode bits: the
// library opens history files with modeRead | modeWrite (created empty when missing) and CSV
// files with modeWrite | modeCreate. Fails with QTB_ERROR_FILE_NOT_FOUND (mode exactly modeRead
// and nothing or a directory at path), QTB_ERROR_FILE_ACCESS (cannot open: also a file that is not
// a regular file for reading, a file that cannot seek, and the file `keep` has open, which is left
// untouched), QTB_ERROR_NOT_READABLE, QTB_ERROR_NOT_WRITABLE, QTB_ERROR_NOT_SEEKABLE.
std::unique_ptr<platform::FileStream> openStream(const std::string& path, uint32_t mode,
                                                 const platform::FileStream* keep = nullptr);

// ---- Text ---------------------------------------------------------------------------------

// UTF-16 to UTF-8. An unpaired surrogate throws std::invalid_argument (not a QTBError, so an
// exported function returns QTB_ERROR_UNKNOWN for it). The pointer form reads up to the first
// zero unit; a null pointer gives an empty text.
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
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& f)
    noexcept // NOLINT: implicit by design, like a function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          })
    {
    }

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

} // namespace qtb

#endif
