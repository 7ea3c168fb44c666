// The candidates for the first load's peer: a fresh process that reads the
// catalogue file into memory of its own and writes a copy, each a different
// way, timed from main's start to the copy's close (the buffer's release is
// not timed). Prints the seconds. bench/peer/copy_candidates.sh runs them in
// turn; bench/README.md ("The first load's peer") gives the figures.
//
//   copy_candidates WAY FROM TO
//   WAY: fread     fopen + fread into malloc'd memory, fwrite, fclose
//        rw        open/read into malloc'd memory, open/write/close
//        fadvise   rw, the input advised POSIX_FADV_SEQUENTIAL first
//        huge      rw into 2 MiB aligned anonymous memory, MADV_HUGEPAGE
//        populate  rw into anonymous memory mapped with MAP_POPULATE
//        chunked   read + write through one 1 MiB buffer (never holds the file)
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int read_all(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got <= 0) return -1;
    p += got;
    n -= (size_t)got;
  }
  return 0;
}

static int write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put <= 0) return -1;
    p += put;
    n -= (size_t)put;
  }
  return 0;
}

static int by_stdio(const char* from, const char* to, double start) {
  FILE* in = fopen(from, "rb");
  if (in == NULL || fseek(in, 0, SEEK_END) != 0) return 1;
  const long size = ftell(in);
  if (size < 0 || fseek(in, 0, SEEK_SET) != 0) return 1;
  unsigned char* buffer = malloc((size_t)size);
  if (buffer == NULL || fread(buffer, 1, (size_t)size, in) != (size_t)size) return 1;
  fclose(in);
  FILE* out = fopen(to, "wb");
  if (out == NULL || fwrite(buffer, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0) return 1;
  const double took = now() - start;
  free(buffer);
  printf("%.9f\n", took);
  return 0;
}

int main(int argc, char** argv) {
  const double start = now();
  if (argc != 4) return 2;
  const char* way = argv[1];
  if (strcmp(way, "fread") == 0) return by_stdio(argv[2], argv[3], start);
  const int in = open(argv[2], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  const size_t size = (size_t)st.st_size;
  unsigned char* buffer = NULL;
  size_t mapped = 0;
  static unsigned char chunk[1 << 20];
  if (strcmp(way, "rw") == 0) {
    buffer = malloc(size);
  } else if (strcmp(way, "fadvise") == 0) {
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer = malloc(size);
  } else if (strcmp(way, "huge") == 0) {
    const size_t huge = (size_t)2 << 20;
    mapped = (size + 2 * huge - 1) / huge * huge;
    unsigned char* p = mmap(NULL, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 1;
    buffer = (unsigned char*)(((size_t)p + huge - 1) / huge * huge);
    madvise(buffer, size, MADV_HUGEPAGE);
  } else if (strcmp(way, "populate") == 0) {
    mapped = size;
    buffer = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (buffer == MAP_FAILED) return 1;
  } else if (strcmp(way, "chunked") != 0) {
    return 2;
  }
  const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  if (strcmp(way, "chunked") == 0) {
    for (size_t left = size; left > 0;) {
      const size_t n = left < sizeof chunk ? left : sizeof chunk;
      if (read_all(in, chunk, n) != 0 || write_all(out, chunk, n) != 0) return 1;
      left -= n;
    }
  } else {
    if (buffer == NULL || read_all(in, buffer, size) != 0 || write_all(out, buffer, size) != 0) return 1;
  }
  close(in);
  if (close(out) != 0) return 1;
  const double took = now() - start;
  if (mapped == 0) free(buffer);
  printf("%.9f\n", took);
  return 0;
}
