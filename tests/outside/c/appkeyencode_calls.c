/* Calls the key encoder as a C caller does. */
#include <stdio.h>
#include <string.h>

#include "AppKeyEncode.h"
#include "check.h"

int main(void) {
  char buf[1024];
  memset(buf, 0, sizeof buf);
  CHECK(Zelk_Encode_String("0123456789abcdef0123456789abcdef", buf, 1024) == ZELK_ENCODED_LENGTH);
  CHECK(strlen(buf) == ZELK_ENCODED_LENGTH);
  char small[10];
  /* Filled with 'x' so that a NUL in front can only come from the failed call, which empties a
     buffer too small for the encoding. */
  memset(small, 'x', sizeof small);
  CHECK(Zelk_Encode_String("abc", small, (int)sizeof small) == -1);
  CHECK(small[0] == '\0');
  CHECK(Zelk_Encode_String(NULL, buf, 1024) == -1);
  return ChecksResult();
}
