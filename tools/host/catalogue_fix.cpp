#include "catalogue_fix.h"

#include <algorithm>
#include <utility>

#include "base/crlf.h"
#include "catalogue_check.h"
#include "host_files.h"
#include "progress.h"

namespace host {
namespace {

// std::string_view compares through char_traits<char>, which orders bytes as
// unsigned values: the library's byte-wise order.
bool key_less(std::string_view a, std::string_view b) { return a < b; }

}  // namespace

CatalogueFix::CatalogueFix(std::string bytes, const std::vector<std::int64_t>* given,
                           Progress* progress)
    : text_(std::move(bytes)) {
  const std::size_t size_read = text_.size();
  text_.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text_.data()), size_read));
  crlf_pairs = size_read - text_.size();

  // Lines as check counts them: split at LF, a last line without one included.
  const std::size_t size = text_.size();
  lines_read = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
  const bool unended = size > 0 && text_.back() != '\n';
  if (unended) ++lines_read;

  // The section lengths over the input's lines, made to add up to them.
  std::vector<std::int64_t> lengths;
  const auto line_count = static_cast<std::int64_t>(lines_read);
  if (given != nullptr) {
    lengths = *given;
    std::int64_t sum = 0;
    for (std::int64_t n : lengths) sum += n;
    if (sum < line_count) {
      lengths.push_back(line_count - sum);
      const std::string rest =
          sum + 1 == line_count
              ? "line " + std::to_string(line_count) + " made a section of its own"
              : "lines " + std::to_string(sum + 1) + " to " + std::to_string(line_count) +
                    " made a section of their own";
      sections_note = "the section lengths add up to " + std::to_string(sum) +
                      " but the file has " + std::to_string(line_count) + " lines: " + rest;
    } else if (sum > line_count) {
      std::int64_t left = line_count;
      for (std::int64_t& n : lengths) {
        n = std::min(n, left);
        left -= n;
      }
      sections_note = "the section lengths add up to " + std::to_string(sum) +
                      " but the file has " + std::to_string(line_count) +
                      " lines: the sections cut to the lines there are";
    }
  }

  // Clean each line in place: the kept bytes move to the front of text_,
  // without their LFs (write() adds them back).
  std::size_t read = 0, kept = 0;
  for (std::size_t number = 0; number < lines_read; ++number) {
    const std::size_t end = std::min(text_.find('\n', read), size);
    const std::size_t begin = kept;
    std::size_t tabs = 0, key_from = 0, key_end = 0;
    bool zero = false;
    for (std::size_t p = read; p < end; ++p) {
      const char c = text_[p];
      if (c == '\0' || c == '\r') {
        (c == '\0' ? zero_bytes : lone_crs) += 1;
        zero = zero || c == '\0';
        continue;
      }
      if (c == '\t') {
        ++tabs;
        if (tabs == 2) key_from = kept - begin + 1;
        if (tabs == 3) key_end = kept - begin;
      }
      text_[kept++] = c;
    }
    const std::size_t length = kept - begin;
    if (tabs == 2) key_end = length;  // field 2 runs to the TAB that padding adds
    if (tabs < 2) key_from = key_end = 0;
    if (zero) zero_lines.add(number + 1);
    if (length == 0) {
      dropped_lines.add(number + 1);
    } else {
      const std::size_t missing =
          tabs < static_cast<std::size_t>(kFieldsPerRecord) ? kFieldsPerRecord - tabs : 0;
      if (missing > 0) padded_lines.add(number + 1);
      if (tabs > static_cast<std::size_t>(kFieldsPerRecord)) ++wide_lines;
      if (unended && number + 1 == lines_read) last_line_ended = true;
      order_.push_back({begin, static_cast<std::uint32_t>(length),
                        static_cast<std::uint32_t>(key_from),
                        static_cast<std::uint32_t>(key_end - key_from),
                        static_cast<std::uint32_t>(missing), static_cast<std::uint32_t>(number)});
      bytes_written_ += length + missing + 1;
    }
    read = end + 1;
    if (progress != nullptr) progress->advance(read, size);
  }
  text_.resize(kept);

  // Without the host's lengths, the sections are the sorted runs of the lines
  // kept, as check and search take them: no line moves.
  if (given == nullptr) {
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (i == 0 || key_less(order_[i].key(text_), order_[i - 1].key(text_)))
        sections.push_back(1);
      else
        ++sections.back();
    }
    return;
  }

  // Sort each section; its kept lines stand together in order_.
  if (progress != nullptr) progress->step("sorting " + std::to_string(order_.size()) + " lines of");
  std::uint32_t section_begin = 0;
  auto first = order_.begin();
  for (std::int64_t length : lengths) {
    const auto section_end = static_cast<std::uint32_t>(section_begin + length);
    const auto last = std::lower_bound(first, order_.end(), section_end,
                                       [](const Line& l, std::uint32_t n) { return l.number < n; });
    for (auto it = first; it != last && it + 1 != last; ++it)
      if (key_less((it + 1)->key(text_), it->key(text_))) ++out_of_order;
    std::stable_sort(first, last, [this](const Line& a, const Line& b) {
      return key_less(a.key(text_), b.key(text_));
    });
    sections.push_back(last - first);
    first = last;
    section_begin = section_end;
  }
}

