// The values of the texts definition file that the library was built from, as
// the configure step read them into texts/definitions.h, for comparing with
// what the library hands out.
#pragma once

#include <cstdint>
#include <string_view>

#include "texts/definitions.h"

namespace expected {

struct Text {
  std::string_view name;
  std::string_view value;
};

inline constexpr std::int32_t kIdentificationNumber = CORE_IDENTIFICATION_NUMBER;
inline constexpr std::string_view kBlobAName = CORE_BLOB_A_NAME;
inline constexpr std::string_view kBlobBName = CORE_BLOB_B_NAME;

inline constexpr Text kTexts[] = {
#define CORE_TEXT(name, gate, value) {#name, value},
    CORE_FIXED_TEXTS(CORE_TEXT)
#undef CORE_TEXT
};

}  // namespace expected
