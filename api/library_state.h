// LibraryState: the library's one process-wide state. A single static
// instance, all zero when the library is loaded (constant-initialised, with
// no constructor or destructor that would run at load or unload).
#pragma once

#include "catalogue/catalogue.h"
#include "catalogue/state.h"
#include "scramble/content_key.h"

namespace api {

struct LibraryState {
  bool enabled;  // set by ff15, never cleared
  catalogue::Catalogue catalogue;
  // What the last ff1 past its gate came to (loaded before any): the host
  // sees only ff9, tests and a debugger see why a load failed.
  catalogue::LoadResult last_load;
  scramble::ContentKey content_key;
};

extern LibraryState g_state;

inline bool enabled() noexcept { return g_state.enabled; }

}  // namespace api
