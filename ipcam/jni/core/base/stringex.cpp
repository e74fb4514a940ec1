/*
 * Implements a byte string whose text lives in a separately allocated record holding a buffer and
 * its size. The length is never stored: it is found by scanning for the NUL, so all edits must
 * keep the buffer terminated. Copies are deep. An operation that needs more room builds a fresh
 * record, copies the text into it and only then drops the old one, mostly through CopyFromString,
 * AllocCopy and ConcatCopy, which expect the receiving string to hold no record yet. Formatting,
 * searching, trimming, splitting and quoting are built on these steps, and the static helpers also
 * work on plain C text.
 */
#include "stringex.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "arrayex.h"
#include "debugtrace.h"

namespace {

// Stands in for the text of a string that has no buffer, so c_str() never returns null.
const char kEmptyText[] = "";

// Formatting tries stack 4 KiB, then heap buffers doubling up to 8 MiB.
constexpr int kFormatStackSize = 4096;
constexpr int kFormatMaxSize = 8388608;

// Sizes of the string are 32-bit: a larger request is an allocation failure.
int CheckedSize(int64_t n) {
  // Callers must add up their sizes in 64 bits before calling; a sum done in int would already
  // have wrapped and would pass this test.
  if (n > INT_MAX) throw std::bad_alloc();
  return static_cast<int>(n);
}

// Folds by range and not by locale, so bytes of 0x80 and above, and with them multi-byte UTF-8
// characters, pass through unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Compares as unsigned bytes, so a byte of 0x80 or more sorts after ASCII even where char is
// signed. For example "B" against "a" gives 98 - 97 = 1. The loop ends at the first difference or
// at the common NUL.
int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(LowerAscii(*a));
    int cb = static_cast<unsigned char>(LowerAscii(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Plain scan that tries the needle at each position. The inner loop can't run past the end of hay,
// because the NUL there differs from every needle byte before n. An empty hay gives null even for
// an empty needle, so callers decide that case themselves.
const char* FindFolded(const char* hay, const char* needle) {
  size_t n = strlen(needle);
  for (const char* p = hay; *p != '\0'; ++p) {
    size_t i = 0;
    while (i < n && LowerAscii(p[i]) == LowerAscii(needle[i])) ++i;
    if (i == n) return p;
  }
  return nullptr;
}

// An extra of '\0' means no additional character. Line breaks are not trimmed unless passed as
// extra.
bool IsTrimChar(char ch, char extra) { return ch == ' ' || ch == '\t' || (extra != '\0' && ch == extra); }

}  // namespace

// ---------------------------------------------------------------- the record

void CStringEx::CStringExData::Alloc(int n) {
  CDT_ASSERT(m_pszBuffer == nullptr);
  CDT_ASSERT(n > 0);
  Free();
  if (n <= 0) n = 1;  // the buffer must hold its NUL
  // The zero fill matters: the counted constructor, AllocCopy and ConcatCopy copy only the text
  // bytes and rely on the remaining bytes for the terminator.
  m_pszBuffer = new char[n]();
  m_nAllocSize = n;
}

// Resets both fields, so the record can be given a new buffer or freed again.
void CStringEx::CStringExData::Free() {
  delete[] m_pszBuffer;
  m_pszBuffer = nullptr;
  m_nAllocSize = 0;
}

// ------------------------------------------------- construction and release

CStringEx::CStringEx(const CStringEx& s) : m_pStrData(nullptr) {
  // Measures the source by its text and not by its buffer, so spare room in the source is not
  // carried over.
  if (s.m_pStrData != nullptr && s.m_pStrData->m_pszBuffer != nullptr) CopyFromString(s.m_pStrData);
}

CStringEx::CStringEx(const char* s) : m_pStrData(nullptr) {
  if (s != nullptr && s[0] != '\0') CopyFromString(s);
}

// Takes at most n bytes and stops early at a NUL, so s needs no terminator when it holds n bytes.
// Null, a count of zero or less and empty text all leave the string without a record.
CStringEx::CStringEx(const char* s, int n) : m_pStrData(nullptr) {
  if (s == nullptr || n <= 0) return;
  int len = SafeStrlen(s, n);
  if (len <= 0) return;
  // The extra byte is for the terminator, which the zero-filled buffer already contains.
  AllocBuffer(len, 1);
  memcpy(m_pStrData->m_pszBuffer, s, static_cast<size_t>(len));
}

CStringEx::~CStringEx() { Release(); }

const CStringEx& CStringEx::operator=(const CStringEx& s) {
  // The self test must come first: Release() below would otherwise delete the text about to be
  // copied.
  if (this == &s || (m_pStrData == nullptr && s.m_pStrData == nullptr)) return *this;
  Release();
  if (s.m_pStrData != nullptr && s.m_pStrData->m_pszBuffer != nullptr) CopyFromString(s.m_pStrData);
  return *this;
}

const CStringEx& CStringEx::operator=(const char* s) {
  if (s == nullptr || s[0] == '\0') {
    Release();
    return *this;
  }
  // s may lie in our own buffer: copy it before the old record goes.
  CStringExData* old = m_pStrData;
  // CopyFromString expects a string without a record, so the old one is only set aside here and
  // deleted after the copy.
  m_pStrData = nullptr;
  CopyFromString(s);
  Release(old);
  return *this;
}

// Assigning '\0' empties the string, since the one-character text is then itself empty.
const CStringEx& CStringEx::operator=(char c) {
  const char text[2] = {c, '\0'};
  return operator=(text);
}

void CStringEx::Empty() { Release(); }

void CStringEx::Release() {
  Release(m_pStrData);
  m_pStrData = nullptr;
}

// There is no count of users: one string owns one record, and two strings pointing to the same
// record would delete it twice. A null record is accepted.
void CStringEx::Release(CStringExData* pData) { delete pData; }

// -------------------------------------------------------------------- access

const char* CStringEx::c_str() const { return IsEmpty() ? kEmptyText : m_pStrData->m_pszBuffer; }

// Costs a scan of the whole text on each call, so loops should take the length once.
int CStringEx::GetLength() const {
  if (m_pStrData == nullptr || m_pStrData->m_pszBuffer == nullptr) return 0;
  return static_cast<int>(strlen(m_pStrData->m_pszBuffer));
}

int CStringEx::IsEmpty() const {
  return m_pStrData == nullptr || m_pStrData->m_pszBuffer == nullptr ||
         m_pStrData->m_pszBuffer[0] == '\0';
}

char CStringEx::operator[](int i) const {
  int nc = GetLength();
  if (i < 0 || i >= nc) {
    CDT_TRACE(3)("sz=[%s],nc=%d,nIndex=%d", c_str(), nc, i);
    CDT_ASSERT(i >= 0 && i < nc);
    return 0;
  }
  return m_pStrData->m_pszBuffer[i];
}

// Index 0 to length - 1 is valid; the terminator's own index counts as out of range.
char CStringEx::GetAt(int i) const {
  int nc = GetLength();
  if (i < 0 || i >= nc) {
    CDT_ASSERT(i >= 0 && i < nc);
    return 0;
  }
  return m_pStrData->m_pszBuffer[i];
}

// An index outside the text is ignored. Writing '\0' shortens the string to i characters, while
// the buffer keeps its size.
void CStringEx::SetAt(int i, char c) {
  if (i < 0 || i >= GetLength()) return;
  CopyBeforeWrite();
  m_pStrData->m_pszBuffer[i] = c;
}

// Gives a writable buffer with room for n characters plus the NUL and keeps the present text. The
// caller must leave a NUL within that room, as the length is later read from the text. The pointer
// is valid only until an operation replaces the record.
char* CStringEx::GetBuffer(int n) {
  CDT_ASSERT(n >= 0);
  if (n < 0) n = 0;
  int need = CheckedSize(static_cast<int64_t>(n) + 1);
  if (m_pStrData == nullptr || m_pStrData->m_nAllocSize < need) {
    // The old text fits: a record always holds at least length + 1 bytes.
    CStringExData* fresh = new CStringExData;
    fresh->Alloc(need);
    if (m_pStrData != nullptr && m_pStrData->m_pszBuffer != nullptr)
      strcpy(fresh->m_pszBuffer, m_pStrData->m_pszBuffer);
    Release();
    m_pStrData = fresh;
  }
  return m_pStrData->m_pszBuffer;
}

// The number of characters the present buffer can hold, one byte being kept for the NUL; this can
// exceed the length of the text.
int CStringEx::GetSafeSize() const {
  if (m_pStrData == nullptr || m_pStrData->m_pszBuffer == nullptr || m_pStrData->m_nAllocSize <= 0)
    return 0;
  return m_pStrData->m_nAllocSize - 1;
}

// ------------------------------------------------------ protected helpers

int CStringEx::GetGrowBy() const { return GrowByFor(GetLength()); }

// Spare room for later appends: half the length, at least 16, with steps for long text. Length 10
// gives 16, 100 gives 50, 3000 (half is 1500) gives 1024 and 10000 (half is 5000) gives 4096.
int CStringEx::GrowByFor(int length) {
  int h = length / 2;
  if (h > 4096) return 4096;
  if (h > 1024) return 1024;
  if (h >= 16) return h;
  return 16;
}

// Reserves nLen + nExtra bytes and adds nothing for the terminator: the caller must count it in
// one of the two. With nLen of zero or less the string stays without a record.
void CStringEx::AllocBuffer(int nLen, int nExtra) {
  CDT_ASSERT(m_pStrData == nullptr);
  CDT_ASSERT(nExtra >= 0);
  if (nExtra < 0) nExtra = 0;
  if (nLen <= 0) return;
  CStringExData* fresh = new CStringExData;
  fresh->Alloc(CheckedSize(static_cast<int64_t>(nLen) + nExtra));
  Release();  // only after a broken contract; avoids a leak
  m_pStrData = fresh;
}

// Copies nCopyLen characters of this string, from nCopyIndex on, into dest. The range is not
// checked here, so callers clamp it first. When there is nothing to copy or reserve it returns
// before touching this string's record, which may be null.
void CStringEx::AllocCopy(CStringEx& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const {
  if (nCopyLen + nExtraLen == 0) {
    CDT_ASSERT(dest.IsEmpty());
    return;
  }
  CStringExData* fresh = new CStringExData;
  fresh->Alloc(CheckedSize(static_cast<int64_t>(nCopyLen) + nExtraLen + 1));
  if (nCopyLen > 0) memcpy(fresh->m_pszBuffer, m_pStrData->m_pszBuffer + nCopyIndex, static_cast<size_t>(nCopyLen));
  dest.Release();
  dest.m_pStrData = fresh;
}

// Joins two counted pieces into a new record. The counts rule, so neither piece needs a
// terminator.
void CStringEx::ConcatCopy(int nLen1, const char* p1, int nLen2, const char* p2, int nExtra) {
  CDT_ASSERT(m_pStrData == nullptr);
  // The string holds no record at this point, so its length is 0 and g comes to 16; growth in step
  // with the old length has to arrive through nExtra.
  int g = GetGrowBy();
  CStringExData* fresh = new CStringExData;
  fresh->Alloc(CheckedSize(static_cast<int64_t>(nLen1) + nLen2 + g + 1 + nExtra));
  if (p1 != nullptr && nLen1 > 0) memcpy(fresh->m_pszBuffer, p1, static_cast<size_t>(nLen1));
  if (p2 != nullptr && nLen2 > 0) memcpy(fresh->m_pszBuffer + nLen1, p2, static_cast<size_t>(nLen2));
  Release();  // p1 or p2 may have pointed into it
  m_pStrData = fresh;
}

void CStringEx::ConcatInPlace(int nLen, const char* p, int nExtra) {
  if (nLen <= 0 || p == nullptr) return;
  AppendAt(GetLength(), nLen, p, nExtra);
}

// The length is not stored; appends scan it once and pass it along.
void CStringEx::AppendAt(int len, int nLen, const char* p, int nExtra) {
  // The terminator is part of the need: text that fits without it still moves to a new buffer.
  int need = CheckedSize(static_cast<int64_t>(len) + nLen + 1);
  if (m_pStrData != nullptr && m_pStrData->m_nAllocSize >= need) {
    CopyBeforeWrite();
    // p may point into this same buffer, as when a string is appended to itself. Its first byte
    // then overwrites the old NUL, so nLen must have been measured beforehand.
    memmove(m_pStrData->m_pszBuffer + len, p, static_cast<size_t>(nLen));
    // Written explicitly, because bytes past the old end may be left over from longer text.
    m_pStrData->m_pszBuffer[len + nLen] = '\0';
    return;
  }
  CStringExData* old = m_pStrData;
  m_pStrData = nullptr;
  if (old != nullptr) {
    // Appending 10 characters with += to 100 in a full buffer passes nExtra 50 and allocates 100 +
    // 10 + 16 + 1 + 50 = 177 bytes, so the next 66 characters go in without a new allocation.
    ConcatCopy(len, old->m_pszBuffer, nLen, p, nExtra);
    Release(old);  // p may point into it: deleted only after the copy
  } else {
    // The first append: "hello" through += needs 6 bytes and gets 16 extra, 22 in all.
    AllocBuffer(need, nExtra);
    memcpy(m_pStrData->m_pszBuffer, p, static_cast<size_t>(nLen));
  }
}

void CStringEx::CopyFromString(const CStringExData* pData) {
  if (pData == nullptr || pData->m_pszBuffer == nullptr) return;
  CopyFromString(pData->m_pszBuffer);
}

void CStringEx::CopyFromString(const char* s) {
  CDT_ASSERT(s != nullptr);
  CDT_ASSERT(m_pStrData == nullptr);
  if (s == nullptr) return;
  size_t len = strlen(s);
  CStringExData* fresh = new CStringExData;
  fresh->Alloc(CheckedSize(static_cast<int64_t>(len) + 1));
  // The count includes the NUL of s.
  memcpy(fresh->m_pszBuffer, s, len + 1);
  Release();
  m_pStrData = fresh;
}

// ---------------------------------------------------------------- appending

const CStringEx& CStringEx::operator+=(const CStringEx& s) { return operator+=(s.c_str()); }

const CStringEx& CStringEx::operator+=(const char* s) {
  if (s == nullptr || s[0] == '\0') return *this;
  // One scan serves both the write position and the growth size.
  int len = GetLength();
  AppendAt(len, static_cast<int>(strlen(s)), s, GrowByFor(len));
  return *this;
}

const CStringEx& CStringEx::operator+=(char c) {
  const char text[2] = {c, '\0'};
  return operator+=(text);
}

CStringEx operator+(const CStringEx& a, const CStringEx& b) {
  CStringEx joined;
  joined.ConcatCopy(a.GetLength(), a.c_str(), b.GetLength(), b.c_str(), 0);
  // The joined record carries 16 spare bytes; copying it keeps just the text and its NUL.
  CStringEx result(joined);  // exact size
  return result;
}

CStringEx operator+(const CStringEx& a, char c) {
  const char text[2] = {c, '\0'};
  CStringEx joined;
  // A '\0' is counted as no character, so the result equals a.
  joined.ConcatCopy(a.GetLength(), a.c_str(), c != '\0' ? 1 : 0, text, 0);
  CStringEx result(joined);
  return result;
}

CStringEx operator+(char c, const CStringEx& a) {
  const char text[2] = {c, '\0'};
  CStringEx joined;
  joined.ConcatCopy(c != '\0' ? 1 : 0, text, a.GetLength(), a.c_str(), 0);
  CStringEx result(joined);
  return result;
}

void CStringEx::FormatV(bool append, const char* fmt, va_list args) {
  // A null or empty format changes nothing, in either mode: Format("") does not empty the string.
  if (SafeStrlen(fmt, -1) == 0) return;
  char stack[kFormatStackSize];
  std::unique_ptr<char[]> heap;
  char* buf = stack;
  int size = kFormatStackSize;
  bool done = false;
  for (;;) {
    // Each try needs its own copy: a va_list is spent by one use.
    va_list args_try;
    va_copy(args_try, args);
    // One byte less than the buffer is offered, so at most size - 2 characters plus the NUL are
    // written. That is why the tests below use size - 2.
    int n = vsnprintf(buf, static_cast<size_t>(size - 1), fmt, args_try);
    va_end(args_try);
    if (n < 0) break;  // an encoding error does not go away with a larger buffer
    if (n <= size - 2) {
      done = true;
      break;
    }
    // The length is known now: go straight to the first size that holds it.
    while (size <= kFormatMaxSize / 2 && n > size - 2) size *= 2;
    if (n > size - 2) break;  // over 8,388,606 bytes
    // The text is printed again from the start, so the earlier buffer can go. With 10000
    // characters the size moves from 4096 over 8192 to 16384, and the second try fits because
    // 10000 <= 16382.
    heap.reset(new char[static_cast<size_t>(size)]);
    buf = heap.get();
  }
  // The string is first touched here, after printing has ended, so the arguments may point into
  // its own text. A failed append keeps the old text; a failed Format leaves the string empty.
  if (append) {
    if (done) operator+=(buf);
  } else if (done) {
    operator=(buf);
  } else {
    Release();
  }
}

void CStringEx::AppendFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(true, fmt, args);
  va_end(args);
}

void CStringEx::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(false, fmt, args);
  va_end(args);
}

// ---------------------------------------------------------------- comparing

int CStringEx::Compare(const char* s) const {
  if (s == nullptr) {
    CDT_TRACE(3)("CStringEx::Compare,psz=%s,lpsz=%s", c_str(), "(null)");
    return -1;
  }
  return strcmp(c_str(), s);
}

int CStringEx::CompareNoCase(const char* s) const {
  if (s == nullptr) {
    CDT_TRACE(3)("CStringEx::CompareNoCase,psz=%s,lpsz=%s", c_str(), "(null)");
    return -1;
  }
  return CompareFolded(c_str(), s);
}

bool operator==(const CStringEx& a, const CStringEx& b) { return a.Compare(b.c_str()) == 0; }
bool operator==(const CStringEx& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const CStringEx& b) { return b.Compare(a) == 0; }
bool operator!=(const CStringEx& a, const CStringEx& b) { return a.Compare(b.c_str()) != 0; }
bool operator!=(const CStringEx& a, const char* b) { return a.Compare(b) != 0; }
bool operator!=(const char* a, const CStringEx& b) { return b.Compare(a) != 0; }

// ---------------------------------------------------------------- searching

int CStringEx::Find(char c, int nStart) const {
  CDT_ASSERT(nStart >= 0);
  int len = GetLength();
  // Rules out the empty string too, which may have no record to read. A search for '\0' finds
  // nothing, and a start equal to the length is already past the end.
  if (nStart < 0 || nStart >= len || c == '\0') return -1;
  const char* buf = m_pStrData->m_pszBuffer;
  const char* hit = static_cast<const char*>(memchr(buf + nStart, c, static_cast<size_t>(len - nStart)));
  return hit != nullptr ? static_cast<int>(hit - buf) : -1;
}

int CStringEx::Find(const char* s, int nStart) const {
  CDT_ASSERT(nStart >= 0);
  int len = GetLength();
  if (s == nullptr || s[0] == '\0' || nStart < 0 || nStart >= len) return -1;
  const char* buf = m_pStrData->m_pszBuffer;
  const char* hit = strstr(buf + nStart, s);
  // The index counts from the beginning of the string, not from nStart.
  return hit != nullptr ? static_cast<int>(hit - buf) : -1;
}

// Searches backwards from nStart, that position included. -1, or a start beyond the end, means the
// last character; anything below -1 finds nothing.
int CStringEx::ReverseFind(char c, int nStart) const {
  int len = GetLength();
  if (len == 0 || nStart < -1) return -1;
  int last = len - 1;
  int i = (nStart == -1 || nStart > last) ? last : nStart;
  const char* buf = m_pStrData->m_pszBuffer;
  for (; i >= 0; --i)
    if (buf[i] == c) return i;
  return -1;
}

// --------------------------------------------------------------- substrings

CStringEx CStringEx::Mid(int nFirst, int nCount) const {
  int len = GetLength();
  if (nFirst < 0) nFirst = 0;
  if (nCount < 0) nCount = 0;
  // Added in 64 bits because nCount may be INT_MAX. In "abcdef", Mid(4, 10) gives 14 > 6, so
  // nCount becomes 2 and the result is "ef".
  if (static_cast<int64_t>(nFirst) + nCount > len) nCount = len - nFirst;
  // Must follow the line above, which makes nCount negative for a start past the end: 6 - 9 = -3
  // for Mid(9, 10) on "abcdef".
  if (nFirst > len) nCount = 0;
  if (nFirst == 0 && nFirst + nCount == len) return *this;
  CStringEx result;
  AllocCopy(result, nCount, nFirst, 0);
  return result;
}

CStringEx CStringEx::Mid(int nFirst) const {
  // Passes the number of characters from nFirst to the end and leaves the clamping to the other
  // Mid. A negative nFirst yields the whole text: length 5 and -3 pass 8, which is cut back to 5.
  return Mid(nFirst, static_cast<int>(static_cast<int64_t>(GetLength()) - nFirst > INT_MAX
                                          ? INT_MAX
                                          : GetLength() - static_cast<int64_t>(nFirst)));
}

CStringEx CStringEx::Left(int n) const {
  if (n < 0) n = 0;
  // Also covers the empty string, so AllocCopy below always has a record to read.
  if (n >= GetLength()) return *this;
  CStringEx result;
  AllocCopy(result, n, 0, 0);
  return result;
}

CStringEx CStringEx::Right(int n) const {
  if (n < 0) n = 0;
  int len = GetLength();
  if (n >= len) return *this;
  CStringEx result;
  AllocCopy(result, n, len - n, 0);
  return result;
}

// ------------------------------------------------------------------ editing

void CStringEx::MakeLower() {
  if (IsEmpty()) return;
  CopyBeforeWrite();
  for (char* p = m_pStrData->m_pszBuffer; *p != '\0'; ++p) *p = LowerAscii(*p);
}

void CStringEx::MakeUpper() {
  if (IsEmpty()) return;
  CopyBeforeWrite();
  for (char* p = m_pStrData->m_pszBuffer; *p != '\0'; ++p) *p = UpperAscii(*p);
}

void CStringEx::TrimLeft() { TrimLeft('\0'); }
void CStringEx::TrimRight() { TrimRight('\0'); }

void CStringEx::Trim() {
  // The right end goes first, so that TrimLeft moves fewer bytes.
  TrimRight();
  TrimLeft();
}

void CStringEx::TrimLeft(char c) {
  if (IsEmpty()) return;
  CopyBeforeWrite();
  char* buf = m_pStrData->m_pszBuffer;
  char* p = buf;
  while (*p != '\0' && IsTrimChar(*p, c)) ++p;
  // The moved length includes the NUL; the regions overlap, hence memmove.
  if (p != buf) memmove(buf, p, strlen(p) + 1);
}

// Works in one forward pass: run is set at the first trimmable character and cleared by any other,
// so at the end it marks the tail to cut. For text made only of such characters it still points to
// the start, and the string becomes empty.
void CStringEx::TrimRight(char c) {
  if (IsEmpty()) return;
  CopyBeforeWrite();
  char* run = nullptr;  // start of the current run of trimmed characters
  char* p = m_pStrData->m_pszBuffer;
  for (; *p != '\0'; ++p) {
    if (IsTrimChar(*p, c)) {
      if (run == nullptr) run = p;
    } else {
      run = nullptr;
    }
  }
  if (run != nullptr) *run = '\0';
}

void CStringEx::Trim(char c) {
  TrimRight(c);
  TrimLeft(c);
}

int CStringEx::Replace(char cOld, char cNew) {
  if (cOld == cNew || IsEmpty()) return 0;
  CopyBeforeWrite();
  int count = 0;
  char* buf = m_pStrData->m_pszBuffer;
  // Taken once before the loop, since cNew may be '\0'. "a,b,c" with ',' replaced by '\0' then
  // still counts 2, though the text now ends after "a".
  int len = GetLength();
  for (int i = 0; i < len; ++i) {
    if (buf[i] == cOld) {
      buf[i] = cNew;
      ++count;
    }
  }
  return count;
}

// Counts the matches first to learn the final length, enlarges the buffer at most once, then edits
// in place from left to right. Matches do not overlap and case counts. Returns the number
// replaced; a null sNew deletes the matches.
int CStringEx::Replace(const char* sOld, const char* sNew) {
  if (IsEmpty() || sOld == nullptr || sOld[0] == '\0') return 0;
  if (sNew == nullptr) sNew = kEmptyText;
  // Either text may lie in our own buffer, which the edit rewrites.
  std::string old_text(sOld);
  std::string new_text(sNew);
  const size_t n_old = old_text.size();
  const size_t n_new = new_text.size();

  int count = 0;
  for (const char* p = m_pStrData->m_pszBuffer; (p = strstr(p, old_text.c_str())) != nullptr; p += n_old)
    ++count;
  if (count == 0) return 0;

  const int64_t old_len = GetLength();
  // For "a<b<c" with "<" turned into "&lt;" this is 5 + (4 - 1) * 2 = 11 characters.
  const int new_len = CheckedSize(old_len + (static_cast<int64_t>(n_new) - static_cast<int64_t>(n_old)) * count);
  if (m_pStrData->m_nAllocSize < new_len + 1) {
    CStringExData* fresh = new CStringExData;
    fresh->Alloc(new_len + 1);
    memcpy(fresh->m_pszBuffer, m_pStrData->m_pszBuffer, static_cast<size_t>(old_len) + 1);
    Release();
    m_pStrData = fresh;
  }
  CopyBeforeWrite();
  char* p = m_pStrData->m_pszBuffer;
  while ((p = strstr(p, old_text.c_str())) != nullptr) {
    size_t rest = strlen(p + n_old);
    // The tail moves together with its NUL before the new text is written; the other order would
    // overwrite tail bytes when the text grows.
    memmove(p + n_new, p + n_old, rest + 1);
    memcpy(p, new_text.data(), n_new);
    p += n_new;  // inserted text is not searched again
  }
  CDT_ASSERT(m_pStrData->m_pszBuffer[new_len] == '\0');
  return count;
}

// ------------------------------------------------------------ text utilities

int CStringEx::ExtractSubString(const char* text, char sep, CArrayEx& out) {
  CDT_ASSERT(out.GetCount() == 0);
  if (text == nullptr || text[0] == '\0') return 0;
  const char* piece = text;
  for (const char* p = text;; ++p) {
    // The terminator closes the last piece just as a separator does, so text without a trailing
    // separator loses nothing.
    if (*p == sep || *p == '\0') {
      int n = static_cast<int>(p - piece);
      if (n > 0) out.Add(new CStringEx(piece, n));
      if (*p == '\0') break;
      piece = p + 1;
    }
  }
  return out.GetCount();
}

// Deletes each element as a CStringEx, so the array may hold only pointers to strings made with
// new.
void CStringEx::EmptyStringArray(CArrayEx& arr) {
  for (int i = 0; i < arr.GetCount(); ++i) delete static_cast<CStringEx*>(arr.GetAt(i));
  arr.RemoveAll();
}

// Copies the next line without its line break and moves cursor behind it. Returns 1 for a line,
// blank ones included, and 0 at the end, so loops must test the result and not dst.
int CStringEx::GetLine(const char*& cursor, char* dst, int dstSize) {
  CDT_ASSERT(dstSize >= 1024);
  if (dst == nullptr || dstSize < 1) return 0;  // no room even for the NUL
  memset(dst, 0, static_cast<size_t>(dstSize));
  if (cursor == nullptr || *cursor == '\0') return 0;
  const char* line = cursor;
  const char* lf = strchr(line, '\n');
  size_t len;
  if (lf != nullptr) {
    len = static_cast<size_t>(lf - line);
    cursor = lf + 1;
  } else {
    len = strlen(line);
    // A last line without '\n' leaves cursor null, which the next call answers with 0.
    cursor = nullptr;
  }
  size_t room = static_cast<size_t>(dstSize) - 1;
  // With dstSize 1024 a line of 2000 bytes keeps its first 1023, and the last zeroed byte of dst
  // stays as terminator.
  if (len > room) len = room;  // the rest of an overlong line is skipped
  memcpy(dst, line, len);
  if (len > 0 && dst[len - 1] == '\r') dst[len - 1] = '\0';
  return 1;
}

// Returns the text from nPos up to the next line break, or from the start of that line when
// kLineFromLineStart is set. In "ab\r\ncd", position 5 gives "d" without the flag and "cd" with
// it.
CStringEx CStringEx::ExtractLine(int nPos, unsigned long flags) const {
  int len = GetLength();
  if (nPos < 0 || nPos >= len) {
    CDT_ASSERT(nPos >= 0 && nPos < len);
    return CStringEx();
  }
  const char* buf = m_pStrData->m_pszBuffer;
  auto is_break = [](char ch) { return ch == '\r' || ch == '\n'; };
  int start = nPos;
  if ((flags & kLineFromLineStart) != 0) {
    if (is_break(buf[nPos])) {
      // A position on a break character selects what follows it. This may equal len, which the
      // code below turns into an empty string.
      start = nPos + 1;
    } else {
      start = 0;
      for (int i = nPos - 1; i >= 0; --i) {
        if (is_break(buf[i])) {
          start = i + 1;
          break;
        }
      }
    }
  }
  int end = start;
  while (end < len && !is_break(buf[end])) ++end;
  CStringEx line(buf + start, end - start);
  if ((flags & kLineTrim) != 0) line.Trim();
  return line;
}

CStringEx CStringEx::GetStringJS(const char* text) {
  if (text == nullptr) text = kEmptyText;
  std::string out;
  out.reserve(strlen(text) + 4);
  out += '"';
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\'' || *p == '"') out += '\\';
    out += *p;
  }
  out += '"';
  return CStringEx(out.c_str());
}

