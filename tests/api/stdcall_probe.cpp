// The stdcall probe: a 32-bit library that is wrong on purpose. It exports
// every name of the export list, each a __stdcall function of one 32-bit
// argument that removes that argument from the stack itself, as an export
// built for the wrong convention does. .ci/windows.sh runs the calling-
// convention checks on it and expects each to fail for every name.
#include <cstdint>

#define CORE_EXPORT(name) \
  extern "C" void __stdcall name(std::int32_t) {}
#include "core_exports.inc"
#undef CORE_EXPORT
