#include "catalogue/catalogue.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/bits.h"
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

// The split, which works on the text as it is read (read_and_split() hands
// it each piece that is final, split() the whole text at once). Each line's
// TABs become zero bytes; its start, its key (after its second TAB) and the
// hash of its field 8 are taken. Field 8 is what field_of_line(line, 8)
// gives: the field ends are the zero bytes (the TABs now among them), so the
// field starts after the line's eighth and ends at its ninth or at the LF,
// and a line with fewer ends has it empty. The key counts TABs alone.
//
// Where the split has got to, kept in plain values that the walk copies into
// locals: the text is written through unsigned char pointers, which may
// alias anything, and the compiler would otherwise store and reload every
// count after every block.
struct SplitWalk {
  int32_t p = 0;         // the next byte to split
  int32_t line = 0;      // the line that p is in
  int tabs = 0;          // the TABs of that line so far, up to 2
  int ends = 0;          // its field ends so far, up to 9
  int32_t field8 = 0;    // where its field 8 starts, once ends >= 8
  int32_t keyless = -1;  // the last line that ended without a key, or -1
  int32_t records_end = -1;  // set at the LF of line record_count - 1

  // The arrays the walk writes, indexed by line, and their length.
  struct Out {
    int32_t* starts;
    int32_t* keys;
    uint32_t* hashes;
    int32_t count;
  };

  void set_hash(const Out& o, std::string_view field) noexcept {
    o.hashes[line] = field8_hash(field);
  }
  static std::string_view text_between(const unsigned char* text, int32_t from, int32_t to) noexcept {
    return {reinterpret_cast<const char*>(text + from), static_cast<std::size_t>(to - from)};
  }
  // A TAB (already a zero byte) at offset at, in a line that is a record.
  void on_tab(const Out& o, int32_t at) noexcept {
    if (++tabs == 2) o.keys[line] = at + 1;
  }
  // A field end (a zero byte, TAB or not) at offset at, in a line that is a
  // record whose field 8 is still open.
  void on_end(const Out& o, const unsigned char* text, int32_t at) noexcept {
    if (++ends == 8) {
      field8 = at + 1;
    } else if (ends == 9) {
      set_hash(o, text_between(text, field8, at));
    }
  }
  // The end of a line that is a record, at offset at: field 8 ends there if
  // it is still open, or is empty; a line without a key waits for the
  // text's length (a chain through keys, from keyless).
  void end_line(const Out& o, const unsigned char* text, int32_t at) noexcept {
    if (ends < 8) {
      set_hash(o, {});
    } else if (ends == 8) {
      set_hash(o, text_between(text, field8, at));
    }
    if (tabs < 2) {
      o.keys[line] = keyless;
      keyless = line;
    }
  }
  // An LF at offset at, in a line that is a record: the next starts after it.
  void on_lf(const Out& o, const unsigned char* text, int32_t at) noexcept {
    end_line(o, text, at);
    ++line;
    tabs = 0;
    ends = 0;
    if (line < o.count) {
      o.starts[line] = at + 1;
    } else {
      records_end = at + 1;
    }
  }
};

class Splitter final : public base::TextReader {
 public:
  explicit Splitter(Catalogue& c) noexcept : c_(c) {}

  // The arrays are allocated once the file's size is judged (an empty file
  // gets none: it loads nothing).
  bool begin(std::size_t size) noexcept override {
    if (size == 0) return true;
    if (!allocate_arrays()) return false;
    c_.line_starts[0] = 0;
    return true;
  }

  // Splits the final bytes whole blocks at a time, keeping back the last
  // one, which may turn out to be the text's last byte (set to zero first).
  void take(unsigned char* text, std::size_t, std::size_t to) noexcept override {
    blocks(text, static_cast<int32_t>(to) - 1);
  }

  // The rest, once the text is whole and its last byte zero.
  void finish() noexcept;

 private:
  bool allocate_arrays() noexcept;
  void blocks(unsigned char* text, int32_t limit) noexcept;
  SplitWalk::Out out() const noexcept {
    return {c_.line_starts, c_.line_keys, c_.line_hashes, c_.record_count};
  }

