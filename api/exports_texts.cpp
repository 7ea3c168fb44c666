// The fixed-text exports, ff39 and ff50: one line each over texts/. The texts
// are generated from the texts definition file (texts/CMakeLists.txt).
#include "api/library_state.h"
#include "core.h"
#include "texts/fibonacci.h"
#include "texts/fixed_texts.h"

namespace {

using Text = void (*)(unsigned char*, int32_t*) noexcept;

// A null buffer or length pointer gets nothing written.
void open(Text text, unsigned char* buf, int32_t* len) noexcept {
  if (buf != nullptr && len != nullptr) text(buf, len);
}

// Until ff15, neither the length nor the buffer is written.
void gated(Text text, unsigned char* buf, int32_t* len) noexcept {
  if (api::enabled()) open(text, buf, len);
}

}  // namespace

extern "C" {

void ff12(unsigned char* buf, int32_t* len) { gated(texts::text_ff12, buf, len); }
void ff13(unsigned char* buf, int32_t* len) { gated(texts::text_ff13, buf, len); }
void ff14(unsigned char* buf, int32_t* len) { gated(texts::text_ff14, buf, len); }
void ff16(unsigned char* buf, int32_t* len) { gated(texts::text_ff16, buf, len); }
void ff17(unsigned char* buf, int32_t* len) { gated(texts::text_ff17, buf, len); }
void ff18(unsigned char* buf, int32_t* len) { gated(texts::text_ff18, buf, len); }
void ff19(unsigned char* buf, int32_t* len) { gated(texts::text_ff19, buf, len); }
void ff20(unsigned char* buf, int32_t* len) { gated(texts::text_ff20, buf, len); }
void ff21(unsigned char* buf, int32_t* len) { gated(texts::text_ff21, buf, len); }
void ff22(unsigned char* buf, int32_t* len) { gated(texts::text_ff22, buf, len); }
void ff23(unsigned char* buf, int32_t* len) { gated(texts::text_ff23, buf, len); }
void ff24(unsigned char* buf, int32_t* len) { gated(texts::text_ff24, buf, len); }
void ff25(unsigned char* buf, int32_t* len) { gated(texts::text_ff25, buf, len); }
void ff26(unsigned char* buf, int32_t* len) { gated(texts::text_ff26, buf, len); }
void ff27(unsigned char* buf, int32_t* len) { gated(texts::text_ff27, buf, len); }
void ff28(unsigned char* buf, int32_t* len) { gated(texts::text_ff28, buf, len); }
void ff29(unsigned char* buf, int32_t* len) { gated(texts::text_ff29, buf, len); }
void ff41(unsigned char* buf, int32_t* len) { open(texts::text_ff41, buf, len); }
void ff42(unsigned char* buf, int32_t* len) { open(texts::text_ff42, buf, len); }
void ff43(unsigned char* buf, int32_t* len) { open(texts::text_ff43, buf, len); }
void ff44(unsigned char* buf, int32_t* len) { open(texts::text_ff44, buf, len); }
void ff45(unsigned char* buf, int32_t* len) { open(texts::text_ff45, buf, len); }
void ff46(unsigned char* buf, int32_t* len) { open(texts::text_ff46, buf, len); }
void ff47(unsigned char* buf, int32_t* len) { open(texts::text_ff47, buf, len); }
void ff48(unsigned char* buf, int32_t* len) { open(texts::text_ff48, buf, len); }
void ff49(unsigned char* buf, int32_t* len) { gated(texts::text_ff49, buf, len); }
void ff51(unsigned char* buf, int32_t* len) { gated(texts::text_ff51, buf, len); }
void ff53(unsigned char* buf, int32_t* len) { gated(texts::text_ff53, buf, len); }
void ff54(unsigned char* buf, int32_t* len) { gated(texts::text_ff54, buf, len); }
void ff55(unsigned char* buf, int32_t* len) { gated(texts::text_ff55, buf, len); }
void va1(unsigned char* buf, int32_t* len) { open(texts::text_va1, buf, len); }
void va2(unsigned char* buf, int32_t* len) { open(texts::text_va2, buf, len); }
void va3(unsigned char* buf, int32_t* len) { open(texts::text_va3, buf, len); }
void va4(unsigned char* buf, int32_t* len) { open(texts::text_va4, buf, len); }
void va5(unsigned char* buf, int32_t* len) { open(texts::text_va5, buf, len); }
void vo1(unsigned char* buf, int32_t* len) { open(texts::text_vo1, buf, len); }
void vo2(unsigned char* buf, int32_t* len) { open(texts::text_vo2, buf, len); }
void vo3(unsigned char* buf, int32_t* len) { open(texts::text_vo3, buf, len); }
void vo4(unsigned char* buf, int32_t* len) { open(texts::text_vo4, buf, len); }

// The unsigned result, read back as signed: from F(47) on it may be negative.
int32_t ff39(int32_t count) { return static_cast<int32_t>(texts::fibonacci(count)); }

int32_t ff50(void) { return api::enabled() ? texts::identification_number() : 0; }

}  // extern "C"
