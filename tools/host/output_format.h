// The three forms of a command's output (--format): the aligned table for a
// reader, TAB-separated values and one JSON document for a program.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_line.h"

namespace host {

enum class Format { table, tsv, json };

// --format: table (the default), tsv or json; a Failure for anything else.
Format output_format(const Arguments& args);

// A value of a TSV row: the text, or nothing (written as \N).
using TsvValue = std::optional<std::string>;

// One header line, then one line per row, values TAB-separated. In a value a
// backslash, TAB, LF and CR are written \\, \t, \n and \r, a missing value \N;
// every other byte as it is.
void print_tsv(std::ostream& out, const std::vector<std::string>& header,
               const std::vector<std::vector<TsvValue>>& rows);

// JSON keeps its keys in the order they were set, so that every document of a
// command reads alike.
using Json = nlohmann::ordered_json;

// A text for a JSON document, or null.
Json json_text(const std::optional<std::string>& text);

// The document, indented, with a final LF. UTF-8 is written as it is; each
// byte that is not part of valid UTF-8 becomes U+FFFD (the tsv form keeps
// every byte).
void print_json(std::ostream& out, const Json& document);

// The help text's paragraph on the three forms.
extern const char* const kFormatHelp;

}  // namespace host
