#pragma once
// The reading rules shared by every QXP reply parser: a key (with its "=",
// or ":" inside a list value) is case-sensitive and counts only where it
// starts a name ("bps=" is not read inside "maxbps="); its first such
// occurrence counts and its value runs to the first terminator found from the
// second character after the key. A text whose key is directly followed by
// the terminator reads as empty (not as the next field's text).
#include <cstddef>

#include "kxstring.h"

namespace kxnet {

inline constexpr char kQxpTerm[] = ";";
inline constexpr char kQxpListTerm[] = ",";

// Index of the first occurrence of key that is not the tail of a longer
// name (the character before it is no letter, digit, "_" or "-"), or -1.
// A key that itself starts with punctuation is found anywhere.
int QxpFindKey(const CKxString& text, const char* key);
// True when a name starts at `at` of text: at 0, or after a character that
// is no letter, digit, "_" or "-".
bool QxpNameStartsAt(const std::string& text, size_t at);

// Text field: true and the value when the key is present; false leaves out.
bool QxpReadText(const CKxString& reply, const char* key, const char* term, CKxString& out);
// Zero-default number: 0 first, then the leading decimal digits of the value.
void QxpReadIntZero(const CKxString& reply, const char* key, const char* term, int& out);
// Keep-form number: a missing key leaves out as it was.
bool QxpReadIntKeep(const CKxString& reply, const char* key, const char* term, int& out);
// Fixed array of size bytes: at most size - 1 characters and a zero byte; a
// missing key leaves the array as it was.
bool QxpReadArray(const CKxString& reply, const char* key, const char* term, char* out, size_t size);
// Copies text into a fixed array, cut to size - 1 characters and terminated.
void QxpCopyArray(char* out, size_t size, const char* text);
// Protocol 3.0 block: the text from after key to the next "#"; false when
// the key or the "#" is missing.
bool QxpReadBlock(const CKxString& reply, const char* key, CKxString& out);
// A key made from a format with one number ("enctype%d=").
CKxString QxpKey(const char* format, int i);

// The weekly schedule inside several records.
struct QxpTimeStrategy {
  int dayEnabled[7] = {};
  int hourOn[7][24] = {};

  // Reads "d:mask," for days 0 to 6; a missing day keeps its values.
  void Parse(const CKxString& value);
  // "d:mask," for days 0 to 6, mask signed: bit h hour h, bit 31 the day flag.
  CKxString Format() const;
};

}  // namespace kxnet
