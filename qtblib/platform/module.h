// module.h - the library's own module handle, searched by the string-table lookups.
#ifndef QTB_PLATFORM_MODULE_H
#define QTB_PLATFORM_MODULE_H

namespace qtb::platform {

// Null here: the built-in string table belongs to this shared object whatever the handle.
// A Windows build keeps the HMODULE that its DLL entry point receives.
extern void* moduleHandle;

} // namespace qtb::platform

#endif
