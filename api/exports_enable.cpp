// The enable call.
#include "core.h"
#include "api/library_state.h"

extern "C" int32_t ff15(void) {
  api::g_state.enabled = true;
  return 0;
}
