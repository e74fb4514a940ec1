#ifndef VUMO_RPC_LOG_H
#define VUMO_RPC_LOG_H
// Where the RPC code's failure lines go: the library's dbg log, or, for the
// message families that the protocol has print them, standard error.
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"

namespace vumo_rpc {

enum class Sink { kDbg, kStderr };

void Log(Sink sink, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A length, or a text's length, over limit: logs line as it is and answers
// true.
bool Over(size_t len, size_t limit, Sink sink, const char* line);
bool Over(const char* text, size_t limit, Sink sink, const char* line);

// A list given with entries but no array: logs the family's encode-failure
// line ("<what> failed: (none)") and answers true.
bool Missing(size_t count, const void* array, Sink sink, const char* what);

// More than limit entries: logs format, whose one %zd is the count, and
// answers limit; else the count.
size_t CutCount(size_t count, size_t limit, Sink sink, const char* format)
    __attribute__((format(printf, 4, 0)));

// A size for %zd.
inline ssize_t Signed(size_t n) { return static_cast<ssize_t>(n); }

// nanopb's error text, or "(none)" when it gave none.
inline const char* ErrText(const char* err) { return err != nullptr ? err : "(none)"; }

// Encodes rec into body with the message's maximum size as capacity (never
// more than the body holds); on failure logs "<what> failed: %s\n" and leaves
// body->length unchanged.
bool Encode(vumo_msg_id id, const void* rec, RpcBody* body, Sink sink, const char* what);
// Encodes a request whose record holds only the channel number.
template <class Rec>
bool EncodeChannel(vumo_msg_id id, RpcBody* body, uint32_t ch_no, Sink sink, const char* what) {
  Rec r{};
  r.ch_no = ch_no;
  return Encode(id, &r, body, sink, what);
}

// Decodes body into rec. A null argument or a length outside the body fails;
// what == nullptr decodes silently.
bool Decode(vumo_msg_id id, void* rec, const RpcBody* body, Sink sink, const char* what);

// Length of a text; 0 for null.
size_t TextLen(const char* text);
// Copies a checked text (null gives an empty one) into a cleared buffer.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  size_t n = TextLen(src);
  if (n > N - 1) n = N - 1;
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = '\0';
}

}  // namespace vumo_rpc

#endif
