/*
 * Measures, cuts and lays out UTF-8 text in terminal columns rather than bytes. Measuring and
 * cutting share one decoder and one width rule, so a cut text measures as the table will measure
 * it. Printing takes two passes: the first finds the widest cell of each column, the second pads
 * to it. Cells are printed as given, so control bytes must be replaced beforehand.
 */
#include "text_table.h"

#include <algorithm>

namespace host {
namespace {

// Decodes the UTF-8 sequence at text[i], advancing i; an invalid byte is
// taken on its own.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && lead < 0xC0) extra = 0;
  if (extra > 0 && i + extra >= text.size()) {
    ++i;
    return lead;
  }
  // Keeps the lead byte's payload bits: E2 82 AC has extra 2, mask 0x0F, and gives 2, then 0x82,
  // then 0x20AC.
  char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so the byte that broke the sequence is decoded afresh and
      // not swallowed.
      ++i;
      return lead;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool is_wide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

std::size_t width_of(char32_t cp) {
  if ((cp >= 0x300 && cp <= 0x36F) || cp == 0x200B) return 0;  // combining marks
  return is_wide(cp) ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) width += width_of(next_code_point(text, i));
  return width;
}

std::string printable(std::string_view text, std::size_t most) {
  const bool cut = display_width(text) > most;
  // Leaves three columns for the dots: with most 10, a text of 12 columns keeps at most 7. A wide
  // character that would straddle the limit is dropped whole.
  const std::size_t room = cut ? (most > 3 ? most - 3 : 0) : most;
  std::string out;
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    const std::size_t w = width_of(cp);
    if (width + w > room) break;
    width += w;
    if (cp < 0x20 || cp == 0x7F)
      out += '?';
    else
      out.append(text.substr(start, i - start));
  }
  if (cut) out += "...";
  return out;
}

void TextTable::print(std::ostream& out) const {
  std::vector<std::size_t> widths;
  for (const Column& c : columns_) widths.push_back(display_width(c.title));
  for (const auto& row : rows_)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], display_width(row[i]));

  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const std::string& cell = i < cells.size() ? cells[i] : std::string();
      // Cannot go below zero, since the first pass measured this cell or, for a missing one, the
      // width is 0. Cells beyond the last column are not printed.
      const std::string pad(widths[i] - display_width(cell), ' ');
      if (i > 0) text += "  ";
      text += columns_[i].align == Align::right ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };

  std::vector<std::string> titles;
  for (const Column& c : columns_) titles.push_back(c.title);
  line(titles);
  std::vector<std::string> rule;
  for (std::size_t w : widths) rule.emplace_back(w, '-');
  line(rule);
  for (const auto& row : rows_) line(row);
}

}  // namespace host
