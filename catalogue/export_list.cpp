#include "catalogue/export_list.h"

#include <cstring>

#include "catalogue/fields.h"
#include "core/alloc.h"
#include "core/text_file.h"

namespace catalogue {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 18;

// Lines are formatted by hand into one large buffer, flushed when full:
// identical bytes to a formatted print per line, at a fraction of the cost.
class LineWriter {
 public:
  LineWriter(core::OutputFile& file, unsigned char* buffer) noexcept
      : file_(file), buffer_(buffer) {}
  ~LineWriter() { flush(); }

  void put(std::string_view bytes) noexcept {
    if (bytes.empty()) return;  // an absent field's view has no data pointer
    if (bytes.size() > kBufferSize - used_) {
      flush();
      if (bytes.size() >= kBufferSize) {  // a huge field goes straight out
        file_.write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
        return;
      }
    }
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void put_column(std::string_view bytes) noexcept {
    put(bytes);
    put("\t");
  }

  void put_number(int32_t value) noexcept {  // value >= 0
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    put({p, static_cast<std::size_t>(end - p)});
  }

 private:
  void flush() noexcept {
    file_.write({buffer_, used_});
    used_ = 0;
  }

  core::OutputFile& file_;
  unsigned char* buffer_;
  std::size_t used_ = 0;
};

}  // namespace

bool media_kind(std::string_view field8) noexcept {
  return field8.ends_with(".mid") || field8.ends_with(".mp3");
}

bool write_export_list(const Catalogue& c, const char* path, bool* opened) noexcept {
  auto* buffer = core::allocate_array<unsigned char>(kBufferSize);
  if (buffer == nullptr) return false;
  {
    core::OutputFile file(path);
    if (opened != nullptr) *opened = file.is_open();
    if (file.is_open()) {
      LineWriter out(file, buffer);
      std::string_view f[kFieldsUsed];
      for (int32_t r = 0; r < c.record_count; ++r) {
        locate_fields(c.text + c.record_index[r], kFieldsUsed, f);
        out.put_number(r);
        out.put("\t");
        out.put_column(f[0]);
        out.put_column(f[3]);
        out.put_column(f[1]);
        out.put_column(sort_key(c, r));
        out.put_column(f[4]);
        out.put_column(f[7]);
        out.put_column(f[5]);
        out.put_column(f[6]);
        out.put_column("0");
        out.put_column(media_kind(f[8]) ? "1" : "0");
        out.put_column(f[10]);
        if (r + 1 < c.record_count) {
          out.put(core::kLineEnd);
        } else {
          out.put(std::string_view("\0", 1));
        }
      }
    }
  }
  core::release(buffer);
  return true;
}

}  // namespace catalogue
