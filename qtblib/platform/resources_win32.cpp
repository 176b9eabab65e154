// resources_win32.cpp - string-table blocks from a module's RT_STRING resources (the table is
// compiled into the DLL by the resource compiler from the same lines as the built-in one).
#include "platform/resources.h"

#include <windows.h>

namespace qtb::platform {

std::span<const char16_t> findStringBlock(void* module, uint16_t blockId, uint16_t languageId)
{
    const auto instance = static_cast<HMODULE>(module);
    const HRSRC found = ::FindResourceExW(instance, RT_STRING, MAKEINTRESOURCEW(blockId), languageId);
    if (found == nullptr) {
        return {};
    }
    const HGLOBAL loaded = ::LoadResource(instance, found);
    if (loaded == nullptr) {
        return {};
    }
    const void* units = ::LockResource(loaded);
    if (units == nullptr) {
        return {};
    }
    // Resources stay mapped as long as the module is loaded; nothing is released.
    const DWORD bytes = ::SizeofResource(instance, found);
    return {static_cast<const char16_t*>(units), bytes / sizeof(char16_t)};
}

} // namespace qtb::platform
