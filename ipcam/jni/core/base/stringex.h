#pragma once
// CStringEx: the 8-bit string of the camera core and of the program.
// Each string owns its own heap buffer (copies are deep, nothing is shared).
// The length is not stored: it is the position of the first NUL, found again
// on every call, so writing a NUL through GetBuffer or SetAt shortens the text.
// A string may have no buffer at all; c_str() is never null.
// No lock: one thread at a time per object.
#include <cstdarg>

#include "StrivoExport.h"
#include "platform/compiler.h"

class CArrayEx;

class STRIVO_API CStringEx {
 public:
  // The heap record one string owns: the buffer and its allocated size
  // (terminator included).
  struct CStringExData {
    char* m_pszBuffer = nullptr;
    int m_nAllocSize = 0;

    CStringExData() = default;
    ~CStringExData() { Free(); }
    CStringExData(const CStringExData&) = delete;
    CStringExData& operator=(const CStringExData&) = delete;
    // n zero-filled bytes; the record must have no buffer yet and n > 0.
    void Alloc(int n);
    void Free();
  };

  // Bits of ExtractLine's flags.
  enum : unsigned long {
    kLineFromLineStart = 1,  // start at the beginning of the line around nPos
    kLineTrim = 2,           // trim spaces and tabs from the result
  };

  CStringEx() : m_pStrData(nullptr) {}
  CStringEx(const CStringEx& s);
  CStringEx(const char* s);  // NOLINT: implicit by design, like a C text
  // At most n bytes of s, stopping at a NUL; null s or n <= 0 gives empty.
  CStringEx(const char* s, int n);
  ~CStringEx();

  const CStringEx& operator=(const CStringEx& s);
  // s may point into this string's own buffer.
  const CStringEx& operator=(const char* s);
  const CStringEx& operator=(char c);  // NUL gives the empty string
  void Empty();
  void clear() { Empty(); }

  // ---- access
  operator const char*() const { return c_str(); }
  const char* c_str() const;  // never null
  int GetLength() const;
  int length() const { return GetLength(); }
  int IsEmpty() const;  // BOOL
  // Out of range: level-3 trace, assertion, 0.
  char operator[](int i) const;
  char GetAt(int i) const;  // out of range: assertion, 0
  void SetAt(int i, char c);  // 0 <= i < length only
  // Writable buffer of at least n characters plus the terminator; the text is
  // kept. n < 0 is a contract violation and counts as 0.
  char* GetBuffer(int n);
  int GetSafeSize() const;  // allocated size minus the terminator, or 0

  // ---- appending
  const CStringEx& operator+=(const CStringEx& s);
  const CStringEx& operator+=(const char* s);
  const CStringEx& operator+=(char c);  // NUL appends nothing
  friend STRIVO_API CStringEx operator+(const CStringEx& a, const CStringEx& b);
  friend STRIVO_API CStringEx operator+(const CStringEx& a, char c);
  friend STRIVO_API CStringEx operator+(char c, const CStringEx& a);
  // printf-style. A null or empty fmt changes nothing. A text longer than
  // 8,388,606 bytes empties the string (Format) or leaves it unchanged
  // (AppendFormat).
  void AppendFormat(const char* fmt, ...) VYR_PRINTF(2, 3);
  void Format(const char* fmt, ...) VYR_PRINTF(2, 3);

  // ---- comparing (a null argument traces and gives -1)
  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;

  // ---- searching (-1 when absent)
  int Find(char c, int nStart = 0) const;
  int Find(const char* s, int nStart = 0) const;
  // Last c at or before nStart; -1 means from the last character.
  int ReverseFind(char c, int nStart = -1) const;
  int rfind(char c) const { return ReverseFind(c, -1); }

  // ---- substrings (negative positions and counts count as 0)
  CStringEx Mid(int nFirst, int nCount) const;
  CStringEx Mid(int nFirst) const;
  CStringEx Left(int n) const;
  CStringEx Right(int n) const;