  Catalogue& c_;
  SplitWalk walk_;
};

bool Splitter::allocate_arrays() noexcept {
  Catalogue& c = c_;
  const auto n = static_cast<std::size_t>(c.record_count);
  c.line_starts = base::allocate_filled_array<int32_t>(n);
  c.line_keys = base::allocate_filled_array<int32_t>(n);
  c.results.records = base::allocate_array<int32_t>(n);
  c.line_hashes = base::allocate_filled_array<uint32_t>(n);
  bool ok = c.line_starts && c.line_keys && c.results.records && c.line_hashes;
  for (auto& bits : c.buckets.bits) {
    bits = base::allocate_array<uint64_t>(bitmap_words(c.record_count));
    ok = ok && bits != nullptr;
  }
  return ok;
}

// 64 bytes at a time while limit - p >= 64: TABs become zero bytes in the
// registers, and the block's TABs, field ends and LFs come out as bitmaps.
// Per line only its LF, its first two TABs and its first nine field ends
// are visited.
void Splitter::blocks(unsigned char* text, int32_t limit) noexcept {
  using namespace base::simd;
  const Bytes16 tab = splat('\t');
  const Bytes16 lf = splat('\n');
  const Bytes16 zero = splat(0);
  const SplitWalk::Out o = out();
  SplitWalk w = walk_;
  for (; limit - w.p >= 64; w.p += 64) {  // p + 64 would pass INT32_MAX near the ceiling
    const int32_t p = w.p;
    uint64_t tabs = 0;
    uint64_t ends = 0;
    uint64_t lfs = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char* const block = text + p + 16 * i;
      const Bytes16 v = load(block);
      const Bytes16 is_tab = equal(v, tab);
      const Bytes16 split = and_not(v, is_tab);
      store(block, split);
      tabs |= uint64_t{movemask(is_tab)} << (16 * i);
      ends |= uint64_t{movemask(equal(split, zero))} << (16 * i);
      lfs |= uint64_t{movemask(equal(v, lf))} << (16 * i);
    }
    // Once every record has its line, only the TABs are left to clear.
    if (w.line >= o.count) continue;
    for (;;) {
      const uint64_t next_lf = lfs & (~lfs + 1);  // lowest set bit, or 0
      const uint64_t before = next_lf - 1;         // the bits before it, or all
      if (w.tabs < 2) {
        for (uint64_t t = tabs & before; t != 0 && w.tabs < 2; t &= t - 1) w.on_tab(o, p + std::countr_zero(t));
      }
      if (w.ends < 9) {
        uint64_t e = ends & before;
        // Most pieces of a line hold neither its eighth nor its ninth end:
        // their ends are only counted.
        if (const int k = base::count_bits(e); w.ends + k < 8) {
          w.ends += k;
        } else {
          for (; w.ends < 7; ++w.ends) e &= e - 1;
          for (; e != 0 && w.ends < 9; e &= e - 1) w.on_end(o, text, p + std::countr_zero(e));
        }
      }
      if (lfs == 0) break;
      w.on_lf(o, text, p + std::countr_zero(lfs));
      if (w.line >= o.count) break;
      const uint64_t after = ~((next_lf << 1) - 1);  // the bits after this LF
      tabs &= after;
      ends &= after;
      lfs &= lfs - 1;
    }
  }
  walk_ = w;
}

