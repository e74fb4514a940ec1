/*
 * Checks the arguments of message encoders and runs the generic encode and decode steps, turning
 * each failure it reports into a text line. Over, Missing, CutCount, Encode and Decode all report
 * through Log, which sends the line to the place its Sink names. Nothing is kept between calls, so
 * the caller learns the outcome from the return value alone.
 */
#include "rpc_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vumooqtvideo.h"

namespace vumo_rpc {

void Log(Sink sink, const char* fmt, ...) {
  // vsnprintf stops at 1023 characters plus the zero, so a longer line loses its tail, newline
  // included.
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (sink == Sink::kStderr)
    fputs(line, stderr);
  else
    dbg("%s", line);
}

bool Over(size_t len, size_t limit, Sink sink, const char* line) {
  if (len <= limit) return false;
  // Passed through %s so that a percent sign in line is printed and not taken as a format.
  Log(sink, "%s", line);
  return true;
}

bool Over(const char* text, size_t limit, Sink sink, const char* line) {
  return Over(TextLen(text), limit, sink, line);
}

bool Missing(size_t count, const void* array, Sink sink, const char* what) {
  if (count == 0 || array != nullptr) return false;
  Log(sink, "%s failed: %s\n", what, "(none)");
  return true;
}

size_t CutCount(size_t count, size_t limit, Sink sink, const char* format) {
  if (count <= limit) return count;
  Log(sink, format, Signed(count));
  return limit;
}

bool Encode(vumo_msg_id id, const void* rec, RpcBody* body, Sink sink, const char* what) {
  if (body == nullptr) {
    Log(sink, "%s failed: %s\n", what, "(none)");
    return false;
  }
  const vumo_msg_desc* desc = vumo_msg_describe(id);
  size_t cap = desc->max_encoded_size;
  // A message whose maximum is 1200 bytes still gets a capacity of 1000, the room in the body.
  if (cap > sizeof body->bytes) cap = sizeof body->bytes;
  size_t written = 0;
  const char* err = nullptr;
  if (!vumo_msg_encode(id, rec, body->bytes, cap, &written, &err)) {
    Log(sink, "%s failed: %s\n", what, ErrText(err));
    return false;
  }
  body->length = static_cast<int32_t>(written);
  return true;
}

bool Decode(vumo_msg_id id, void* rec, const RpcBody* body, Sink sink, const char* what) {
  const char* err = nullptr;
  // The sign test has to come before the cast: a length of -1 would turn into a huge size_t.
  bool ok = rec != nullptr && body != nullptr && body->length >= 0 &&
            static_cast<size_t>(body->length) <= sizeof body->bytes &&
            vumo_msg_decode(id, rec, body->bytes, static_cast<size_t>(body->length), &err);
  if (!ok && what != nullptr) Log(sink, "%s failed: %s\n", what, ErrText(err));
  return ok;
}

size_t TextLen(const char* text) { return text != nullptr ? strlen(text) : 0; }

}  // namespace vumo_rpc
