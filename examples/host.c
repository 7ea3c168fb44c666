/* A host's calls on the sample catalogue, from the enable call to the release.
 * Run it where examples/ is (the repository's root); it writes export-list.txt. */
#include <stdio.h>
#include <string.h>

#include "core.h"

/* ff1 takes each path as bytes and a length; no terminator is needed. */
#define PATH(text) (const unsigned char *)(text), (int32_t)strlen(text)

int main(void) {
  int32_t sections[] = {1890, 690, 420}; /* the sample's sorted runs; ff1 rewrites them */
  ff15();                                /* the enable call: until it, ff1 does nothing */
  /* The record count, the section lengths and their count, the catalogue to read,
   * the export list to write (for the host to read back) and the dictionary;
   * ff1 also reads content.key from the catalogue's folder. */
  ff1(3000, sections, 3, PATH("examples/catalogue.txt"), PATH("export-list.txt"),
      PATH("examples/dictionary.txt"));
  if (ff9() == 0) { /* ff1 has no result: the record count tells */
    fputs("host: examples/catalogue.txt did not load\n", stderr);
    return 1;
  }
  ff10("love", ""); /* the ranked search of fields 2, 3, 6 and 7; "" filters nothing */
  printf("%d results for \"love\" in %d records\n", ff8(), ff9());
  for (int32_t i = 0; i < ff8() && i < 3; i++) {
    /* No export takes a buffer size: the sample's longest line is 196 bytes;
     * size yours from your catalogue's (core-host check prints it). */
    unsigned char title[256], artist[256], duration[256], value[256];
    int32_t len, record = ff35(i);         /* the record number at position i */
    int32_t t = ff5(i, title, &len);       /* field 0 of the result at i: the title */
    int32_t a = ff6(i, artist, &len);      /* field 4: the artist */
    int32_t d = ff7(i, duration, &len);    /* field 9: the duration */
    int32_t v = ff36(record, value, &len); /* its dictionary value, or -1 */
    printf("%4d  %.*s | %.*s | %.*s | %.*s\n", record, t, (char *)title, a, (char *)artist,
           d, (char *)duration, v < 0 ? 0 : v, (char *)value);
  }
  ff11(); /* the release: ff9 is 0 again, and ff1 may load another catalogue */
  return 0;
}
