// Runs a built program as a user runs it, in a child process started with
// fork and exec in a given directory, and catches its exit status and its
// output: standard output and error in files, or standard error on a pseudo
// terminal, for what a program prints only to a person watching.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace host_process {

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Where the child's standard error goes.
enum class Stderr { file, terminal };

// What a run reads, and where its output goes.
struct Streams {
  std::string input;   // standard input's bytes (none by default)
  std::string output;  // standard output to this file, left unread; or, when
                       // empty, to a file the outcome reads
  Stderr err = Stderr::file;
  std::function<void()> in_child = {};  // runs in the child just before exec
                                        // (to set a limit, say)
  std::function<void(int pid)> while_running = {};  // runs in the parent while
                                                    // the child runs (to stop
                                                    // it at a chosen moment)
};

// Runs `program` with `args` in `dir`. The files that carry the standard
// streams are made in `dir` and removed again. A run that takes longer than
// a minute is killed (status -1): a hang fails, never stalls.
Outcome run(const std::filesystem::path& dir, const char* program,
            const std::vector<std::string>& args, const Streams& streams = {});

}  // namespace host_process
