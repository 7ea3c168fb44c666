// The catalogue's exports: ff1, ff9, ff11, the field accessors, ff37, the
// search and its result list, and ff36.
#include <cstring>
#include <string_view>

#include "api/library_state.h"
#include "base/copy_out.h"
#include "catalogue/catalogue.h"
#include "catalogue/dictionary.h"
#include "catalogue/field8_index.h"
#include "catalogue/fields.h"
#include "catalogue/search.h"
#include "core.h"
#include "scramble/content_key.h"

namespace {

catalogue::Catalogue& cat() noexcept { return api::g_state.catalogue; }

// Counted bytes as a view that ends at their first zero byte, if they hold
// one, as a C string call would read them; a null pointer or a negative
// length is empty. Every path is cut here, once, before anything (the key
// file's directory, say) is derived from it.
std::string_view up_to_zero(const unsigned char* bytes, int32_t length) noexcept {
  if (bytes == nullptr || length <= 0) return {};
  const auto n = static_cast<std::size_t>(length);
  const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes, 0, n));
  return {reinterpret_cast<const char*>(bytes),
          zero != nullptr ? static_cast<std::size_t>(zero - bytes) : n};
}

// Counted copy-out of field n of a record, or -1 touching nothing.
int32_t copy_field(int32_t record, int n, unsigned char* buf, int32_t* len) noexcept {
  if (!catalogue::valid_record(cat(), record) || buf == nullptr || len == nullptr) return -1;
  return base::copy_out_counted(catalogue::field(cat(), record, n), buf, len);
}

// The record at a result position, or -1.
int32_t result_at(int32_t position) noexcept {
  const catalogue::ResultList& results = cat().results;
  if (position < 0 || position >= results.count) return -1;
  return results.records[position];
}

int32_t copy_result_field(int32_t position, int n, unsigned char* buf, int32_t* len) noexcept {
  const int32_t record = result_at(position);
  return record < 0 ? -1 : copy_field(record, n, buf, len);
}

}  // namespace

extern "C" {

void ff1(int32_t record_count, int32_t* section_lengths, int32_t section_count,
         const unsigned char* catalogue_path, int32_t catalogue_path_len,
         const unsigned char* export_path, int32_t export_path_len,
         const unsigned char* dictionary_path, int32_t dictionary_path_len) {
  if (!api::enabled() || record_count <= 0) return;
  const std::string_view catalogue_file = up_to_zero(catalogue_path, catalogue_path_len);
  scramble::KeyFile key_file;
  scramble::load_content_key(catalogue_file, api::g_state.content_key, &key_file);
  const catalogue::LoadRequest request{record_count, section_lengths, section_count, catalogue_file,
                                       up_to_zero(export_path, export_path_len),
                                       up_to_zero(dictionary_path, dictionary_path_len),
                                       key_file.path, key_file.read};
  api::g_state.last_load = catalogue::initialise(cat(), request);
}

int32_t ff9(void) { return cat().record_count; }

void ff11(void) { catalogue::release(cat()); }

int32_t ff2(int32_t record, unsigned char* buf, int32_t* len) { return copy_field(record, 0, buf, len); }
int32_t ff33(int32_t record, unsigned char* buf, int32_t* len) { return copy_field(record, 2, buf, len); }
int32_t ff3(int32_t record, unsigned char* buf, int32_t* len) { return copy_field(record, 4, buf, len); }
int32_t ff34(int32_t record, unsigned char* buf, int32_t* len) { return copy_field(record, 6, buf, len); }
int32_t ff4(int32_t record, unsigned char* buf, int32_t* len) { return copy_field(record, 9, buf, len); }

int32_t ff37(const unsigned char* text, int32_t length) {
  if (text == nullptr || length < 0) return -1;
  return catalogue::find_field8(cat(), up_to_zero(text, length));
}

void ff10(const char* pattern, const char* filter) {
  catalogue::search(cat(), pattern != nullptr ? pattern : "", filter != nullptr ? filter : "");
}

int32_t ff8(void) { return cat().results.count; }

int32_t ff35(int32_t position) { return result_at(position); }

int32_t ff5(int32_t position, unsigned char* buf, int32_t* len) { return copy_result_field(position, 0, buf, len); }
int32_t ff6(int32_t position, unsigned char* buf, int32_t* len) { return copy_result_field(position, 4, buf, len); }
int32_t ff7(int32_t position, unsigned char* buf, int32_t* len) { return copy_result_field(position, 9, buf, len); }

int32_t ff36(int32_t record, unsigned char* buf, int32_t* len) {
  if (!catalogue::valid_record(cat(), record) || buf == nullptr || len == nullptr) return -1;
  const int32_t value = catalogue::lookup(cat(), record);
  if (value < 0) return -1;
  return base::copy_out_counted(catalogue::value_at(cat().dictionary, value), buf, len);
}

}  // extern "C"
