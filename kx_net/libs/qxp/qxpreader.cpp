/*
 * Turns QXP reply text into typed fields and weekly schedules, and schedules back into text. Text,
 * array and block reads go through QxpReadText and numbers through QxpReadIntKeep, so one key
 * search serves them all. A time strategy packs each day into a 32-bit mask that Parse and Format
 * must lay out alike.
 */
#include "qxpreader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kxnet {

bool QxpNameStartsAt(const std::string& text, size_t at) { return NameStartsAt(text, at); }

int QxpFindKey(const CKxString& text, const char* key) { return FindNamedKey(text, key); }

bool QxpReadText(const CKxString& reply, const char* key, const char* term, CKxString& out) {
  return GetNamedKeyValue(reply, key, term, out);
}

void QxpReadIntZero(const CKxString& reply, const char* key, const char* term, int& out) {
  out = 0;
  QxpReadIntKeep(reply, key, term, out);
}

bool QxpReadIntKeep(const CKxString& reply, const char* key, const char* term, int& out) {
  return GetNamedKeyValueInt(reply, key, term, out);
}

bool QxpReadArray(const CKxString& reply, const char* key, const char* term, char* out, size_t size) {
  CKxString value;
  if (!QxpReadText(reply, key, term, value)) return false;
  QxpCopyArray(out, size, value);
  return true;
}

void QxpCopyArray(char* out, size_t size, const char* text) {
  // With a size of zero, size - 1 would wrap to a huge bound.
  if (out == nullptr || size == 0) return;
  size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
  if (n > 0) memcpy(out, text, n);
  out[n] = '\0';
}

CKxString QxpKey(const char* format, int i) {
  CKxString key;
  key.Format(format, i);
  return key;
}

void QxpTimeStrategy::Parse(const CKxString& value) {
  for (int d = 0; d < 7; ++d) {
    CKxString key = QxpKey("%d:", d);
    CKxString text;
    const int at = QxpFindKey(value, key);
    // The search restarts at the index QxpFindKey accepted, so the "1:" inside "11:" is not taken
    // for day 1.
    if (at < 0 || !GetKeyValue(value.Mid(at), key, kQxpListTerm, text)) continue;
    uint32_t mask = static_cast<uint32_t>(atoi(text));
    for (int h = 0; h < 24; ++h) hourOn[d][h] = (mask >> h) & 1u;
    dayEnabled[d] = (mask >> 31) & 1u;
  }
}

CKxString QxpTimeStrategy::Format() const {
  std::string out;
  for (int d = 0; d < 7; ++d) {
    uint32_t mask = dayEnabled[d] != 0 ? 0x80000000u : 0u;
    for (int h = 0; h < 24; ++h)
      if (hourOn[d][h] != 0) mask |= 1u << h;
    char piece[32];
    // The mask is printed signed so that atoi can read it back: day on with hours 0 and 8 is
    // 0x80000101, written as -2147483391.
    snprintf(piece, sizeof piece, "%d:%d,", d, static_cast<int32_t>(mask));
    out += piece;
  }
  return CKxString(out);
}

}  // namespace kxnet

namespace kxnet {

bool QxpReadBlock(const CKxString& reply, const char* key, CKxString& out) {
  return QxpReadText(reply, key, "#", out);
}

}  // namespace kxnet
