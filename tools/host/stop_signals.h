// The files and folders core-host makes for itself (a temporary copy beside
// an output, a private temporary folder with copies of the catalogue, the
// dictionary and the content key) removed when a stopping signal (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, ...) ends the process, which then ends
// as that signal ends it. SIGKILL cannot be caught: it leaves them.
#pragma once

#include <filesystem>

#ifndef _WIN32
#include <signal.h>
#endif

namespace host {

using NativeChar = std::filesystem::path::value_type;

// Registers `path` (which must outlive the registration) for removal on a
// stopping signal: a file, or with `folder` an empty folder, removed after
// every file. Returns the slot, or -1 when every slot is taken. The first
// call installs the handlers.
int remove_on_stop(const NativeChar* path, bool folder = false);
// The descriptor that must be closed before the file can go (Windows).
void set_stop_descriptor(int slot, int fd);
// Forgets a registration; nothing for -1.
void forget_on_stop(int slot);

// The stopping signals held back while a file is made, renamed or removed
// and its registration changes with it: a signal in between would leave the
// file, or remove a name that is no longer this process's. No mask on Windows.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t old_;
#endif
};

}  // namespace host
