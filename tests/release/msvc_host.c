/* A Windows host as an MSVC toolchain builds it: compiled for the
 * *-pc-windows-msvc target and linked by lld-link against the release
 * archive's lib/core.lib, the import library for MSVC's linker. No MSVC
 * runtime or SDK is needed: the host uses no C library at all, only three
 * KERNEL32 functions that it declares itself (their import library made by
 * llvm-dlltool from the three names), and has its own entry point.
 * .ci/release.sh builds it for x64 and x86 and runs it under wine with the
 * archive's bin/ as the working directory, where core.dll is:
 *
 *   clang --target=x86_64-pc-windows-msvc -ffreestanding -I include -c msvc_host.c
 *   lld-link /nodefaultlib /entry:host_main /subsystem:console msvc_host.obj \
 *            lib/core.lib kernel32.lib /out:bin/msvc_host.exe
 *
 * It loads the sample catalogue of the archive (../share/core/examples) and
 * prints one line per check; the exit code is the number of failed checks. */
#include <core.h>

#define KERNEL32 __declspec(dllimport) __stdcall
KERNEL32 void *GetStdHandle(unsigned long which);
KERNEL32 int WriteFile(void *file, const void *data, unsigned long size,
                       unsigned long *written, void *overlapped);
KERNEL32 __declspec(noreturn) void ExitProcess(unsigned int code);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

static unsigned failures;

static unsigned length_of(const char *text) {
  unsigned n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

static void print(const char *text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length_of(text), &written, 0);
}

static void expect(int ok, const char *what) {
  if (!ok) ++failures;
  print(ok ? "ok   " : "FAIL ");
  print(what);
  print("\n");
}

static int bytes_are(const unsigned char *buf, int32_t len, const char *want) {
  if (len != (int32_t)length_of(want)) return 0;
  for (int32_t i = 0; i < len; ++i)
    if (buf[i] != (unsigned char)want[i]) return 0;
  return 1;
}

/* The paths as byte counts, the way ff1 takes them. */
#define PATH(text) (const unsigned char *)(text), (int32_t)(sizeof(text) - 1)

void host_main(void) {
  unsigned char buf[64];
  int32_t len = -1;
  int32_t sections[3] = {1890, 690, 420}; /* the sample's sorted runs */

  expect(ff9() == 0, "ff9 counts no records before a load");
  expect(ff50() == 0, "ff50 is 0 before ff15");
  expect(ff15() == 0, "ff15 enables the library");
  expect(ff50() > 0, "ff50 hands out the identification number after ff15");
  expect(ff39(10) == 55 && ff39(0) == 1, "ff39: F(10) is 55, F(0) is 1");
  buf[12] = 0xA5;
  ff20(buf, &len);
  expect(len == 12 && buf[12] == 0xA5, "ff20 copies out exactly its 12 bytes");

  ff1(3000, sections, 3, PATH("../share/core/examples/catalogue.txt"),
      PATH("msvc_host_export.txt"), PATH("../share/core/examples/dictionary.txt"));
  expect(ff9() == 3000, "ff1 loads the 3000 records of the sample");
  expect(ff32() == 12, "the sample's content key has 12 bytes");
  ff10("love", "");
  expect(ff8() > 1, "searching love finds records");
  len = -1;
  expect(bytes_are(buf, ff5(0, buf, &len), "Love"), "the first result's field 0 is Love");
  expect(ff36(ff35(0), buf, &len) > 0, "the first result has a dictionary value");
  ff11();
  expect(ff9() == 0 && ff8() == 0, "ff11 releases the catalogue and the result list");

  print(failures == 0 ? "msvc_host: all checks as expected\n" : "msvc_host: wrong answers\n");
  ExitProcess(failures);
}
