/*
 * Implements a byte string over std::string, the reading of values between a key and a terminator,
 * and conversion between UTF-8 and UTF-16. The named readers find a key that starts a name, cut
 * the text there with Mid and pass the rest to the plain readers. Those locate key and terminator
 * through Find and cut out the value, which the number readers then convert. Find starts one
 * character after the index it is given, and that offset decides how empty values are read.
 */
#include "kxstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxtrace.h"

namespace kxnet {

namespace {
// What loading a resource string reports when the module has none.
constexpr unsigned kResourceNotFound = 1814;

// Windows passes a string resource number in the low 16 bits of a pointer. Such a value must be
// recognised before anything reads through it, as it is no address.
bool IsResourceId(const char* p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v != 0 && v <= 0xFFFF;
}
}  // namespace

CKxString::CKxString(const char* text) {
  if (text == nullptr) return;
  if (IsResourceId(text)) {
    KX_TRACE(kTraceInfo)("String not loaded 0x%X\n", kResourceNotFound);
    KX_TRACE(kTraceInfo)("Can't load string %u\n",
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(text)));
    return;
  }
  m_str = text;
}

CKxString& CKxString::operator=(const char* text) {
  if (text == nullptr) {
    m_str.clear();
  } else {
    std::string copy(text);  // text may point into m_str
    m_str.swap(copy);
  }
  return *this;
}

int CKxString::Format(const char* fmt, ...) {
  if (fmt == nullptr) {
    m_str.clear();
    return 0;
  }
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf uses up args, so a possible second pass needs its own copy, taken
  // beforehand.
  va_copy(again, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    m_str.clear();
    return -1;
  }
  // vsnprintf returns the full length without the NUL. A result of 255 characters fits the 256
  // bytes; one of 256 is cut off there and is formatted again into 257.
  if (static_cast<size_t>(n) < sizeof small) {
    m_str.assign(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, again);
    // Drops the extra character that only made room for the NUL, so GetLength gives n.
    big.resize(static_cast<size_t>(n));
    m_str.swap(big);
  }
  va_end(again);
  return n;
}

int CKxString::Find(const char* sub) const { return Find(sub, -1); }