void CatalogueFix::write(const std::function<void(std::string_view)>& sink,
                         Progress* progress) const {
  // In chunks of about a megabyte: few writes, little memory.
  static constexpr std::size_t kChunk = 1 << 20;
  static const std::string tabs(kFieldsPerRecord, '\t');
  std::string chunk;
  chunk.reserve(kChunk + 4096);
  std::uint64_t done = 0;
  for (const Line& line : order_) {
    chunk.append(text_, line.begin, line.length);
    chunk.append(tabs, 0, line.tabs_added);
    chunk += '\n';
    if (chunk.size() >= kChunk) {
      sink(chunk);
      done += chunk.size();
      chunk.clear();
      if (progress != nullptr) progress->advance(done, bytes_written_);
    }
  }
  if (!chunk.empty()) sink(chunk);
  if (progress != nullptr) progress->advance(bytes_written_, bytes_written_);
}

namespace {

// The entries of a dictionary's text as check counts them: one per line, the
// empty one after a final LF left out.
std::vector<std::string_view> entry_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::string_view key_of(std::string_view line) { return line.substr(0, line.find(';')); }

// The entry the library's binary search finds for `key` among `keys` (all
// the file's entries, the empty one after a final LF included), or -1. Keys
// as the library compares them: zero-terminated.
std::ptrdiff_t library_lookup(const std::vector<std::string_view>& keys, std::string_view key) {
  auto terminated = [](std::string_view k) { return k.substr(0, k.find('\0')); };
  const std::string_view q = terminated(key);
  std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(keys.size()) - 1;
  while (lo <= hi) {
    const std::ptrdiff_t mid = (lo + hi) / 2;
    const std::string_view k = terminated(keys[static_cast<std::size_t>(mid)]);
    if (key_less(k, q))
      lo = mid + 1;
    else if (key_less(q, k))
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

}  // namespace

DictionaryFix::DictionaryFix(std::string_view bytes) {
  std::string kept;
  kept.reserve(bytes.size());
  std::size_t number = 1;  // of the line `c` is in
  for (const char c : bytes) {
    if (c == '\0') {
      if (zero_lines.count == 0 || zero_lines.last != number) zero_lines.add(number);
      ++zero_bytes;
      continue;
    }
    if (c == '\n') ++number;
    kept += c;
  }
  const std::string input = collapse_crlf(kept);
  crlf_pairs = kept.size() - input.size();
  const std::vector<std::string_view> lines = entry_lines(input);
  lines_read = lines.size();

  std::vector<std::string_view> library_keys;
  for (std::string_view line : lines) library_keys.push_back(key_of(line));
  if (input.empty() || input.back() == '\n') library_keys.emplace_back();  // the empty last entry

  std::vector<std::size_t> entries;  // lines with a value, in file order
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(';') == std::string_view::npos) {
      no_value_lines.add(i + 1);
      continue;
    }
    if (!entries.empty() && key_less(library_keys[i], library_keys[entries.back()])) ++out_of_order;
    entries.push_back(i);
  }
  std::stable_sort(entries.begin(), entries.end(), [&](std::size_t a, std::size_t b) {
    return key_less(library_keys[a], library_keys[b]);
  });

  std::vector<std::size_t> dropped;
  for (auto group = entries.begin(); group != entries.end();) {
    const std::string_view key = library_keys[*group];
    auto end = group + 1;
    while (end != entries.end() && library_keys[*end] == key) ++end;
    std::size_t keep = *group;  // the first in the file, unless a lookup found another
    if (end - group > 1) {
      const std::ptrdiff_t found = library_lookup(library_keys, key);
      if (found >= 0 && std::find(group, end, static_cast<std::size_t>(found)) != end)
        keep = static_cast<std::size_t>(found);
      for (auto it = group; it != end; ++it)
        if (*it != keep) dropped.push_back(*it);
    }
    text.append(lines[keep]);
    text += '\n';
    ++lines_written;
    group = end;
  }
  std::sort(dropped.begin(), dropped.end());
  for (std::size_t line : dropped) duplicate_lines.add(line + 1);
}

}  // namespace host
