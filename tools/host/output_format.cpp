/*
 * Picks a command's output form from --format and writes the TSV and JSON forms to the stream it
 * is given. Both keep a missing value apart from an empty text: \N against an empty field, null
 * against "".
 */
#include "output_format.h"

namespace host {

const char* const kFormatHelp =
    "  --format FORMAT    table (the default), tsv or json. tsv: a header line,\n"
    "                     then a line per row, values TAB-separated; a backslash,\n"
    "                     TAB, LF and CR in a value are written \\\\, \\t, \\n and \\r,\n"
    "                     a missing value \\N. json: one document; UTF-8 as it is,\n"
    "                     each byte that is not valid UTF-8 as U+FFFD.\n";

Format output_format(const Arguments& args) {
  // The comparison is exact, so "JSON" in capitals is refused.
  const std::string name = args.option("format").value_or("table");
  if (name == "table") return Format::table;
  if (name == "tsv") return Format::tsv;
  if (name == "json") return Format::json;
  fail("--format takes table, tsv or json, not '" + name + "'", kExitUsage);
}

namespace {

void put_tsv_value(std::ostream& out, const TsvValue& value) {
  if (!value) {
    out << "\\N";
    return;
  }
  // Since backslashes are doubled, a text that reads \N comes out as \\N and cannot be mistaken
  // for a missing value. Going byte by byte leaves UTF-8 whole, as its multi-byte sequences
  // contain no ASCII bytes.
  for (const char c : *value) {
    switch (c) {
      case '\\': out << "\\\\"; break;
      case '\t': out << "\\t"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      default: out << c;
    }
  }
}

}  // namespace

void print_tsv(std::ostream& out, const std::vector<std::string>& header,
               const std::vector<std::vector<TsvValue>>& rows) {
  auto line = [&](const std::vector<TsvValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out << '\t';
      put_tsv_value(out, values[i]);
    }
    out << '\n';
  };
  // Column names go through the same escaping as values. Row lengths are not compared with the
  // header's, so the caller has to keep them equal.
  line(std::vector<TsvValue>(header.begin(), header.end()));
  for (const auto& row : rows) line(row);
}

Json json_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

void print_json(std::ostream& out, const Json& document) {
  // With the library's default handler, dump would throw on invalid UTF-8.
  out << document.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) << '\n';
}

}  // namespace host
