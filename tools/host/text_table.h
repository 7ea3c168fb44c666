// An aligned text table for the terminal. Cells are UTF-8; their width is
// counted in terminal columns (one per character, two for the wide East Asian
// ones), so titles in any script line up.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Terminal columns that `text` takes (invalid UTF-8 counts a column a byte).
std::size_t display_width(std::string_view text);

// A cell's text made printable: control bytes become '?', and a text wider
// than `most` columns is cut, ending in "...".
std::string printable(std::string_view text, std::size_t most);

class TextTable {
 public:
  enum class Align { left, right };
  struct Column {
    std::string title;
    Align align;
  };

  explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void add_row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  // Header, a rule, then the rows; columns two blanks apart, no trailing blanks.
  void print(std::ostream& out) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace host
