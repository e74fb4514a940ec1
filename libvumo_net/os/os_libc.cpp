// C-library wrappers of the OS layer: each forwards its arguments unchanged.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vumo_os.h"

extern "C" {

// Gives the library its own names for the C allocator, string, token and formatting calls. Every
// wrapper but vumoprintf is a bare call, so the C library's rules on null pointers, sizes and
// terminators hold for callers. Memory from vumocalloc, vumomalloc and vumostrdup goes back
// through vumofree.
void* vumocalloc(size_t count, size_t size) { return calloc(count, size); }
void* vumomalloc(size_t size) { return malloc(size); }
void vumofree(void* ptr) { free(ptr); }
void* vumomemcpy(void* dst, const void* src, size_t n) { return memcpy(dst, src, n); }
void* vumomemset(void* dst, int c, size_t n) { return memset(dst, c, n); }
size_t vumostrlen(const char* s) { return strlen(s); }
char* vumostrdup(const char* s) { return strdup(s); }
int vumostrcmp(const char* a, const char* b) { return strcmp(a, b); }
char* vumostrncpy(char* dst, const char* src, size_t n) { return strncpy(dst, src, n); }
int vumoatoi(const char* s) { return atoi(s); }
char* vumostrchr(const char* s, int c) { return const_cast<char*>(strchr(s, c)); }
char* vumostrcpy(char* dst, const char* src) { return strcpy(dst, src); }
int vumostrncmp(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
char* vumostrstr(const char* haystack, const char* needle) {
  return const_cast<char*>(strstr(haystack, needle));
}
char* vumostrtok(char* s, const char* delim) { return strtok(s, delim); }
char* vumostrtok_r(char* s, const char* delim, char** save) { return strtok_r(s, delim, save); }
int vumovsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
  return vsnprintf(buf, size, fmt, ap);
}

int vumoprintf(const char* fmt, ...) {
  char buf[1024] = {0};
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The finished text goes through %s so that a percent sign in it is not read as a format again.
  // At most 1023 characters are printed, but n is the full length: a text of 2000 prints 1023 and
  // returns 2000.
  printf("%s", buf);
  return n;
}

}  // extern "C"
