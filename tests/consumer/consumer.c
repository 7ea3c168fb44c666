/* A host in plain C, linked against the library: checks the version it is
 * built against, enables the library, reads a fixed text, asks for a Fibonacci
 * number and loads a small catalogue of two sections with a dictionary, then
 * queries and releases it.
 *
 *   consumer DIR     (DIR: a writable directory for the catalogue files)
 *
 * Prints what it saw; exits 1 at the first answer that is not the expected one. */
#include <core.h>

#include <stdio.h>
#include <string.h>

/* What a host checks at compile time: the major version it is written against. */
#if !defined(CORE_VERSION_MAJOR) || CORE_VERSION_MAJOR != 1
#error "consumer.c is written against Core 1.x"
#endif

static int failures = 0;

static void expect(int ok, const char *what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static int write_file(const char *path, const char *text) {
  FILE *f = fopen(path, "wb");
  if (f == NULL) return 0;
  fputs(text, f);
  return fclose(f) == 0;
}

static int copied(const unsigned char *buf, int32_t n, const char *want) {
  return n == (int32_t)strlen(want) && memcmp(buf, want, (size_t)n) == 0;
}

int main(int argc, char **argv) {
  char catalogue[1024], dictionary[1024], export_list[1024], version[40];
  unsigned char buf[64]; /* longer than any field, value or text used below */
  int32_t len = -1;
  int32_t sections[2] = {2, 1};

  if (argc != 2) {
    fprintf(stderr, "usage: consumer DIR\n");
    return 2;
  }
  snprintf(catalogue, sizeof catalogue, "%s/catalogue.txt", argv[1]);
  snprintf(dictionary, sizeof dictionary, "%s/dictionary.txt", argv[1]);
  snprintf(export_list, sizeof export_list, "%s/export.txt", argv[1]);
  /* Two sections, each sorted by field 2: (beta, delta) and (alpha). */
  if (!write_file(catalogue,
                  "Beta\t1\tbeta\tb\tArtist B\t5\t6\t7\tb.mid\t2:00\tpop\t\n"
                  "Delta\t1\tdelta\td\tArtist D\t5\t6\t7\td.mp3\t4:00\tjazz\t\n"
                  "Alpha\t1\talpha\ta\tArtist A\t5\t6\t7\ta.ogg\t1:00\tpop\t\n") ||
      !write_file(dictionary, "alpha;first\nbeta;second\n")) {
    fprintf(stderr, "consumer: cannot write into %s\n", argv[1]);
    return 2;
  }

  snprintf(version, sizeof version, "%d.%d.%d", CORE_VERSION_MAJOR, CORE_VERSION_MINOR,
           CORE_VERSION_PATCH);
  expect(strcmp(version, CORE_VERSION_STRING) == 0,
         "built against Core " CORE_VERSION_STRING ", the text of the three version numbers");

  expect(ff15() == 0, "ff15 enables the library");
  ff20(buf, &len);
  expect(len == 12, "ff20 hands out its 12-byte fixed text");
  expect(ff39(10) == 55, "ff39(10) is 55");

  ff1(3, sections, 2, (const unsigned char *)catalogue, (int32_t)strlen(catalogue),
      (const unsigned char *)export_list, (int32_t)strlen(export_list),
      (const unsigned char *)dictionary, (int32_t)strlen(dictionary));
  expect(ff9() == 3, "ff1 loads 3 records");
  expect(copied(buf, ff33(0, buf, &len), "alpha"), "record 0 is alpha after the merge");
  expect(copied(buf, ff2(2, buf, &len), "Delta"), "record 2 is Delta");
  expect(copied(buf, ff36(0, buf, &len), "first"), "alpha's dictionary value is first");
  expect(ff36(2, buf, &len) == -1, "delta has no dictionary value");
  expect(ff37((const unsigned char *)"b.mid", 5) == 1, "ff37 finds b.mid at record 1");
  ff10("d", "");
  expect(ff8() == 1 && ff35(0) == 2, "searching d finds record 2");
  ff10("", "pop");
  expect(ff8() == 2, "field 10 filter pop keeps 2 records");
  ff11();
  expect(ff9() == 0, "ff11 releases the catalogue");

  printf("%s\n", failures == 0 ? "consumer: all answers as expected" : "consumer: wrong answers");
  return failures == 0 ? 0 : 1;
}
