/*
 * Defines the single state object that the exported functions share between calls.
 */
#include "api/library_state.h"

#include <type_traits>

namespace api {

static_assert(std::is_trivially_destructible_v<LibraryState>,
              "unloading the library must run no code");

constinit LibraryState g_state{};

}  // namespace api
