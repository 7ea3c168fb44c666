// Runs a built program as a user runs it, in a child process started with
// fork and exec in a given directory, and catches its exit status and its
// output: standard output and error in files, or standard error on a pseudo
// terminal, for what a program prints only to a person watching.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace host_process {

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the child's standard error goes.
enum class Stderr { file, terminal };

// Runs `program` with `args` in `dir`; `in_child` runs in the child just
// before exec (to set a limit, say). The output files are made in `dir` and
// removed again.
inline Outcome run(const std::filesystem::path& dir, const char* program,
                   const std::vector<std::string>& args, Stderr err_to = Stderr::file,
                   const std::function<void()>& in_child = {}) {
  const std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
  int terminal = -1;  // the pseudo terminal's controlling side
  if (err_to == Stderr::terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = terminal >= 0 ? open(ptsname(terminal), O_RDWR | O_NOCTTY)
                                : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (terminal >= 0) close(terminal);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  Outcome result;
  if (terminal >= 0) {
    // Read while the child writes; the read fails (EIO) once it has closed
    // the terminal's other side, that is, when it has ended.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(terminal);
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  result.out = read_file(out);
  if (terminal < 0) result.err = read_file(err);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
  return result;
}

}  // namespace host_process
