// Copy-out: how every text leaves the library. The length goes to the caller's
// 32-bit length, then exactly that many bytes to the start of the caller's
// buffer; no terminator, nothing past the text, and an empty text leaves the
// buffer untouched.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// Counted copy-out: returns the number of bytes copied.
int32_t copy_out_counted(std::string_view text, unsigned char* buf, int32_t* len) noexcept;

// Plain copy-out: the same, without a result.
void copy_out_plain(std::string_view text, unsigned char* buf, int32_t* len) noexcept;

}  // namespace base
