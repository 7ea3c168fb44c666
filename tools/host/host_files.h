// The host's own file layer: a file read whole, and text read by the
// library's CR LF rule, so that what core-host checks is what the library sees.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// Reads a file whole, in binary. On failure returns false and says why.
bool read_whole_file(const std::filesystem::path& path, std::string& out, std::string& error);

// Every CR LF pair taken as one LF, by the rule the library reads its text
// files with (base/crlf.h).
std::string collapse_crlf(std::string_view bytes);

}  // namespace host
