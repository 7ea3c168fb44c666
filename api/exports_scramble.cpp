// The content scrambler's exports: enable gate and argument checks, then the
// typed scrambler.
#include "api/library_state.h"
#include "core.h"
#include "scramble/content_scrambler.h"

namespace {

// ff31 unscrambles only with a content key of this many bytes.
constexpr int32_t kCheckedKeyMin = 8;
constexpr int32_t kCheckedKeyMax = 16;

// A negative length would turn into a huge size_t here, so the exports refuse length < 1 before
// calling.
std::span<unsigned char> buffer(unsigned char* buf, int32_t length) noexcept {
  return {buf, static_cast<std::size_t>(length)};
}

// A stored key length outside 1 to kContentKeyMaxLength leaves the buffer as it was; before any
// key is loaded the length is 0, so this returns early.
void unscramble_with_content_key(unsigned char* buf, int32_t length) noexcept {
  const scramble::ContentKey& key = api::g_state.content_key;
  if (key.length < 1 || key.length > scramble::kContentKeyMaxLength) return;
  scramble::unscramble(buffer(buf, length), key.view());
}

}  // namespace

// Uses the caller's key, not the stored one, so it needs ff15 but no earlier ff1.
extern "C" void ff30(unsigned char* buf, int32_t length, const unsigned char* key,
                     int32_t key_length) {
  if (!api::enabled() || buf == nullptr || key == nullptr || length < 1 || key_length < 1)
    return;
  scramble::scramble(buffer(buf, length), {key, static_cast<std::size_t>(key_length)});
}

extern "C" void ff31(unsigned char* buf, int32_t length) {
  if (!api::enabled() || buf == nullptr || length < 1) return;
  const int32_t key_length = api::g_state.content_key.length;
  // Lengths 8 and 16 pass, 7 and 17 return with the buffer untouched; ff38 skips this check.
  if (key_length < kCheckedKeyMin || key_length > kCheckedKeyMax) return;
  unscramble_with_content_key(buf, length);
}

extern "C" void ff38(unsigned char* buf, int32_t length) {
  if (!api::enabled() || buf == nullptr || length < 1) return;
  unscramble_with_content_key(buf, length);
}

// Before ff15 the answer is -1; after it, 0 while no key is loaded.
extern "C" int32_t ff32(void) {
  return api::enabled() ? api::g_state.content_key.length : -1;
}