  // ---- editing in place (ASCII case only; trims remove spaces and tabs)
  void MakeLower();
  void MakeUpper();
  void TrimLeft();
  void TrimRight();
  void Trim();
  void TrimLeft(char c);
  void TrimRight(char c);
  void Trim(char c);
  int Replace(char cOld, char cNew);  // count replaced
  // Non-overlapping, left to right; a null sNew removes. Returns the count.
  int Replace(const char* sOld, const char* sNew);

  // ---- text utilities
  // Appends every non-empty piece of text between seps to out as a new heap
  // CStringEx; returns out's count. Free the pieces with EmptyStringArray.
  static int ExtractSubString(const char* text, char sep, CArrayEx& out);
  // Deletes every element as a CStringEx and empties the array.
  static void EmptyStringArray(CArrayEx& arr);
  // Copies the next line at cursor (without its LF and a trailing CR) into dst,
  // cut at dstSize - 1 bytes, and moves cursor behind the line (null after the
  // last). Returns 0 when cursor is null or at the end. dst is zero-filled;
  // dstSize is at least 1,024 by contract and nothing is written past it.
  static int GetLine(const char*& cursor, char* dst, int dstSize);
  // The line at or around nPos without its line break (flags above); empty
  // when nPos is outside the text.
  CStringEx ExtractLine(int nPos, unsigned long flags) const;
  // text in double quotes with a backslash before every ' and ".
  static CStringEx GetStringJS(const char* text);
  // text with & < > " ' replaced by their XML entities ("&" first).
  static CStringEx GetStringXML(const char* text);
  static CStringEx GetStringXML(const CStringEx& text);
  static int IsHexChar(char c);  // BOOL
  // Bytes before the first NUL within max bytes (max -1: no limit); 0 for null.
  static int SafeStrlen(const char* text, int max);
  // Pointer to the last byte of text when it is c, else null.
  static char* last_char_is(const char* text, int c);
  // ASCII case-insensitive search; both non-null. Null when absent.
  static const char* strcasestr(const char* hay, const char* needle);
  static const char* stristr(const char* hay, const char* needle);
  // Case-insensitive compare; null sorts before any text, two nulls are equal.
  static int stricmp(const char* a, const char* b);
  static void strlwr(char* text);
  static void strupr(char* text);
  static void Replace(char* text, char cOld, char cNew);
  // Self-check that traces its results; returns 0.
  static int Test();

 protected:
  void AllocBuffer(int nLen, int nExtra);
  void AllocCopy(CStringEx& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
  void ConcatCopy(int nLen1, const char* p1, int nLen2, const char* p2, int nExtra);
  void ConcatInPlace(int nLen, const char* p, int nExtra);
  void CopyFromString(const CStringExData* pData);
  void CopyFromString(const char* s);
  void CopyBeforeWrite() {}  // each string owns its buffer: nothing to detach
  CStringExData* GetData() const { return m_pStrData; }
  int GetGrowBy() const;
  static int GrowByFor(int length);
  void AppendAt(int len, int nLen, const char* p, int nExtra);
  void Release();
  static void Release(CStringExData* pData);
  void FormatV(bool append, const char* fmt, va_list args) VYR_PRINTF(3, 0);

  CStringExData* m_pStrData;  // null while the string has no buffer
};

STRIVO_API bool operator==(const CStringEx& a, const CStringEx& b);
STRIVO_API bool operator==(const CStringEx& a, const char* b);
STRIVO_API bool operator==(const char* a, const CStringEx& b);
STRIVO_API bool operator!=(const CStringEx& a, const CStringEx& b);
STRIVO_API bool operator!=(const CStringEx& a, const char* b);
STRIVO_API bool operator!=(const char* a, const CStringEx& b);

// Frees a malloc'd block and/or the strings of a string array at scope end.
class STRIVO_API CAutoFree {
 public:
  explicit CAutoFree(void* block) : m_pBlock(block), m_pArray(nullptr) {}
  explicit CAutoFree(CArrayEx* arr) : m_pBlock(nullptr), m_pArray(arr) {}
  ~CAutoFree();
  CAutoFree(const CAutoFree&) = delete;
  CAutoFree& operator=(const CAutoFree&) = delete;

 private:
  void* m_pBlock;       // from malloc/calloc, freed with free()
  CArrayEx* m_pArray;   // its CStringEx elements are deleted; the array is not
};