CStringEx CStringEx::GetStringXML(const char* text) {
  // A null text becomes an empty string here, and every Replace then returns at once.
  CStringEx out(text);
  out.Replace("&", "&amp;");  // first, so that no entity is quoted twice
  out.Replace("<", "&lt;");
  out.Replace(">", "&gt;");
  out.Replace("\"", "&quot;");
  out.Replace("'", "&apos;");
  return out;
}

CStringEx CStringEx::GetStringXML(const CStringEx& text) { return GetStringXML(text.c_str()); }

int CStringEx::IsHexChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A max of -1 means the text is terminated; otherwise at most max bytes are read and no terminator
// is needed. Other negative values give 0.
int CStringEx::SafeStrlen(const char* text, int max) {
  if (text == nullptr) return 0;
  if (max == -1) return static_cast<int>(strlen(text));
  CDT_ASSERT(max >= 0);
  if (max < 0) return 0;
  return static_cast<int>(strnlen(text, static_cast<size_t>(max)));
}

char* CStringEx::last_char_is(const char* text, int c) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  size_t len = strlen(text);
  // The returned pointer aims into the caller's text; the cast drops const, so writing through it
  // is allowed only if that text is writable.
  return text[len - 1] == static_cast<char>(c) ? const_cast<char*>(text + len - 1) : nullptr;
}