int CKxString::Find(const char* sub, int start) const {
  if (sub == nullptr) return -1;
  // In "a=5;" a search for "=" with start 0 begins at index 1 and finds it; with start 1 it begins
  // at 2 and gives -1. Starts below -1 count as -1.
  long from = static_cast<long>(start) + 1;
  if (from < 0) from = 0;
  if (static_cast<size_t>(from) > m_str.size()) return -1;
  size_t at = m_str.find(sub, static_cast<size_t>(from));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CKxString::FindChar(char c) const {
  size_t at = m_str.find(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CKxString CKxString::Left(int n) const {
  if (n <= 0) return CKxString();
  return CKxString(m_str.substr(0, static_cast<size_t>(n)));
}

CKxString CKxString::Mid(int pos, int n) const {
  if (pos < 0) pos = 0;
  // The position must be checked here because substr throws for one past the end. A count that is
  // too large needs no check, as substr stops at the end.
  if (n <= 0 || static_cast<size_t>(pos) >= m_str.size()) return CKxString();
  return CKxString(m_str.substr(static_cast<size_t>(pos), static_cast<size_t>(n)));
}

CKxString CKxString::Mid(int pos) const {
  if (pos < 0) pos = 0;
  if (static_cast<size_t>(pos) >= m_str.size()) return CKxString();
  return CKxString(m_str.substr(static_cast<size_t>(pos)));
}

CKxString CKxString::Right(int n) const {
  if (n <= 0) return CKxString();
  // Without the clamp the subtraction below would wrap around for an n longer than the text.
  size_t k = std::min(static_cast<size_t>(n), m_str.size());
  return CKxString(m_str.substr(m_str.size() - k));
}

CKxString& CKxString::operator+=(const CKxString& other) {
  m_str += other.m_str;
  return *this;
}

void CKxString::MakeUpper() {
  for (char& c : m_str)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void CKxString::MakeLower() {
  for (char& c : m_str)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

char* CKxString::GetBuffer(int n) {
  // Growing fills with NULs and shrinking cuts. The length stays n even if the caller writes a
  // shorter C text, and the pointer may go stale at the next change of the string.
  if (n >= 0) m_str.resize(static_cast<size_t>(n));
  return m_str.data();
}

namespace {
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
}  // namespace

bool NameStartsAt(const std::string& text, size_t at) { return at == 0 || !IsNameChar(text[at - 1]); }

int FindNamedKey(const CKxString& text, const char* key) {
  if (key == nullptr || *key == '\0') return -1;
  const std::string& t = text.str();
  const bool named = IsNameChar(key[0]);
  // In "ddnsuser=a;user=b" the key "user=" is first met at 4, rejected because "s" precedes it,
  // then accepted at 11 after ";". A key such as "&user=" skips this test.
  for (size_t p = t.find(key); p != std::string::npos; p = t.find(key, p + 1))
    if (!named || NameStartsAt(t, p)) return static_cast<int>(p);
  return -1;
}

namespace {
// Steps 1 and 2 of the reply-value search: the key's position and the
// terminator's, searched from one character after the key's end.
bool LocateValue(const CKxString& text, const CKxString& key, const CKxString& term, int* valueAt,
                 int* termAt) {
  int p = text.Find(key, -1);
  if (p < 0) return false;
  // For "id=5;x=7;" with key "id=" and terminator ";", the search starts at 4 and the value is
  // "5". For "id=;x=7;" the terminator at 3 is passed over, the one at 7 is found and the value is
  // ";x=7".
  int q = text.Find(term, p + key.GetLength());
  if (q < 0) return false;
  *valueAt = p + key.GetLength();
  *termAt = q;
  return true;
}
}  // namespace

bool GetKeyValue(CKxString text, CKxString key, CKxString term, CKxString& out) {
  int v = 0, q = 0;
  if (!LocateValue(text, key, term, &v, &q)) return false;
  out = text.Mid(v, q - v);
  return true;
}

bool GetKeyValueEx(CKxString text, CKxString key, CKxString term, CKxString& out) {
  int v = 0, q = 0;
  if (!LocateValue(text, key, term, &v, &q)) return false;
  // Reached only when a terminator was also found further on, so a text of just "id=;" has already
  // returned false. The test covers the whole text, not only the first key.
  if (text.str().find(key.str() + term.str()) != std::string::npos) {
    out = CKxString();
    return true;
  }
  out = text.Mid(v, q - v);
  return true;
}

bool GetKeyValueInt(CKxString text, CKxString key, CKxString term, int& out) {
  CKxString value;
  if (!GetKeyValue(text, key, term, value)) return false;
  // atoi gives 0 for text that is no number, so true means that a value was found, not that it was
  // numeric.
  out = atoi(value);
  return true;
}

bool GetKeyValueLong(CKxString text, CKxString key, CKxString term, long& out) {
  CKxString value;
  if (!GetKeyValue(text, key, term, value)) return false;
  out = atol(value);
  return true;
}

bool GetReplyValueLong(CKxString text, CKxString key, CKxString term, long& out) {
  return GetKeyValueLong(text, key, term, out);
}

bool GetKeyValueDouble(CKxString text, CKxString key, CKxString term, double& out) {
  CKxString value;
  if (!GetKeyValue(text, key, term, value)) return false;
  out = atof(value);
  return true;
}

bool GetKeyValueIntOrZero(CKxString text, CKxString key, CKxString term, int& out) {
  out = 0;
  return GetKeyValueInt(text, key, term, out);
}

std::u16string Utf8ToWide(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = strlen(text);
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // sequence.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra >= 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + static_cast<size_t>(k) >= n || (s[i + static_cast<size_t>(k)] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + static_cast<size_t>(k)] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid too.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // ok is tested first, which keeps an extra of -1 from indexing kMin.
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Only one byte is skipped, so decoding picks up again at the next valid lead byte. E2 82 41
      // gives U+FFFD twice and then "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string WideToAnsi(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t cp = text[i];
    // Reading text[i + 1] stays within the text: text[i] is not the terminator, so the next unit
    // is at worst the terminator itself.
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    // The value's size picks one to four bytes. U+20AC takes three: E2 82 AC.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool GetNamedKeyValue(const CKxString& text, const char* key, const char* term, CKxString& out) {
  const int p = FindNamedKey(text, key);
  if (p < 0) return false;
  const size_t after = static_cast<size_t>(p) + strlen(key);
  // Catches the empty value that GetKeyValue would read past, also when the terminator ends the
  // text. term must not be null.
  if (text.str().compare(after, strlen(term), term) == 0) {
    out = CKxString();
    return true;
  }
  // The cut makes the accepted key the first one in the text; otherwise GetKeyValue could stop at
  // an earlier "ddnsuser=".
  return GetKeyValue(text.Mid(p), key, term, out);
}

bool GetNamedKeyValueInt(const CKxString& text, const char* key, const char* term, int& out) {
  const int p = FindNamedKey(text, key);
  return p >= 0 && GetKeyValueInt(text.Mid(p), key, term, out);
}

bool GetNamedKeyValueLong(const CKxString& text, const char* key, const char* term, long& out) {
  const int p = FindNamedKey(text, key);
  return p >= 0 && GetKeyValueLong(text.Mid(p), key, term, out);
}

}  // namespace kxnet
