#include "catalogue/export_list.h"

#include <bit>
#include <cstring>
#include <utility>

#include "base/alloc.h"
#include "base/bits.h"
#include "base/files.h"
#include "catalogue/fields.h"
#include "base/simd.h"

namespace catalogue {
namespace {

// The write buffer. Its writes cost the kernel what a plain write of the
// list's bytes costs (about 70 ms at 1M records on the tmpfs, nearly all of
// it the new pages of the file); buffers of 64 KiB to 1 MiB measured alike,
// repeated and in a fresh process. What the list costs beyond that plain
// write is the formatting below, about 30 ns a line with the text in the
// cache, and the text's cache misses hide behind it.
constexpr std::size_t kBufferSize = std::size_t{1} << 18;
// Records ahead whose lines are asked for: 8 to 64 measured alike. Without
// the asking the list of 64 sections took about three times as long to
// format (140 against 50 ms at 1M records), and without the fourth cache
// line of each (the bytes that the fast form's last block and copies reach)
// 1.3 times as long written whole.
constexpr int32_t kLinesAhead = 16;
// Bytes after the buffer that the copies may overrun; a line's bytes always
// fit before kBufferSize.
constexpr std::size_t kSlack = 64;

// The record number in decimal, counted up by one per line instead of being
// converted each time.
class DecimalCounter {
 public:
  std::string_view text() const noexcept { return {digits_ + start_, sizeof digits_ - kSpare - start_}; }
  // The number and the TAB after it, then zero bytes: 16 bytes that may be
  // copied whole.
  const char* tabbed() const noexcept { return digits_ + start_; }
  void next() noexcept {
    std::size_t i = sizeof digits_ - kSpare;
    while (i > start_ && digits_[i - 1] == '9') digits_[--i] = '0';
    if (i > start_) {
      ++digits_[i - 1];
    } else {
      digits_[--start_] = '1';
    }
  }

 private:
  static constexpr std::size_t kSpare = 16;  // room for a 16-byte copy
  char digits_[12 + kSpare] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', '\t'};
  std::size_t start_ = 11;
};

// Copies a field and the TAB after it to `out`, 16 bytes at a time: a copy of
// fixed size, which the compiler makes one load and one store. The copy may
// run up to 15 bytes past the field on both sides' ends: the catalogue text's
// padding covers the reads, the buffer's slack the writes, and the next
// column overwrites them.
inline unsigned char* put_column(unsigned char* out, std::string_view field) noexcept {
  const auto* from = reinterpret_cast<const unsigned char*>(field.data());
  const std::size_t n = field.size();
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(out + i, from + i, 16);
  out += n;
  *out++ = '\t';
  return out;
}

// Lines are formatted by hand into one large buffer, flushed when full:
// identical bytes to a formatted print per line, at a fraction of the cost.
class LineWriter {
 public:
  LineWriter(base::OutputFile& file, unsigned char* buffer) noexcept
      : file_(file), buffer_(buffer) {}

  // One line: the record number, the columns (each followed by a TAB), and
  // the line's end.
  void line(std::string_view number, const std::string_view (&columns)[11],
            std::string_view end) noexcept {
    std::size_t size = number.size() + 1 + end.size();
    for (const std::string_view& c : columns) size += c.size() + 1;
    if (size > kBufferSize - used_) {
      flush();
      if (size > kBufferSize) {  // a huge field: the line goes out piece by piece
        put(number);
        put("\t");
        for (const std::string_view& c : columns) {
          put(c);
          put("\t");
        }
        put(end);
        return;
      }
    }
    unsigned char* out = buffer_ + used_;
    std::memcpy(out, number.data(), number.size());
    out += number.size();
    *out++ = '\t';
    for (const std::string_view& c : columns) out = put_column(out, c);
    std::memcpy(out, end.data(), end.size());
    used_ += size;
  }

  // Where the next line of at most `most` bytes goes (the copies' overrun
  // aside, which the slack takes): the buffer is flushed first when it lacks
  // the room. advance() then takes the line's end.
  unsigned char* room(std::size_t most) noexcept {
    if (kBufferSize - used_ < most) flush();
    return buffer_ + used_;
  }
  void advance(const unsigned char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_); }

  // Hands the buffered lines to the file; after the last line.
  void flush() noexcept {
    file_.write({buffer_, used_});
    used_ = 0;
  }

