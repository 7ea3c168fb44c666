#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// The paths of this process's own temporary files and folders, and on Windows
// the descriptors that must be closed before a file can go. A session holds a
// folder of four files; fix two copies; unscramble a folder and its output.
constexpr int kSlots = 12;
std::atomic<const NativeChar*> g_paths[kSlots];
std::atomic<bool> g_folder[kSlots];
std::atomic<int> g_descriptors[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(std::atomic<const NativeChar*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32

// The signals that end a Windows process and that it can catch.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};

extern "C" void remove_temporaries(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    const int fd = g_descriptors[i].exchange(-1);
    if (fd >= 0) _close(fd);
    if (const NativeChar* path = g_paths[i].load(); path != nullptr && !g_folder[i].load())
      _wunlink(path);
  }
  for (int i = 0; i < kSlots; ++i)
    if (const NativeChar* path = g_paths[i].load(); path != nullptr && g_folder[i].load())
      _wrmdir(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  for (int sig : kStopSignals) {
    const auto old = std::signal(sig, remove_temporaries);
    if (old == SIG_IGN) std::signal(sig, SIG_IGN);  // an ignored signal stays ignored
  }
}

#else

// Every signal whose default action ends the process and that a process can
// catch, but the faults of core-host itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL), which are left to the tools that report them.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE,
                                SIGALRM, SIGUSR1, SIGUSR2,   SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGABRT};

// Async-signal-safe: unlink and rmdir, then the signal again with its
// default action, so the process ends as that signal ends it. While it runs
// every stopping signal is held (the handler's sa_mask), a second copy of
// this one too: `timeout` and a terminal send one to the process and one to
// its group, and a copy let through mid-way would end the process with the
// files still there. Held, it waits, and ends the process once it is let go.
extern "C" void remove_temporaries(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (const NativeChar* path = g_paths[i].load(); path != nullptr && !g_folder[i].load())
      ::unlink(path);
  for (int i = 0; i < kSlots; ++i)
    if (const NativeChar* path = g_paths[i].load(); path != nullptr && g_folder[i].load())
      ::rmdir(path);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);  // pending while held
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
}

void install_handlers() {
  struct sigaction act {};
  act.sa_handler = remove_temporaries;
  sigemptyset(&act.sa_mask);
  for (int sig : kStopSignals) sigaddset(&act.sa_mask, sig);
  act.sa_flags = 0;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    // A signal ignored (by nohup, say, or the parent) stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &act, nullptr);
  }
}

#endif

}  // namespace

int remove_on_stop(const NativeChar* path, bool folder) {
  static const bool installed = (install_handlers(), true);
  (void)installed;
  for (int i = 0; i < kSlots; ++i) {
    const NativeChar* none = nullptr;
    // The kind first: the handler reads it once the path is there.
    if (g_paths[i].load() != nullptr) continue;
    g_folder[i].store(folder);
    if (g_paths[i].compare_exchange_strong(none, path)) return i;
  }
  return -1;
}

void set_stop_descriptor(int slot, int fd) {
  if (slot >= 0) g_descriptors[slot].store(fd);
}

void forget_on_stop(int slot) {
  if (slot < 0) return;
  g_descriptors[slot].store(-1);
  g_paths[slot].store(nullptr);
}

#ifdef _WIN32

StopSignalsHeld::StopSignalsHeld() {}
StopSignalsHeld::~StopSignalsHeld() {}

#else

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &old_);
}

StopSignalsHeld::~StopSignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &old_, nullptr);
}

#endif

}  // namespace host