void Splitter::finish() noexcept {
  Catalogue& c = c_;
  unsigned char* const text = c.text;
  const int32_t length = c.text_length;
  blocks(text, length);
  // The rest, under 64 bytes, a byte at a time.
  const SplitWalk::Out o = out();
  SplitWalk& w = walk_;
  for (; w.p < length; ++w.p) {
    const unsigned char byte = text[w.p];
    if (byte == '\t') text[w.p] = 0;
    if (w.line >= o.count) continue;
    if (byte == '\t') w.on_tab(o, w.p);
    if (text[w.p] == 0 && w.ends < 9) w.on_end(o, text, w.p);
    if (byte == '\n') w.on_lf(o, text, w.p);
  }
  // The last line ends with the text. Its field 8, if still open, starts
  // past the last byte (a zero byte, and so a field end): it is empty.
  if (w.line < o.count) {
    w.end_line(o, text, length);
    w.records_end = length;
  }
  c.records_end = w.records_end;
  c.line_count = w.line + 1 < c.record_count ? w.line + 1 : c.record_count;
  for (int32_t line = w.keyless; line >= 0;) {
    const int32_t next = c.line_keys[line];
    c.line_keys[line] = length;
    line = next;
  }
  // Records that the file lacks read as records whose every field is empty.
  for (int32_t missing = c.line_count; missing < c.record_count; ++missing) {
    c.line_starts[missing] = length;
    c.line_keys[missing] = length;
  }
}

}  // namespace

void split(Catalogue& c) noexcept {
  Splitter splitter(c);
  c.line_starts[0] = 0;
  splitter.finish();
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
  base::release(c.line_hashes);
  for (auto* bits : c.buckets.bits) base::release(bits);
  base::release(c.text);
  c = Catalogue{};
}

LoadResult read_and_split(Catalogue& c, const char* path, int32_t record_count,
                          base::FileId* read, base::FileHold* hold) noexcept {
  release(c);
  // Offsets are 32-bit signed: the file must leave room for the zero byte
  // that follows it.
  c.record_count = record_count;
  Splitter splitter(c);
  base::FileBytes file;
  switch (base::read_text_file(path, base::kMaxAddressableFile, 1 + kTextPadding, file, read, splitter, hold)) {
    case base::ReadStatus::ok:
      break;
    case base::ReadStatus::no_memory:
      release(c);
      return LoadResult::no_memory;
    case base::ReadStatus::too_large:
      release(c);
      return LoadResult::catalogue_too_large;
    case base::ReadStatus::missing:
    case base::ReadStatus::short_read:
      release(c);
      return LoadResult::no_catalogue;
  }
  if (file.size == 0) {
    base::release(file.data);
    release(c);
    return LoadResult::empty_catalogue;
  }
  c.text = file.data;
  c.text_length = static_cast<int32_t>(file.size);
  c.text[c.text_length - 1] = 0;  // the file's last byte, normally its final LF
  splitter.finish();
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

  // The catalogue stays open to the end, so that its identity stays its
  // own (the key file's is held by the caller, see LoadRequest).
  base::FileId catalogue_read;
  base::FileHold catalogue_open;
  const LoadResult read = read_and_split(c, catalogue_path.c_str(), request.record_count,
                                         &catalogue_read, &catalogue_open);
  if (read != LoadResult::loaded) return read;
  // The files this call reads, which the export list must never replace nor
  // its removal remove: the catalogue and the key file that were read (by
  // their own identity, should their paths have been renamed over since, both
  // held open so that no file created meanwhile can take that identity), and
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
  // The hashes have served: their block, one entry per record and all of it
  // in memory already, becomes the dictionary's cache, which would
  // otherwise be a block as large taken fresh.
  int32_t* const cache = allocated ? reinterpret_cast<int32_t*>(c.line_hashes) : nullptr;
  if (allocated) c.line_hashes = nullptr;
  allocated = allocated && load_dictionary(c.dictionary,
                                           dictionary_is_list ? "" : dictionary_path.c_str(),
                                           c.record_count, cache);
  if (!allocated) {
    // A failed load leaves no export list of its own behind, wherever it
    // failed: the host sees ff9 0, as for a missing catalogue (a list that an
    // earlier load wrote stays when this one failed before writing its own).
    // A dictionary path that reaches the list is no input (it was never
    // read), so it does not keep the list.
    auto keep = inputs();
    if (dictionary_is_list) keep[2] = base::FileId{};
    base::discard_written(export_path.c_str(), exported, keep);
    release(c);
    return LoadResult::no_memory;
  }
  return LoadResult::loaded;
}

}  // namespace catalogue
