/*
 * Defines a few library entry points in the test executable itself: each one counts its call in
 * one shared Calls record and then hands it on to the library's own definition. dlsym with
 * RTLD_NEXT finds the next definition of the name after this object, so the lookup skips these
 * wrappers instead of calling back into them. Each wrapper looks its target up on its first call
 * and keeps the pointer. The record is a function-local static that reset replaces whole.
 * QTBGetRates can fail at a chosen call number, and QTBSetParsingOptions can fail while a flag is
 * set.
 */
#include "list_seam.h"

#include "qtb.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace seam {

Calls& calls()
{
    static Calls state;
    return state;
}

void reset()
{
    calls() = Calls{};
}

} // namespace seam

namespace {

// The library's own definition of name.
template <class Function>
Function* library(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "seam: %s not found in the library\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(symbol);
}

} // namespace

uint32_t QTBCloseFile(uint32_t handle)
{
    static auto* const real = library<uint32_t(uint32_t)>("QTBCloseFile");
    ++seam::calls().closes;
    return real(handle);
}

uint32_t QTBUnloadHistory(uint32_t handle)
{
    static auto* const real = library<uint32_t(uint32_t)>("QTBUnloadHistory");
    ++seam::calls().unloads;
    return real(handle);
}

uint32_t QTBLoadHistory(uint32_t handle, uint32_t period, uint32_t skip, uint32_t maxCount,
                        uint32_t* loadedCount)
{
    static auto* const real =
        library<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*)>("QTBLoadHistory");
    seam::calls().loads.emplace_back(skip, maxCount);
    return real(handle, period, skip, maxCount, loadedCount);
}

uint32_t QTBGetRates(uint32_t handle, uint32_t index, QTBRates* rates)
{
    static auto* const real = library<uint32_t(uint32_t, uint32_t, QTBRates*)>("QTBGetRates");
    seam::Calls& calls = seam::calls();
    // The counter grows on every call, failing or not, and starts at 0. So failGetRatesAt 130
    // fails the 131st call, and the default -1 never matches. The rates are zeroed so the caller
    // gets no stale values.
    if (calls.getRates++ == calls.failGetRatesAt) {
        *rates = QTBRates{};
        return QTB_ERROR_INVALID_INDEX;
    }
    return real(handle, index, rates);
}

uint32_t QTBSetParsingOptions(uint32_t handle, QTBParsingOptions parsingOptions)
{
    static auto* const real = library<uint32_t(uint32_t, QTBParsingOptions)>("QTBSetParsingOptions");
    ++seam::calls().setParsingOptions;
    // A failing call never reaches the library, so this call leaves the handle's options as they
    // were.
    if (seam::calls().failSetParsingOptions)
        return QTB_ERROR_INVALID_PARSING_OPTION;
    return real(handle, parsingOptions);
}

uint32_t QTBBeginTransaction(uint32_t handle)
{
    static auto* const real = library<uint32_t(uint32_t)>("QTBBeginTransaction");
    ++seam::calls().beginTransaction;
    return real(handle);
}
