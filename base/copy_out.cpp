#include "base/copy_out.h"

#include <cstring>

namespace base {

int32_t copy_out_counted(std::string_view text, unsigned char* buf, int32_t* len) noexcept {
  // Library texts are shorter than 2 GiB: the catalogue and dictionary files
  // are refused from that size on.
  const auto length = static_cast<int32_t>(text.size());
  *len = length;
  if (length > 0) std::memcpy(buf, text.data(), text.size());
  return length;
}

void copy_out_plain(std::string_view text, unsigned char* buf, int32_t* len) noexcept {
  copy_out_counted(text, buf, len);
}

}  // namespace base
