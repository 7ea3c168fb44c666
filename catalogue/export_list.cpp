#include "catalogue/export_list.h"

#include <cstring>

#include "base/alloc.h"
#include "base/bits.h"
#include "base/files.h"
#include "catalogue/fields.h"

namespace catalogue {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 18;
constexpr int32_t kLinesAhead = 8;
// Bytes after the buffer that the copies may overrun; a line's bytes always
// fit before kBufferSize.
constexpr std::size_t kSlack = 64;

// The record number in decimal, counted up by one per line instead of being
// converted each time.
class DecimalCounter {
 public:
  std::string_view text() const noexcept { return {digits_ + start_, sizeof digits_ - kSpare - start_}; }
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
  char digits_[12 + kSpare] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0'};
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
      for (int32_t r = 0; r < c.record_count; ++r, number.next()) {
        // In merged order the lines come from as many places of the text as
        // there were sections: ask for the lines a few records ahead.
        if (c.record_count - r > kLinesAhead) {
          const unsigned char* ahead = c.text + c.record_starts[r + kLinesAhead];
          base::prefetch(ahead);
          base::prefetch(ahead + 64);
          base::prefetch(ahead + 128);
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
