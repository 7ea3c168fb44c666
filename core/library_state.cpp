/*
 * Defines the state that calls such as ff15 write.
 */
#include "core/library_state.h"

#include <type_traits>

namespace core {

static_assert(std::is_trivially_destructible_v<LibraryState>,
              "unloading the library must run no code");

// constinit rejects an initialiser that must run at load.
constinit LibraryState g_state{};

}  // namespace core
