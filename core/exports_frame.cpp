// The enable call.
#include "core.h"
#include "core/library_state.h"

extern "C" int32_t ff15(void) {
  core::g_state.enabled = true;
  return 0;
}
