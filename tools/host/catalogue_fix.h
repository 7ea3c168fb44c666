// The repairs of `core-host fix`: a catalogue or a dictionary made into one
// that check accepts, with every change counted for the report. Works on the
// bytes alone; the command (fix_command.cpp) reads and writes the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Progress;

// Input lines of one kind: how many, and the first few line numbers (1-based)
// for the report.
struct LineList {
  static constexpr std::size_t kListed = 10;
  std::size_t count = 0;
  std::vector<std::size_t> first;
  std::size_t last = 0;  // the line added last

  void add(std::size_t line) {
    if (first.size() < kListed) first.push_back(line);
    ++count;
    last = line;
  }
};

// A repaired catalogue: its lines in their new order, and what was done.
//
// Each line is the input line with its zero bytes and CR bytes removed (CR LF
// line ends become LF) and TABs added at its end until it has eleven
// TAB-terminated fields; lines with more keep them (the library never reads
// past field 10). A line left empty holds no record and is dropped. Each
// section is sorted by field 2 in byte-wise order, stably (lines with equal
// keys keep their order), and every line ends with LF.
class CatalogueFix {
 public:
  // `sections`: the host's section lengths, or nullptr for the sorted runs
  // of the lines kept (check's and search's default), which leaves every
  // line in its place. Lengths that add up to fewer lines than the file has
  // get one more section for the rest; lengths that add up to more are cut
  // to the lines there are.
  CatalogueFix(std::string bytes, const std::vector<std::int64_t>* sections, Progress* progress);

  // Hands the repaired file to `sink`, piece by piece, in order.
  void write(const std::function<void(std::string_view)>& sink, Progress* progress) const;

  std::size_t lines_read = 0;  // lines of the input, as check counts them
  std::size_t lines_written() const { return order_.size(); }
  std::uint64_t bytes_written() const { return bytes_written_; }
  std::size_t crlf_pairs = 0;          // CR LF line ends, written as LF
  std::size_t lone_crs = 0;            // other CR bytes, removed
  std::size_t zero_bytes = 0;          // removed
  LineList zero_lines;                 // the lines that held them
  LineList padded_lines;               // lines given the TABs they lacked, at their ends
  LineList dropped_lines;              // lines empty (after the removals), dropped
  std::size_t wide_lines = 0;          // lines with more than eleven fields, kept
  bool last_line_ended = false;        // an LF was added after the last line
  std::size_t out_of_order = 0;        // places where a key sorted before the one above
  std::vector<std::int64_t> sections;  // the new section lengths
  std::string sections_note;           // how lengths that did not add up were taken

 private:
  struct Line {
    std::size_t begin;       // in text_
    std::uint32_t length;    // without the LF
    std::uint32_t key_from;  // field 2, from the line's first byte
    std::uint32_t key_length;
    std::uint32_t tabs_added;
    std::uint32_t number;  // 0-based line of the input
    std::string_view key(const std::string& text) const {
      return std::string_view(text).substr(begin + key_from, key_length);
    }
  };

  std::string text_;         // the input, cleaned in place
  std::vector<Line> order_;  // the lines kept, in their new order
  std::uint64_t bytes_written_ = 0;
};

// A repaired dictionary: zero bytes removed (they end a key or a value
// early), CR LF line ends taken as LF, lines without ';'
// (empty lines among them) dropped, the entries sorted by key in byte-wise
// order (the order the library's binary search needs), and of several
// entries with one key only one kept: the one a lookup in the input file
// finds, so that no record's value changes, or, where the lookup finds none
// of them (the input out of order), the first in the file. Every line ends
// with LF.
struct DictionaryFix {
  explicit DictionaryFix(std::string_view bytes);

  std::string text;            // the repaired file
  std::size_t lines_read = 0;  // entries of the input, as check counts them
  std::size_t lines_written = 0;
  std::size_t crlf_pairs = 0;
  std::size_t zero_bytes = 0;
  LineList zero_lines;           // lines that held zero bytes
  LineList no_value_lines;       // lines without ';', dropped
  LineList duplicate_lines;      // lines whose key another line kept, dropped
  std::size_t out_of_order = 0;  // places where a key sorted before the one above
};

}  // namespace host
