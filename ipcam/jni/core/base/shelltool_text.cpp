// CShellTool: text, hex and command-line helpers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugtrace.h"
#include "platform/gbk.h"
#include "shelltool.h"

namespace {

// Tells CommandLine2Arr which quote it is inside. The other kind is then plain text, so "it's" in
// double quotes keeps its apostrophe.
enum class Quote { kNone, kSingle, kDouble };

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Lays argv out as one malloc'd block: the pointers, then each text with its
// zero, then one more zero.
template <typename Char>
Char** BuildArgvBlock(const std::vector<std::basic_string<Char>>& args) {
  // With 8-byte pointers, the char arguments ab and c need 16 bytes of pointers, 3 + 2 bytes of
  // text with zeros and 1 spare zero: 22 bytes.
  size_t bytes = args.size() * sizeof(Char*) + sizeof(Char);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(Char);
  auto* block = static_cast<Char**>(std::calloc(1, bytes));
  if (!block) return nullptr;
  // The texts sit right behind the pointers, so one free() releases everything. calloc has already
  // written the zeros that end them, which is why the loop copies characters only and steps over
  // one more.
  auto* text = reinterpret_cast<Char*>(block + args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::copy(args[i].begin(), args[i].end(), text);
    text += args[i].size() + 1;
  }
  return block;
}

bool IsBlankW(wchar_t c) { return c == L' ' || c == L'\t'; }

// Backslashes count only before a quote: 2n give n and leave the quote to
// toggle quoting, 2n+1 give n and a literal quote.
void TakeBackslashes(const wchar_t*& p, std::wstring& arg) {
  // Three backslashes and a quote give one backslash and a literal quote; two and a quote give one
  // backslash, and p stays on the quote for the caller to handle.
  size_t n = 0;
  while (*p == L'\\') ++n, ++p;
  // No quote follows, so the backslashes are plain text and a path such as C:\dir comes through
  // unchanged.
  if (*p != L'"') {
    arg.append(n, L'\\');
    return;
  }
  arg.append(n / 2, L'\\');
  if (n % 2) {
    arg += L'"';
    ++p;
  }
}

// Needs a non-null text. The result holds at least the program name, which is empty when the text
// starts with a blank.
std::vector<std::wstring> SplitWindowsCommandLine(const wchar_t* p) {
  std::vector<std::wstring> args;
  // The program name: inside quotes, or up to the first blank; no escapes.
  std::wstring first;
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) first += *p;
    // Steps over the closing quote; without one, p already stands on the final zero and must not
    // move past it.
    if (*p) ++p;
  } else {
    for (; *p && !IsBlankW(*p); ++p) first += *p;
  }
  args.push_back(first);
  for (;;) {
    while (IsBlankW(*p)) ++p;
    if (!*p) break;
    std::wstring arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes. An argument written as two quotes is kept as
    // an empty string, whereas CommandLine2Arr drops it.
    while (*p && (quoted || !IsBlankW(*p))) {
      if (*p == L'\\') {
        TakeBackslashes(p, arg);
      } else if (*p == L'"') {
        // Two quotes in a row inside a quoted part stand for one literal quote and quoting goes
        // on: "a""b" gives a"b.
        if (quoted && p[1] == L'"') {
          arg += L'"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// A character that is no hex digit counts as 0, so the pair G7 becomes the byte 7 and the caller
// cannot tell it from 07.
int HexValue(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

// Scans once, with start at the first character of the current argument. For -f="a b" c the quote
// at index 3 moves -f= into prefix, the closing quote adds "-f=a b", the space after it adds
// nothing, and the last character adds "c".
void CShellTool::CommandLine2Arr(const char* commandLine, CArrayEx& out) {
  CDT_ASSERT(out.GetCount() == 0);
  if (!commandLine) return;
  const int len = static_cast<int>(std::strlen(commandLine));
  Quote state = Quote::kNone;
  int start = 0;
  std::string prefix;
  for (int i = 0; i < len; ++i) {
    const char c = commandLine[i];
    const bool last = i == len - 1;
    bool ends = false;
    int end = i;  // one past the argument's text
    if (state == Quote::kNone) {
      if (c == ' ') {
        ends = true;
      } else if (IsQuote(c) && !last) {
        prefix.assign(commandLine + start, static_cast<size_t>(i - start));
        start = i + 1;
        state = c == '"' ? Quote::kDouble : Quote::kSingle;
        continue;
      }
    } else if ((state == Quote::kSingle && c == '\'') || (state == Quote::kDouble && c == '"')) {
      ends = true;
    }
    if (last && !ends) {
      // The text ends the argument; a final quote of either kind is dropped.
      ends = true;
      end = IsQuote(c) ? i : len;
    }
    if (!ends) continue;
    // Nothing lies between start and end after a run of spaces, so repeated spaces add no empty
    // arguments.
    if (end > start) {
      std::string arg = prefix;
      arg.append(commandLine + start, static_cast<size_t>(end - start));
      out.Add(new CStringEx(arg.c_str()));
    }
    prefix.clear();
    // A closing quote ends the argument just as a space does, so text right behind it starts a new
    // one: "a"b gives a and b.
    start = i + 1;
    state = Quote::kNone;
  }
}

char** CShellTool::CommandLineToArgvW(const char* commandLine, int& count) {
  count = 0;
  if (!commandLine) return nullptr;
  CArrayEx arr;
  CommandLine2Arr(commandLine, arr);
  std::vector<std::string> args;
  for (int i = 0; i < arr.GetCount(); ++i) args.emplace_back(static_cast<CStringEx*>(arr.GetAt(i))->c_str());
  // The texts were copied into args above, so the heap strings can go before any return below.
  CStringEx::EmptyStringArray(arr);
  if (args.empty()) return nullptr;
  char** block = BuildArgvBlock(args);
  if (block) count = static_cast<int>(args.size());
  return block;
}

wchar_t** CShellTool::CommandLineToArgvW(const wchar_t* commandLine, int* count) {
  if (count) *count = 0;
  // Empty text has to be caught here, because the splitter would return one empty program name for
  // it.
  if (!commandLine || !*commandLine) return nullptr;
  std::vector<std::wstring> args = SplitWindowsCommandLine(commandLine);
  wchar_t** block = BuildArgvBlock(args);
  if (block && count) *count = static_cast<int>(args.size());
  return block;
}

CStringEx CShellTool::GetValueString(const char* text, const char* name, const char* def) {
  if (!text || !name) return CStringEx(def);
  char pattern[1024];
  std::snprintf(pattern, sizeof pattern, "%s=", name);
  const char* at = std::strstr(text, pattern);
  if (!at) return CStringEx(def);
  at += std::strlen(pattern);
  const char* end = std::strstr(at, "\r\n");
  // A value counts only when CR LF closes it: in "a=1\r\nb=2" the name b yields def. A closed but
  // empty value yields an empty string, not def.
  if (!end) return CStringEx(def);
  return CStringEx(at, static_cast<int>(end - at));
}

int CShellTool::GetValueInt(const char* text, const char* name, int def) {
  // The empty default makes a missing and an empty value look alike, so both give def; text that
  // does not start with a number gives 0 through atoi.
  CStringEx value = GetValueString(text, name, "");
  if (value.IsEmpty()) return def;
  return std::atoi(value.c_str());
}

int CShellTool::ByteToHexChar(const unsigned char* data, int n, char* out, int outSize) {
  if (!out || outSize <= 0) return 0;
  std::memset(out, 0, static_cast<size_t>(outSize));
  // The product is taken in 64 bits so that a large n cannot overflow. Four bytes need outSize 9:
  // eight digits and the zero left by memset.
  if (n < 0 || (n > 0 && !data) || 2LL * n >= outSize) {
    CDT_ASSERT(!"hex output too small");
    return 0;
  }
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return 1;
}

// Returns 1 for success, not a byte count: "1f2" into four bytes gives 1f 00 00 00, the odd 2
// being ignored.
int CShellTool::HexCharToByte(const char* hex, unsigned char* out, int outSize) {
  CDT_ASSERT(hex && out);
  if (!hex || !out) return 0;
  if (outSize <= 0) return 1;
  std::memset(out, 0, static_cast<size_t>(outSize));
  int written = 0;
  for (const char* p = hex; p[0] && p[1] && written < outSize; p += 2)
    out[written++] = static_cast<unsigned char>(HexValue(p[0]) * 16 + HexValue(p[1]));
  return 1;
}

int CShellTool::PrintHex(const unsigned char* data, int n, const char* title) {
  std::printf("%s\n", title ? title : "");
  for (int i = 0; data && i < n; ++i) std::printf("%02x ", data[i]);
  std::printf("\n");
  return 0;
}

int CShellTool::ExtractData(const unsigned char* first, int len1, const unsigned char* second, int len2,
                            int offset, unsigned char* out, int outSize) {
  // Counts that come out at 0 or below copy nothing: the caller gave an
  // offset past the data or a short buffer.
  if (!out || outSize <= 0 || offset < 0 || len1 < 0 || (len1 > 0 && !first)) return 0;
  // A null or empty second part counts as length 0. The sum is 64-bit because two large int
  // lengths could overflow.
  const int64_t second_len = (second && len2 > 0) ? len2 : 0;
  if (offset >= static_cast<int64_t>(len1) + second_len) return 0;
  if (offset < len1) {
    // The range starts in first and may run on into second: with len1 4, len2 6, offset 2 and
    // outSize 5, two bytes come from first and three from second.
    int n1 = std::min(outSize, len1 - offset);
    std::memcpy(out, first + offset, static_cast<size_t>(n1));
    int n2 = static_cast<int>(std::min<int64_t>(outSize - n1, second_len));
    if (n2 > 0) std::memcpy(out + n1, second, static_cast<size_t>(n2));
    return n1 + std::max(n2, 0);
  }
  // The range lies wholly in second: with len1 4, len2 6 and offset 7, at most three bytes remain,
  // starting at second + 3.
  int n = static_cast<int>(std::min<int64_t>(outSize, len1 + second_len - offset));
  std::memcpy(out, second + (offset - len1), static_cast<size_t>(n));
  return n;
}

bool CShellTool::Find(int value, const int* values, int count) {
  if (!values) return false;
  for (int i = 0; i < count; ++i)
    if (values[i] == value) return true;
  return false;
}

int CShellTool::UTF8ToGB(const char* src, char* out, int outSize) {
  CDT_ASSERT(src && out && outSize > 0);
  if (!out || outSize <= 0) return 0;
  // Clearing out first means that each later failure return leaves an empty string behind.
  std::memset(out, 0, static_cast<size_t>(outSize));
  if (!src) return 0;
  std::string gb;
  if (!platform::Utf8ToGbk(src, &gb)) return 0;
  const int64_t c = static_cast<int64_t>(gb.size()) + 1;  // with its zero
  if (c + 1 >= outSize - 1) {
    CDT_ASSERT(!"GB text does not fit");
    return 0;
  }
  std::memcpy(out, gb.c_str(), static_cast<size_t>(c));
  return static_cast<int>(c + 1);
}

GUID CShellTool::UuidFromStringA(const CStringEx& text) {
  GUID guid;
  platform::ParseGuid(text.c_str(), &guid);
  return guid;
}

CStringEx CShellTool::GuidToString(const GUID& /*guid*/) {
  CDT_ASSERT(!"GuidToString is not provided");
  return CStringEx();
}
