// dllmain_win32.cpp - the DLL entry point. The C runtime's own DLL start-up has already run the
// library's static initialisers (the lock and the handle table) before process attach reaches
// this function, registers threads, and runs the finalisers after process detach; what is left
// here is to keep the module handle that the string-table lookups search.
#include "platform/module.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/)
{
    // Every call, whatever the reason, hands over the same handle: the first (process attach,
    // before any exported function can run) stores it, later calls find it there already, so
    // threads that read it meanwhile never see a write. Loading never fails here.
    if (qtb::platform::moduleHandle != instance) {
        qtb::platform::moduleHandle = instance;
    }
    return TRUE;
}
