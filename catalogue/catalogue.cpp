#include "catalogue/catalogue.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/files.h"
#include "base/simd.h"
#include "catalogue/dictionary.h"
#include "catalogue/export_list.h"
#include "catalogue/field8_index.h"
#include "catalogue/fields.h"
#include "catalogue/merge.h"
#include "catalogue/scan.h"

namespace catalogue {
namespace {

// A counted path as the zero-terminated string that the file calls need. The
// C skin has cut it at its first zero byte already.
class PathCopy {
 public:
  explicit PathCopy(std::string_view path) noexcept
      : copy_(base::allocate_array<char>(path.size() + 1)) {
    if (copy_ == nullptr) return;
    if (!path.empty()) std::memcpy(copy_, path.data(), path.size());
    copy_[path.size()] = '\0';
  }
  ~PathCopy() { base::release(copy_); }
  PathCopy(const PathCopy&) = delete;
  PathCopy& operator=(const PathCopy&) = delete;

  bool ok() const noexcept { return copy_ != nullptr; }
  const char* c_str() const noexcept { return copy_; }

 private:
  char* copy_;
};

bool allocate_arrays(Catalogue& c) noexcept {
  const auto n = static_cast<std::size_t>(c.record_count);
  c.line_starts = base::allocate_array<int32_t>(n);
  c.line_keys = base::allocate_array<int32_t>(n);
  c.results.records = base::allocate_array<int32_t>(n);
  bool ok = c.line_starts && c.line_keys && c.results.records;
  for (auto& bits : c.buckets.bits) {
    bits = base::allocate_array<uint64_t>(bitmap_words(c.record_count));
    ok = ok && bits != nullptr;
  }
  return ok;
}

// Marks the offsets of one line's start; the key stays the empty string after
// the text until the line's second TAB is seen.
inline void start_line(Catalogue& c, int32_t line, int32_t offset) noexcept {
  c.line_starts[line] = offset;
  c.line_keys[line] = c.text_length;
}

// The walk of split(): which line it is in and how many TABs that line has
// shown so far.
struct SplitCursor {
  int32_t line = 0;
  int tabs = 0;
};

// A TAB (already a zero byte) at offset p.
inline void on_tab(Catalogue& c, SplitCursor& at, int32_t p) noexcept {
  if (++at.tabs == 2 && at.line < c.record_count) c.line_keys[at.line] = p + 1;
}

// An LF at offset p: the next line starts after it.
inline void on_lf(Catalogue& c, SplitCursor& at, int32_t p) noexcept {
  ++at.line;
  at.tabs = 0;
  if (at.line < c.record_count) {
    start_line(c, at.line, p + 1);
  } else if (at.line == c.record_count) {
    c.records_end = p + 1;
  }
}

}  // namespace

void split(Catalogue& c) noexcept {
  unsigned char* const text = c.text;
  const int32_t length = c.text_length;
  SplitCursor at;
  c.records_end = length;
  start_line(c, 0, 0);
  int32_t p = 0;
  // 64 bytes at a time: TABs become zero bytes in the registers, and the
  // block's TABs and LFs come out as two bitmaps. Per line only its LF and its
  // first two TABs are visited, the second TAB giving the key.
  using namespace base::simd;
  const Bytes16 tab = splat('\t');
  const Bytes16 lf = splat('\n');
  for (; length - p >= 64; p += 64) {  // p + 64 would pass INT32_MAX near the ceiling
    uint64_t tabs = 0;
    uint64_t lfs = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char* const block = text + p + 16 * i;
      const Bytes16 v = load(block);
      const Bytes16 is_tab = equal(v, tab);
      store(block, and_not(v, is_tab));
      tabs |= uint64_t{movemask(is_tab)} << (16 * i);
      lfs |= uint64_t{movemask(equal(v, lf))} << (16 * i);
    }
    // Once every record has its line, only the TABs are left to clear.
    if (at.line >= c.record_count) continue;
    for (;;) {
      const uint64_t next_lf = lfs & (~lfs + 1);  // lowest set bit, or 0
      if (at.tabs < 2) {
        for (uint64_t t = tabs & (next_lf - 1); t != 0 && at.tabs < 2; t &= t - 1)
          on_tab(c, at, p + std::countr_zero(t));
      }
      if (lfs == 0) break;
      on_lf(c, at, p + std::countr_zero(lfs));
      if (at.line >= c.record_count) break;
      tabs &= ~((next_lf << 1) - 1);  // the TABs after this LF
      lfs &= lfs - 1;
    }
  }
  // The rest, under 64 bytes, a byte at a time.
  for (; p < length; ++p) {
    if (text[p] == '\t') {
      text[p] = 0;
      on_tab(c, at, p);
    } else if (text[p] == '\n') {
      on_lf(c, at, p);
    }
  }
  c.line_count = at.line + 1 < c.record_count ? at.line + 1 : c.record_count;
  // Records that the file lacks read as records whose every field is empty.
  for (int32_t missing = c.line_count; missing < c.record_count; ++missing) {
    c.line_starts[missing] = length;
    c.line_keys[missing] = length;
  }
}

