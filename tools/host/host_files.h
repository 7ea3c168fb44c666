// The host's own file layer: a file read whole and a file written whole, "-"
// standing for standard input or output; and text read by the library's CR LF
// rule, so that what core-host checks is what the library sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// Files of this size or more are refused, as the library refuses them (its
// offsets are 32-bit signed numbers).
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 31;

// Whether `path` is "-": standard input to a reader, standard output to a
// writer.
bool is_standard_stream(const std::filesystem::path& path);

// Reads a file whole, in binary: only a regular file (a directory, FIFO,
// device or socket is refused at once, a FIFO without a writer never waited
// for) and only one under kMaxFileSize. "-" reads standard input to its end,
// as far as the same limit, and only once. On failure returns false and says
// why.
bool read_whole_file(const std::filesystem::path& path, std::string& out, std::string& error);

// Writes `bytes` to the file at `path` (created, or cut to length 0), or to
// standard output for "-". On failure returns false and says why.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                      std::string& error);

// Whether standard input reads the file at `path`: the same device and file
// number (on Windows the same volume and file index), so another path or a
// hard or symbolic link to it counts too. False when either is not a file.
bool standard_input_is(const std::filesystem::path& path);
// The same for standard output: /dev/stdout, a link to /proc/self/fd/1, or
// the file that standard output was sent to, by any name.
bool standard_output_is(const std::filesystem::path& path);

// Every CR LF pair taken as one LF, by the rule the library reads its text
// files with (base/crlf.h).
std::string collapse_crlf(std::string_view bytes);

}  // namespace host