 private:
  void put(std::string_view bytes) noexcept {
    if (bytes.empty()) return;  // an absent field's view has no data pointer
    if (bytes.size() > kBufferSize - used_) {
      flush();
      if (bytes.size() >= kBufferSize) {
        file_.write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  base::OutputFile& file_;
  unsigned char* buffer_;
  std::size_t used_ = 0;
};

// The fast form of a line, which takes nearly every line of a catalogue: its
// eleven fields end within the first kFastBlocks * 64 bytes of the line, none
// of those ends is its LF, and its field 2 is the key that the split found.
// The field ends come from the bitmaps of those blocks, read at once (the
// split's way); the columns are copied 32 bytes at a time, and
// fields 1 and 2, and 5 and 6, which the list keeps side by side, in one copy
// each (their zero byte becomes the TAB).
constexpr int kFastBlocks = 3;
// Bytes from a line's start that the fast form may read: its blocks, and the
// copies' overrun past a field that ends in the last of them.
constexpr std::size_t kFastReach = 64 * kFastBlocks + 32;
// Bytes that the fast form may write, overrun aside: the record number and
// its TAB (11), fields 0 to 7 and 10 with their TABs (at most the line's
// first kFastBlocks * 64 bytes), columns 10 and 11 (4) and the line end.
constexpr std::size_t kFastMost = 11 + 64 * kFastBlocks + 4 + base::kLineEnd.size();
constexpr std::size_t kCopy = 32;  // the copies' unit; kSlack covers the overrun

// Bit i set where p[i] ends a field (a zero byte or an LF), for the 64 bytes
// at p: scan::field_end_mask() with its four steps spelt out.
inline uint64_t end_mask(const unsigned char* p) noexcept {
  using namespace base::simd;
  const Bytes16 zero = splat(0);
  const Bytes16 lf = splat('\n');
  const auto ends16 = [&](int i) {
    const Bytes16 v = load(p + 16 * i);
    return uint64_t{movemask(equal(v, zero) | equal(v, lf))};
  };
  return ends16(0) | ends16(1) << 16 | ends16(2) << 32 | ends16(3) << 48;
}

// Copies n bytes at `from` to `out` in 32-byte steps, the first unconditional.
inline void copy_run(unsigned char* out, const unsigned char* from, std::size_t n) noexcept {
  std::memcpy(out, from, kCopy);
  for (std::size_t i = kCopy; i < n; i += kCopy) std::memcpy(out + i, from + i, kCopy);
}

// One column: the n bytes at `from` and a TAB.
inline unsigned char* put_field(unsigned char* out, const unsigned char* from, std::size_t n) noexcept {
  copy_run(out, from, n);
  out[n] = '\t';
  return out + n + 1;
}

// Writes the line that starts at `line` in its fast form at `out` and returns
// the end of what it wrote, or nullptr when the line has no fast form (what
// it wrote past `out` is then to be overwritten). `key` is the line's field 2
// as the split found it.
inline unsigned char* put_fast_line(unsigned char* out, const unsigned char* line,
                                    const unsigned char* key, const DecimalCounter& number) noexcept {
  // The loops below run a fixed number of times and are spelt out by the
  // index sequences, each step on its own (the compiler keeps them as loops).
  const auto spelt_out = []<int... I>(std::integer_sequence<int, I...>, auto step) { (step(I), ...); };
  uint64_t blocks[kFastBlocks];
  spelt_out(std::make_integer_sequence<int, kFastBlocks>{}, [&](int b) { blocks[b] = end_mask(line + 64 * b); });
  // The field ends in order, from a window over the bitmaps that moves on
  // one block whenever its first word runs out; a second empty word in a row
  // (a field of more than 64 bytes, or no more blocks) marks the line `lost`,
  // and it takes the general form. (The move as masks instead of a branch measured slower:
  // it puts five steps on each end's path, and the branch mostly guesses
  // right. So did each block's ends written out at once by counts, eight a
  // block, and the LF told apart by a mask of its own instead of the test of
  // the ends' bytes below: 20% and 15% more time with the text in the cache.)
  uint32_t end[kFieldsUsed];
  uint64_t w0 = blocks[0];
  uint64_t w1 = blocks[1];
  uint64_t w2 = blocks[2];
  uint64_t at = 0;
  uint64_t lost = 0;
  spelt_out(std::make_integer_sequence<int, kFieldsUsed>{}, [&](int k) {
    if (w0 == 0) {
      w0 = w1;
      w1 = w2;
      w2 = 0;
      at += 64;
    }
    lost |= static_cast<uint64_t>(w0 == 0);
    end[k] = static_cast<uint32_t>(at + static_cast<uint64_t>(std::countr_zero(w0)));
    w0 &= w0 - 1;
  });
  // The ends of a lost line may lie past the blocks: none is read.
  if (lost != 0) return nullptr;
  // Every end a zero byte, none the LF: the line has its eleven fields.
  unsigned ends_or = 0;
  spelt_out(std::make_integer_sequence<int, kFieldsUsed>{}, [&](int k) { ends_or |= line[end[k]]; });
  if (ends_or != 0 || key != line + end[1] + 1) return nullptr;

  std::memcpy(out, number.tabbed(), 16);
  out += number.text().size() + 1;
  out = put_field(out, line, end[0]);
  out = put_field(out, line + end[2] + 1, end[3] - end[2] - 1);
  // Fields 1 and 2.
  const std::size_t run12 = end[2] - end[0] - 1;
  copy_run(out, line + end[0] + 1, run12);
  out[end[1] - end[0] - 1] = '\t';
  out[run12] = '\t';
  out += run12 + 1;
  out = put_field(out, line + end[3] + 1, end[4] - end[3] - 1);
  out = put_field(out, line + end[6] + 1, end[7] - end[6] - 1);
  // Fields 5 and 6.
  const std::size_t run56 = end[6] - end[4] - 1;
  copy_run(out, line + end[4] + 1, run56);
  out[end[5] - end[4] - 1] = '\t';
  out[run56] = '\t';
  out += run56 + 1;
  // The digit 0 and the media-kind flag, each with its TAB. The four bytes
  // before field 8's end are the line's (eight fields come before it), and
  // they hold no zero byte only when they are all field 8's: no test of its
  // length is needed.
  uint32_t tail;
  std::memcpy(&tail, line + end[8] - 4, 4);
  uint32_t mid;
  uint32_t mp3;
  std::memcpy(&mid, ".mid", 4);
  std::memcpy(&mp3, ".mp3", 4);
  const bool media = tail == mid || tail == mp3;
  const unsigned char flags[4] = {'0', '\t', static_cast<unsigned char>(media ? '1' : '0'), '\t'};
  std::memcpy(out, flags, 4);
  out += 4;
  out = put_field(out, line + end[9] + 1, end[10] - end[9] - 1);
  std::memcpy(out, base::kLineEnd.data(), base::kLineEnd.size());
  return out + base::kLineEnd.size();
}

// Columns 10 and 11 as bytes that a 16-byte copy may read whole.
alignas(16) constexpr char kDigit0[16] = "0";
alignas(16) constexpr char kDigit1[16] = "1";

bool ends_with4(std::string_view s, const char (&tail)[5]) noexcept {
  return s.size() >= 4 && std::memcmp(s.data() + s.size() - 4, tail, 4) == 0;
}

}  // namespace

bool media_kind(std::string_view field8) noexcept {
  return ends_with4(field8, ".mid") || ends_with4(field8, ".mp3");
}

bool write_export_list(const Catalogue& c, const char* path, std::span<const base::FileId> inputs,
                       base::FileId* written) noexcept {
  auto* buffer = base::allocate_array<unsigned char>(kBufferSize + kSlack);
  if (buffer == nullptr) return false;
  {
    base::OutputFile file(path, inputs);
    if (file.is_open()) {
      LineWriter out(file, buffer);
      DecimalCounter number;
      std::string_view f[kFieldsUsed];
      // The lines that the fast form may read whole, the padding included;
      // the last line goes the general way, for its end.
      const std::size_t buffered = static_cast<std::size_t>(c.text_length) + 1 + kTextPadding;
      const int64_t fast_below = static_cast<int64_t>(buffered) - static_cast<int64_t>(kFastReach);
      for (int32_t r = 0; r < c.record_count; ++r, number.next()) {
        // In merged order the lines come from as many places of the text as
        // there were sections: ask for the lines a few records ahead.
        if (c.record_count - r > kLinesAhead) {
          const unsigned char* ahead = c.text + c.record_starts[r + kLinesAhead];
          base::prefetch(ahead);
          base::prefetch(ahead + 64);
          base::prefetch(ahead + 128);
          base::prefetch(ahead + 192);
        }
        const int32_t start = c.record_starts[r];
        if (start <= fast_below && r + 1 < c.record_count) {
          unsigned char* const at = out.room(kFastMost);
          if (unsigned char* const end =
                  put_fast_line(at, c.text + start, c.text + c.record_keys[r], number)) {
            out.advance(end);
            continue;
          }
        }
        locate_fields(c.text + c.record_starts[r], kFieldsUsed, f);
        const std::string_view columns[11] = {
            f[0], f[3], f[1], sort_key(c, r), f[4], f[7], f[5], f[6],
            {kDigit0, 1}, {media_kind(f[8]) ? kDigit1 : kDigit0, 1}, f[10]};
        out.line(number.text(), columns,
                 r + 1 < c.record_count ? base::kLineEnd : std::string_view("\0", 1));
      }
      out.flush();
      // A list cut short by a failed write would read as a whole one: the
      // file is complete or absent.
      if (file.commit(path, inputs) && written != nullptr) *written = file.written();
    }
  }
  base::release(buffer);
  return true;
}

}  // namespace catalogue
