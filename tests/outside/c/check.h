/* The checks of the C caller programs: a failed one is printed and counted,
 * and the program goes on; main ends with CHECKS_RESULT(). */
#ifndef OUTSIDE_C_CHECK_H
#define OUTSIDE_C_CHECK_H

#include <stdio.h>

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static inline int ChecksResult(void) {
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}

#endif
