/* A shared library that exports only two of the library's names: what a host
 * meets when it loads the wrong file or an older build. */
#include <stdint.h>

#if defined(_WIN32)
#define PARTIAL_EXPORT __declspec(dllexport)
#else
#define PARTIAL_EXPORT __attribute__((visibility("default")))
#endif

PARTIAL_EXPORT int32_t ff15(void) { return 0; }
PARTIAL_EXPORT int32_t ff9(void) { return 0; }
