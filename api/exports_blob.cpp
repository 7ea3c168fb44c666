// The blob store's exports: blob file A is gated, blob file B is not.
#include "api/library_state.h"
#include "core.h"
#include "scramble/blob_store.h"

namespace {

void write(scramble::BlobFile file, unsigned char* data, int32_t length) noexcept {
  // A negative length returns before the file is opened: no file changes.
  if (data == nullptr || length < 0) return;
  scramble::write_blob(file, {data, static_cast<std::size_t>(length)});
}

void read(scramble::BlobFile file, unsigned char* buf, int32_t* len) noexcept {
  if (buf == nullptr) return;
  *len = scramble::read_blob(file, buf);
}

}  // namespace

extern "C" void ff56(unsigned char* data, int32_t length) {
  if (!api::enabled()) return;
  write(scramble::BlobFile::a, data, length);
}

extern "C" void ff57(unsigned char* buf, int32_t* len) {
  if (len == nullptr) return;
  *len = 0;  // first, also while the flag is clear
  if (!api::enabled()) return;
  read(scramble::BlobFile::a, buf, len);
}

extern "C" void ff58(unsigned char* data, int32_t length) {
  write(scramble::BlobFile::b, data, length);
}

extern "C" void ff59(unsigned char* buf, int32_t* len) {
  if (len == nullptr) return;
  *len = 0;
  read(scramble::BlobFile::b, buf, len);
}
