// The enable call.
#include "api/library_state.h"
#include "core.h"

extern "C" int32_t ff15(void) {
  api::g_state.enabled = true;
  return 0;
}
