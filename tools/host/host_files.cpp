#include "host_files.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/crlf.h"

namespace host {

bool read_whole_file(const std::filesystem::path& path, std::string& out, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::filesystem::exists(path, ec) ? "cannot be read" : "no such file";
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return false;
  }
  return true;
}

std::string collapse_crlf(std::string_view bytes) {
  std::string text(bytes);
  text.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  return text;
}

}  // namespace host
