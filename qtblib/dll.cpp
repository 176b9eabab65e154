// Library life: QTBInitialize and QTBTerminate. Loading the shared object creates the lock and
// the empty handle table by static initialisation (api.cpp), so no load-time code is needed here.
#include "api_frame.h"

#include <atomic>

namespace qtb {
namespace {
// The host proxy a host registered. This library has no memory manager to share with its host,
// so the pointer is only kept until QTBTerminate releases it.
std::atomic<void*> hostProxy{nullptr};
} // namespace
} // namespace qtb

extern "C" {

QTB_API void QTB_CALL QTBInitialize(void* proxy)
{
    if (proxy)
        qtb::hostProxy.store(proxy);
}

QTB_API void QTB_CALL QTBTerminate(void)
{
    // Every file ends as under QTBCloseFile: nothing is written, queued updates are dropped.
    // The host calls this only while no other call runs, so the table is emptied without the lock.
    qtb::api::handleTable().clear();
    qtb::hostProxy.store(nullptr);
}

} // extern "C"
