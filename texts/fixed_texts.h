// The fixed texts and the identification number. Both come from the texts
// definition file, and the texts' exports from the member table of
// include/core.h, by way of texts/definitions.h (made by texts/CMakeLists.txt).
// Each text is built in a stack buffer, one character-table entry per position,
// and handed out by plain copy-out. Nothing here tests the enable flag or the
// pointers; the exports in api/exports_texts.cpp do.
#pragma once

#include <cstdint>

#include "texts/definitions.h"  // CORE_FIXED_TEXTS(X): X(export, gated or open, value)

namespace texts {

// The fixed texts, each named as its export.
enum class Text {
#define CORE_TEXT(name, gate, value) name,
  CORE_FIXED_TEXTS(CORE_TEXT)
#undef CORE_TEXT
};

// Builds the text and hands it out into buf and *len by plain copy-out.
void hand_out(Text text, unsigned char* buf, int32_t* len) noexcept;

// The identification number of the definition file: 1 to 2^31 - 1.
int32_t identification_number() noexcept;

}  // namespace texts
