// The fixed-text exports, ff39 and ff50. Each fixed-text export is made from
// its line of the member table in core.h (by way of texts/definitions.h): its
// name, and whether it waits for ff15.
#include "api/library_state.h"
#include "core.h"
#include "texts/fibonacci.h"
#include "texts/fixed_texts.h"

namespace {

// A null buffer or length pointer gets nothing written.
void open(texts::Text text, unsigned char* buf, int32_t* len) noexcept {
  if (buf != nullptr && len != nullptr) texts::hand_out(text, buf, len);
}

// Until ff15, neither the length nor the buffer is written.
void gated(texts::Text text, unsigned char* buf, int32_t* len) noexcept {
  if (api::enabled()) open(text, buf, len);
}

}  // namespace

extern "C" {

#define CORE_TEXT(name, gate, value) \
  void name(unsigned char* buf, int32_t* len) { gate(texts::Text::name, buf, len); }
CORE_FIXED_TEXTS(CORE_TEXT)
#undef CORE_TEXT

// The unsigned result, read back as signed: from F(47) on it may be negative.
int32_t ff39(int32_t count) { return static_cast<int32_t>(texts::fibonacci(count)); }

int32_t ff50(void) { return api::enabled() ? texts::identification_number() : 0; }

}  // extern "C"
