/* The first load of the Windows DLL in a fresh process, and its peer, for
 * bench/windows/first_load.sh (run under wine). Each prints its time in
 * seconds (QueryPerformanceCounter) on standard output.
 *
 *   first_load load DLL CATALOGUE EXPORT DICTIONARY RECORDS SECTION_LENGTH...
 *     LoadLibrary(DLL) and ff15 before the clock, then one ff1, timed alone;
 *     fails unless ff9 then returns RECORDS.
 *   first_load copy FROM TO
 *     a fread of FROM into a fresh malloc'd buffer and an fwrite of it to TO,
 *     by the C runtime the DLL uses (msvcrt), timed from the program's start
 *     to the close of TO (the buffer's release after the clock).
 * Paths are passed to ff1 as the bytes given (UTF-8; Z:\... under wine). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int32_t (*ff15_fn)(void);
typedef int32_t (*ff9_fn)(void);
typedef void (*ff1_fn)(int32_t, int32_t *, int32_t, const unsigned char *, int32_t, const unsigned char *,
                       int32_t, const unsigned char *, int32_t);

static double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

static int copy(LARGE_INTEGER start, const char *from, const char *to) {
  FILE *in = fopen(from, "rb");
  if (in == NULL || _fseeki64(in, 0, SEEK_END) != 0) return 1;
  const long long size = _ftelli64(in);
  if (size < 0 || _fseeki64(in, 0, SEEK_SET) != 0) return 1;
  unsigned char *buffer = malloc((size_t)size);
  if (buffer == NULL || fread(buffer, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  FILE *out = fopen(to, "wb");
  if (out == NULL || fwrite(buffer, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0) return 1;
  LARGE_INTEGER end;
  QueryPerformanceCounter(&end);
  free(buffer);
  printf("%.9f\n", seconds(start, end));
  return 0;
}

static int load(int argc, char **argv) {
  if (argc < 8) return 2;
  HMODULE dll = LoadLibraryA(argv[2]);
  if (dll == NULL) {
    fprintf(stderr, "first_load: cannot load %s (error %lu)\n", argv[2], GetLastError());
    return 1;
  }
  /* The usual cast of a FARPROC to the function's own type. */
  ff15_fn ff15 = (ff15_fn)(void (*)(void))GetProcAddress(dll, "ff15");
  ff9_fn ff9 = (ff9_fn)(void (*)(void))GetProcAddress(dll, "ff9");
  ff1_fn ff1 = (ff1_fn)(void (*)(void))GetProcAddress(dll, "ff1");
  if (ff15 == NULL || ff9 == NULL || ff1 == NULL) return 1;
  const int32_t records = atoi(argv[6]);
  const int32_t count = argc - 7;
  int32_t *sections = malloc(sizeof(int32_t) * (size_t)count);
  if (sections == NULL) return 1;
  for (int32_t i = 0; i < count; ++i) sections[i] = atoi(argv[7 + i]);
  const unsigned char *catalogue = (const unsigned char *)argv[3];
  const unsigned char *export_list = (const unsigned char *)argv[4];
  const unsigned char *dictionary = (const unsigned char *)argv[5];
  ff15();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  ff1(records, sections, count, catalogue, (int32_t)strlen(argv[3]), export_list, (int32_t)strlen(argv[4]),
      dictionary, (int32_t)strlen(argv[5]));
  QueryPerformanceCounter(&end);
  if (ff9() != records) {
    fprintf(stderr, "first_load: ff1 loaded %d records, not %d\n", ff9(), records);
    return 1;
  }
  printf("%.9f\n", seconds(start, end));
  return 0;
}

int main(int argc, char **argv) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return copy(start, argv[2], argv[3]);
  if (argc >= 8 && strcmp(argv[1], "load") == 0) return load(argc, argv);
  fprintf(stderr, "usage: first_load copy FROM TO | load DLL CATALOGUE EXPORT DICTIONARY RECORDS LENGTH...\n");
  return 2;
}
