/*
 * Forks a child that redirects its standard streams and then replaces itself with the program,
 * while the parent collects the results. Input and captured output pass through files in the run
 * directory, so only a terminal needs draining while the child runs. The parent calls its hook,
 * drains the terminal, reaps the child and then reads the files.
 */
#include "host_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "test_text.h"

namespace host_process {

namespace fs = std::filesystem;
using test_text::read_text;
using test_text::write_text;

Outcome run(const fs::path& dir, const char* program, const std::vector<std::string>& args,
            const Streams& streams) {
  const fs::path in = dir / ".stdin", err = dir / ".stderr";
  const fs::path out = streams.output.empty() ? dir / ".stdout" : fs::path(streams.output);
  write_text(in, streams.input);
  int terminal = -1;  // the pseudo terminal's controlling side
  if (streams.err == Stderr::terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit status 126 marks a failed setup and 127 a failed exec; _exit skips the exit handlers
    // and stdio buffers copied from the parent.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = terminal >= 0 ? open(ptsname(terminal), O_RDWR | O_NOCTTY)
                                : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (terminal >= 0) close(terminal);
    // A pending alarm survives exec, so by default SIGALRM ends an overrunning program.
    alarm(60);
    if (streams.in_child) streams.in_child();
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  Outcome result;
  if (pid > 0 && streams.while_running) streams.while_running(pid);
  // Draining comes before waitpid, because a child blocked on a full terminal buffer would never
  // exit.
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
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
    // A child killed by signal 9 leaves status at -1 and sets signal to 9.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  }
  std::error_code ignored;
  if (streams.output.empty()) {
    result.out = read_text(out);
    fs::remove(out, ignored);
  }
  if (terminal < 0) result.err = read_text(err);
  fs::remove(in, ignored);
  fs::remove(err, ignored);
  return result;
}

}  // namespace host_process
