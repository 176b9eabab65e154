// The common frame of the exported functions: the handle table, the process-wide lock, and the
// turning of every failure into a result code. Every exported function is a thin shim over
// these helpers, so nothing raised inside the library ever reaches a host.
#ifndef QTB_API_FRAME_H
#define QTB_API_FRAME_H

#include "common.h"
#include "qtb.h"
#include "qtbfile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qtb::api {

// One recursive lock for the whole process; it exists before any exported function can run.
std::recursive_mutex& libraryMutex();

// The handle table. Touch it only under libraryMutex(), except from QTBTerminate.
using HandleTable = std::unordered_map<uint32_t, std::unique_ptr<QTBFile>>;
HandleTable& handleTable();

// The open file for handle; raises QTB_ERROR_INVALID_HANDLE for 0 or a handle that names no open
// file.
// The caller holds libraryMutex().
QTBFile& fileFor(uint32_t handle);

// Runs work as one call of the library, turning a QTBError into its code and anything else into
// QTB_ERROR_UNKNOWN. No lock. The call's waits for file locks held by other users are bounded
// together.
template <class Work>
uint32_t guarded(Work&& work) noexcept
{
    platform::FileStream::beginCall();
    try {
        work();
        return QTB_SUCCESS;
    } catch (const QTBError& error) {
        return error.code();
    } catch (...) {
        return QTB_ERROR_UNKNOWN;
    }
}

// Runs work under the library's lock; the lock is released on every way out.
template <class Work>
uint32_t locked(Work&& work) noexcept
{
    return guarded([&] {
        std::lock_guard<std::recursive_mutex> lock(libraryMutex());
        work();
    });
}

// Runs work(file) under the lock for the open file of handle (QTB_ERROR_INVALID_HANDLE when there
// is none).
template <class Work>
uint32_t withFile(uint32_t handle, Work&& work) noexcept
{
    return locked([&] { work(fileFor(handle)); });
}

} // namespace qtb::api

#endif