const char* CStringEx::strcasestr(const char* hay, const char* needle) {
  CDT_ASSERT(hay != nullptr && needle != nullptr);
  // An empty hay gives null even when the needle is empty too; stristr returns hay in that case.
  if (hay == nullptr || needle == nullptr || hay[0] == '\0') return nullptr;
  if (needle[0] == '\0') return hay;
  return FindFolded(hay, needle);
}

const char* CStringEx::stristr(const char* hay, const char* needle) {
  // UTF-8 is the code page: ASCII letters are the only ones to fold.
  if (hay == nullptr || needle == nullptr) return nullptr;
  if (needle[0] == '\0') return hay;
  return FindFolded(hay, needle);
}

// Null sorts before any text and equals only null, unlike CompareNoCase, which answers -1 for a
// null argument.
int CStringEx::stricmp(const char* a, const char* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return CompareFolded(a, b);
}

void CStringEx::strlwr(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) *text = LowerAscii(*text);
}

void CStringEx::strupr(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) *text = UpperAscii(*text);
}

void CStringEx::Replace(char* text, char cOld, char cNew) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text)
    if (*text == cOld) *text = cNew;
}

int CStringEx::Test() {
  CArrayEx pieces;
  // Declared after pieces, so it is destroyed first and deletes the strings while the array still
  // exists.
  CAutoFree guard(&pieces);
  int count = ExtractSubString("/0000/11111/2/3/", '/', pieces);
  for (int i = 0; i < count; ++i)
    CDT_TRACE(5)("[%d]=[%s]", i, static_cast<CStringEx*>(pieces.GetAt(i))->c_str());

  CStringEx hello("hello");
  CStringEx copy(hello);
  CStringEx assigned;
  assigned = copy;
  CStringEx joined = hello + " " + assigned;
  joined += hello;
  CDT_TRACE(5)("%s,%s,%s", copy.c_str(), assigned.c_str(), joined.c_str());

  CStringEx numbers;
  // Each number prints as three digits and a dot, so the traced length is 4000.
  for (int i = 0; i < 1000; ++i) numbers.AppendFormat("%03d.", i);
  CDT_TRACE(5)("len=%d", numbers.GetLength());
  return 0;
}

// The block must come from malloc, as it is returned with free, which accepts null. The strings in
// the array are deleted, but the array object itself stays with its owner.
CAutoFree::~CAutoFree() {
  free(m_pBlock);
  if (m_pArray != nullptr) CStringEx::EmptyStringArray(*m_pArray);
  m_pBlock = nullptr;
  m_pArray = nullptr;
}
