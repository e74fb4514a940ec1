/* Temporary folders of the C test programs, under $TMPDIR (else /tmp), as
   the C++ tests' support/temp_dir.h makes them. */
#ifndef VYR_TESTS_SUPPORT_TEMP_DIR_C_H
#define VYR_TESTS_SUPPORT_TEMP_DIR_C_H

#include <stdio.h>
#include <stdlib.h>

/* Large enough for any folder these tests make. */
#define VYR_TEMP_PATH_MAX 4096

/* Makes $TMPDIR/<prefix>-XXXXXX into buf (size bytes): buf, or NULL when
   the name does not fit or no folder could be made. */
static inline char* vyr_temp_dir(char* buf, size_t size, const char* prefix) {
  const char* tmp = getenv("TMPDIR");
  if (tmp == NULL || tmp[0] != '/') tmp = "/tmp";
  int n = snprintf(buf, size, "%s/%s-XXXXXX", tmp, prefix);
  if (n < 0 || (size_t)n >= size) return NULL;
  return mkdtemp(buf);
}

#endif
