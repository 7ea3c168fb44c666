// The library's exports as core-host sees them: one typed function pointer per
// name of the export list, each resolved by name from the loaded file. The
// types come from the public header, so a pointer can only be called the way
// the header declares it.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "platform.h"

namespace host {

struct CoreApi {
#define CORE_EXPORT(name) decltype(&::name) name = nullptr;
#include "core_exports.inc"
#undef CORE_EXPORT
};

// The number of names in the export list.
int export_count();

// Resolves every export of `library` into `api`; returns the names that the
// library does not export (empty when all were found).
std::vector<std::string> resolve_exports(const SharedLibrary& library, CoreApi& api);

}  // namespace host
