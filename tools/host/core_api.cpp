#include "core_api.h"

namespace host {

int export_count() {
  int n = 0;
#define CORE_EXPORT(name) ++n;
#include "core_exports.inc"
#undef CORE_EXPORT
  return n;
}

std::vector<std::string> resolve_exports(const SharedLibrary& library, CoreApi& api) {
  std::vector<std::string> missing;
  // A symbol's address becomes a function pointer of the header's type; the
  // platforms core-host runs on allow this conversion.
#define CORE_EXPORT(name)                                              \
  if (void* address = library.symbol(#name))                           \
    api.name = reinterpret_cast<decltype(api.name)>(address);          \
  else                                                                 \
    missing.push_back(#name);
#include "core_exports.inc"
#undef CORE_EXPORT
  return missing;
}

}  // namespace host
