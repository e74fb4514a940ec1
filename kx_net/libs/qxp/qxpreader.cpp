#include "qxpreader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kxnet {

namespace {
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
}  // namespace

bool QxpNameStartsAt(const std::string& text, size_t at) { return at == 0 || !IsNameChar(text[at - 1]); }

int QxpFindKey(const CKxString& text, const char* key) {
  if (key == nullptr || *key == '\0') return -1;
  const std::string& t = text.str();
  const bool named = IsNameChar(key[0]);
  for (size_t p = t.find(key); p != std::string::npos; p = t.find(key, p + 1))
    if (!named || QxpNameStartsAt(t, p)) return static_cast<int>(p);
  return -1;
}

bool QxpReadText(const CKxString& reply, const char* key, const char* term, CKxString& out) {
  int p = QxpFindKey(reply, key);
  if (p < 0) return false;
  size_t after = static_cast<size_t>(p) + strlen(key);
  if (reply.str().compare(after, strlen(term), term) == 0) {
    out = CKxString();
    return true;
  }
  return GetKeyValue(reply.Mid(p), key, term, out);
}

void QxpReadIntZero(const CKxString& reply, const char* key, const char* term, int& out) {
  out = 0;
  QxpReadIntKeep(reply, key, term, out);
}

bool QxpReadIntKeep(const CKxString& reply, const char* key, const char* term, int& out) {
  const int p = QxpFindKey(reply, key);
  return p >= 0 && GetKeyValueInt(reply.Mid(p), key, term, out);
}

bool QxpReadArray(const CKxString& reply, const char* key, const char* term, char* out, size_t size) {
  CKxString value;
  if (!QxpReadText(reply, key, term, value)) return false;
  QxpCopyArray(out, size, value);
  return true;
}

void QxpCopyArray(char* out, size_t size, const char* text) {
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
