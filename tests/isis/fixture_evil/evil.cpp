// A module that must never be loaded through the driver list: loading it
// sets the environment variable LM_EVIL_MODULE_LOADED, so a test sees that a
// list entry reached it. It has no PixMain, so a host that loads it on
// purpose (by path) still refuses it as a driver.
#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableA("LM_EVIL_MODULE_LOADED", "1");
    return TRUE;
}
#else
#include <cstdlib>

namespace {
__attribute__((constructor)) void MarkLoaded() { setenv("LM_EVIL_MODULE_LOADED", "1", 1); }
}  // namespace
#endif
