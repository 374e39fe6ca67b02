// The library keeps nothing per process or per thread that would need setting
// up or tearing down, so every load and unload notification simply succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