void release(Catalogue& c) noexcept {
  release_dictionary(c.dictionary);
  release_field8_index(c.field8);
  base::release(c.line_starts);
  base::release(c.line_keys);
  base::release(c.record_starts);
  base::release(c.record_keys);
  base::release(c.record_of_line);
  base::release(c.results.records);
  for (auto* bits : c.buckets.bits) base::release(bits);
  base::release(c.text);
  c = Catalogue{};
}

LoadResult read_and_split(Catalogue& c, const char* path, int32_t record_count,
                          base::FileId* read) noexcept {
  release(c);
  // Offsets are 32-bit signed: the file must leave room for the zero byte
  // that follows it.
  base::FileBytes file;
  switch (base::read_text_file(path, base::kMaxAddressableFile, 1 + kTextPadding, file, read)) {
    case base::ReadStatus::ok:
      break;
    case base::ReadStatus::no_memory:
      return LoadResult::no_memory;
    case base::ReadStatus::too_large:
      return LoadResult::catalogue_too_large;
    case base::ReadStatus::missing:
    case base::ReadStatus::short_read:
      return LoadResult::no_catalogue;
  }
  if (file.size == 0) {
    base::release(file.data);
    return LoadResult::empty_catalogue;
  }
  c.text = file.data;
  c.text_length = static_cast<int32_t>(file.size);
  c.text[c.text_length - 1] = 0;  // the file's last byte, normally its final LF
  c.record_count = record_count;
  if (!allocate_arrays(c)) {
    release(c);
    return LoadResult::no_memory;
  }
  split(c);
  scan::count_bytes(c.text, static_cast<std::size_t>(c.text_length), c.byte_counts);
  return LoadResult::loaded;
}

LoadResult initialise(Catalogue& c, const LoadRequest& request) noexcept {
  release(c);
  const PathCopy catalogue_path(request.catalogue_path);
  const PathCopy export_path(request.export_path);
  const PathCopy dictionary_path(request.dictionary_path);
  if (!catalogue_path.ok() || !export_path.ok() || !dictionary_path.ok() ||
      request.key_file_path == nullptr)
    return LoadResult::no_memory;

  base::FileId catalogue_read;
  const LoadResult read =
      read_and_split(c, catalogue_path.c_str(), request.record_count, &catalogue_read);
  if (read != LoadResult::loaded) return read;
  // The files this call reads, which the export list must never replace nor
  // its removal remove: the catalogue and the key file that were read (by
  // their own identity, should their paths have been renamed over since), and
  // what the three paths reach right before each use.
  const auto inputs = [&]() noexcept {
    return std::array<base::FileId, 5>{catalogue_read, base::file_id(catalogue_path.c_str()),
                                       base::file_id(dictionary_path.c_str()),
                                       request.key_file_read,
                                       base::file_id(request.key_file_path)};
  };
  // Each step after the read fails only when it cannot allocate.
  bool allocated = merge_sections(c, request.section_lengths, request.section_count);
  allocated = allocated && build_field8_index(c);
  base::FileId exported;
  allocated = allocated && write_export_list(c, export_path.c_str(), inputs(), &exported);
  // A dictionary path that reaches the list just written (there was no
  // dictionary, so the list was made there) is no dictionary.
  const bool dictionary_is_list = base::file_id(dictionary_path.c_str()).same_file(exported);
  allocated = allocated && load_dictionary(c.dictionary,
                                           dictionary_is_list ? "" : dictionary_path.c_str(),
                                           c.record_count);
  if (!allocated) {
    // A failed load leaves no export list behind, wherever it failed: the
    // host sees no file and ff9 0, as for a missing catalogue. A dictionary
    // path that reaches the list is no input (it was never read), so it does
    // not keep the list.
    auto keep = inputs();
    if (dictionary_is_list) keep[2] = base::FileId{};
    base::discard_written(export_path.c_str(), exported, keep);
    release(c);
    return LoadResult::no_memory;
  }
  return LoadResult::loaded;
}

}  // namespace catalogue
