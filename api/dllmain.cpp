// Windows process attach: switch off thread notifications and do nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // DisableThreadLibraryCalls fails for images with a TLS section (a static
  // C++ runtime has one); that is harmless and must not fail the attach.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
