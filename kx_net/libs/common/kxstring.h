#pragma once
// CKxString: the string value class of kx_net (one std::string, deep copies)
// with the search and cut helpers the reply parsers rely on, and the
// GetKeyValue family that reads the value between a key and a terminator.
#include <string>

#include "platform/compiler.h"

namespace kxnet {

class CKxString {
 public:
  CKxString() = default;
  // A pointer value above 0xFFFF is copied as text; a null pointer gives an
  // empty text. A nonzero value up to 0xFFFF names a string resource: kx_net
  // has no string table, so the text stays empty and two lines are traced.
  CKxString(const char* text);  // NOLINT: implicit, as callers pass C texts
  CKxString(const std::string& text) : m_str(text) {}  // NOLINT
  CKxString(const CKxString&) = default;
  CKxString(CKxString&&) noexcept = default;
  CKxString& operator=(const CKxString&) = default;
  CKxString& operator=(CKxString&&) noexcept = default;
  // Null empties the text; a pointer into the own text keeps that tail.
  CKxString& operator=(const char* text);

  operator const char*() const { return m_str.c_str(); }  // NOLINT
  const std::string& str() const { return m_str; }
  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }

  // printf-style; replaces the text with the whole formatted result and
  // returns its length (-1 on a format error, text emptied).
  int Format(const char* fmt, ...) VYR_PRINTF(2, 3);

  // Index of the first occurrence from index 0, or -1.
  int Find(const char* sub) const;
  // Index of the first occurrence at or after start + 1, or -1 (so start -1
  // searches from 0; the reply parsers rely on the + 1).
  int Find(const char* sub, int start) const;
  int FindChar(char c) const;

  // Cuts; counts and positions are clamped to the text.
  CKxString Left(int n) const;
  CKxString Mid(int pos, int n) const;
  CKxString Mid(int pos) const;
  CKxString Right(int n) const;

  CKxString& operator+=(const CKxString& other);

  // ASCII letters only; other bytes (UTF-8 sequences) are kept.
  void MakeUpper();
  void MakeLower();

  // Resizes to n characters when n >= 0 and returns the first character.
  char* GetBuffer(int n);

 private:
  std::string m_str;
};

// Index of the first occurrence of key that starts a name (at 0, or after a
// character that is no letter, digit, "_" or "-"), or -1: "user=" is not
// found inside "ddnsuser=". A key that itself starts with punctuation is
// found anywhere.
int FindNamedKey(const CKxString& text, const char* key);
bool NameStartsAt(const std::string& text, size_t at);
// GetKeyValueEx and the number readers from the key FindNamedKey finds; the
// value is empty only where that key itself is followed by the terminator.
bool GetNamedKeyValue(const CKxString& text, const char* key, const char* term, CKxString& out);
bool GetNamedKeyValueInt(const CKxString& text, const char* key, const char* term, int& out);
bool GetNamedKeyValueLong(const CKxString& text, const char* key, const char* term, long& out);

// The value between key and the first terminator found from one character
// after the key's end. False (out unchanged) when either is missing.
bool GetKeyValue(CKxString text, CKxString key, CKxString term, CKxString& out);
// As GetKeyValue, but true with an empty value when the text holds the key
// immediately followed by the terminator.
bool GetKeyValueEx(CKxString text, CKxString key, CKxString term, CKxString& out);
// GetKeyValue then atoi / atol / atof; false leaves the number unchanged.
bool GetKeyValueInt(CKxString text, CKxString key, CKxString term, int& out);
bool GetKeyValueLong(CKxString text, CKxString key, CKxString term, long& out);
bool GetReplyValueLong(CKxString text, CKxString key, CKxString term, long& out);
bool GetKeyValueDouble(CKxString text, CKxString key, CKxString term, double& out);
// Sets out to 0 first, then as GetKeyValueInt.
bool GetKeyValueIntOrZero(CKxString text, CKxString key, CKxString term, int& out);

// The code-page pair: UTF-8 is this platform's ANSI code page, so
// WideToAnsi(Utf8ToWide(t)) gives t back for valid UTF-8; an invalid
// sequence becomes U+FFFD.
std::u16string Utf8ToWide(const char* text);
std::string WideToAnsi(const char16_t* text);

}  // namespace kxnet
