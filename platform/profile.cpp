/*
 * Keeps settings in a text file of [section] headers and key=value lines. A getter loads the lines
 * into a ProfileSnapshot under ProfileMutex, finds the key with LocateKey and converts the text. A
 * writer holds the same mutex from ReadDoc through the change to WriteDoc, so that two threads
 * cannot overwrite each other's edits. AppProfile supplies the application's own file, whose path
 * can be overridden under a separate mutex.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/compiler.h"
#include "platform/trace_sink.h"

namespace platform {
namespace {

// One mutex for every profile, whatever its path. It is not recursive, and the getters lock it
// too, so a writer must not call them while holding it. As a function-local static it is ready
// even for calls made during static initialisation.
std::mutex& ProfileMutex() {
  static std::mutex m;
  return m;
}

std::mutex g_pathMutex;
// Empty means no override.
std::string g_pathOverride;  // guarded by g_pathMutex

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // The first "]" ends the name and the rest of the line is ignored: "[Net] x" gives "Net".
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

bool SplitKey(std::string_view line, std::string_view* key, std::string_view* value) {
  // Splits at the first "=", so a value may hold more of them: "a = b=c" gives key "a" and value
  // "b=c". There is no comment syntax; ";a=1" simply has the key ";a".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return !key->empty();
}

// The file's lines without their endings. Each line remembers whether it
// ended in CR LF, so a write gives every untouched line back as it was; a UTF-8
// byte-order mark is kept aside so the first section stays visible.
struct Doc {
  bool bom = false;
  std::vector<std::string> lines;
  std::vector<bool> crlf;  // one per line

  // New lines follow the style of the file's first line (LF for a new file).
  bool DefaultCrlf() const { return !crlf.empty() && crlf.front(); }
  // lines and crlf must stay the same length, since WriteDoc reads both with one index; change
  // them only through Insert and Erase.
  void Insert(size_t at, std::string line) {
    bool style = DefaultCrlf();
    lines.insert(lines.begin() + static_cast<long>(at), std::move(line));
    crlf.insert(crlf.begin() + static_cast<long>(at), style);
  }
  // Removes the half-open range from..to, so to itself stays.
  void Erase(size_t from, size_t to) {
    lines.erase(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(to));
    crlf.erase(crlf.begin() + static_cast<long>(from), crlf.begin() + static_cast<long>(to));
  }
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Doc ReadDoc(const std::string& path) {
  Doc doc;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A missing file reads as an empty one: getters fall back to their defaults and the first write
  // creates it.
  if (!f) return doc;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  size_t pos = 0;
  if (std::string_view(text).substr(0, kBom.size()) == kBom) {
    doc.bom = true;
    pos = kBom.size();
  }
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a line end runs to the end of the text. "a=1\r\nb=2" gives "a=1" marked
    // CR LF and "b=2" marked LF, so WriteDoc ends the last line with LF.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    doc.lines.push_back(std::move(line));
    doc.crlf.push_back(cr);
    pos = nl + 1;
  }
  return doc;
}

// Indexes into Doc::lines, with -1 for not found. Any Insert or Erase before them makes them
// stale.
struct Location {
  long section = -1;   // line of the section header
  long sectionEnd = 0; // one past its last line
  long key = -1;       // line of the key
};

// Only the first section of that name counts. For the lines "[A]", "x=1", "", "[B]", looking up
// "a" gives section 0 and sectionEnd 3, the blank line included.
Location Locate(const std::vector<std::string>& lines, std::string_view section) {
  Location loc;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i]);
    if (!name) continue;
    if (loc.section >= 0) {  // the next header closes the first matching section
      loc.sectionEnd = static_cast<long>(i);
      return loc;
    }
    if (EqualNoCase(*name, section)) loc.section = static_cast<long>(i);
  }
  if (loc.section < 0) return loc;
  loc.sectionEnd = static_cast<long>(lines.size());
  return loc;
}

Location LocateKey(const std::vector<std::string>& lines, std::string_view section,
                   std::string_view key) {
  Location loc = Locate(lines, section);
  // With no section found the second test stops the loop before a line is touched. Of repeated
  // keys the first one wins.
  for (long i = loc.section + 1; loc.section >= 0 && i < loc.sectionEnd; ++i) {
    std::string_view k, v;
    if (SplitKey(lines[static_cast<size_t>(i)], &k, &v) && EqualNoCase(k, key)) {
      loc.key = i;
      break;
    }
  }
  return loc;
}

bool MakeParentFolders(const std::string& path) {
  // Starts at 1 so the root is not created, and leaves out the last component, which is the file:
  // "/a/b/c.ini" makes "/a" and "/a/b". Folders that exist keep their mode.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes to a temporary file beside the profile and renames it over the old
// one, so a crash leaves either the old or the new profile, never half of one.
bool WriteDoc(const std::string& path, const Doc& doc) {
  if (!MakeParentFolders(path)) return false;
  // In the same folder because rename cannot cross file systems. mkstemp fills in the X's and
  // creates the file with mode 0600, which the profile then has after the rename.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  std::string text;
  if (doc.bom) text += kBom;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    text += doc.lines[i];
    text += doc.crlf[i] ? "\r\n" : "\n";
  }
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    // write may take only part of the text, so the loop goes on from done; an interrupted call is
    // simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename makes it the profile. ok is tested last here
  // and on the next line, so the sync and the close run even after a failed write and the
  // descriptor is released.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool ValidName(std::string_view name, char forbidden) {
  // Reading trims names, so one with blanks at its ends could never be found again; an empty one
  // is refused too.
  if (Trim(name).empty() || Trim(name).size() != name.size()) return false;
  // A line break would split the line, and the forbidden character ("]" for sections, "=" for
  // keys) would end the name early on the next read.
  for (char c : name)
    if (c == '\n' || c == '\r' || c == forbidden || c == '\0') return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of section/key in the lines, its one pair of quotes removed.
bool ValueIn(const std::vector<std::string>& lines, std::string_view section, std::string_view key,
             std::string* value) {
  Location loc = LocateKey(lines, section, key);
  if (loc.key < 0) return false;
  std::string_view k, v;
  // Cannot fail: LocateKey has already split this same line.
  SplitKey(lines[static_cast<size_t>(loc.key)], &k, &v);
  // Only a matching pair goes, and only once: "'a'" gives "a", while a lone quote stays because it
  // is shorter than two characters.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  // value may be null when the caller only asks whether the key exists.
  if (value) value->assign(v);
  return true;
}

void TraceBadNumber(const char* fmt, ...) VYR_PRINTF(1, 2);
void TraceBadNumber(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  TraceV(__FILE__, __LINE__, 3, false, fmt, args);
  va_end(args);
}

// Hex pairs of which the last is a check byte, the sum of the others modulo 256: "010203" gives
// the bytes 1 and 2, since 1 + 2 = 3. "00" is valid and gives no bytes. On failure out is left
// alone.
bool BinaryOf(const std::string& value, std::vector<uint8_t>* out) {
  if (value.size() < 2 || value.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes;
  unsigned sum = 0;
  for (size_t i = 0; i < value.size(); i += 2) {
    int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  uint8_t check = bytes.back();
  bytes.pop_back();
  for (uint8_t b : bytes) sum += b;
  if (static_cast<uint8_t>(sum) != check) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {}

// Each getter reads the file afresh.
bool Profile::GetString(std::string_view section, std::string_view key, std::string* value) const {
  return ProfileSnapshot(path_).GetString(section, key, value);
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view def) const {
  return ProfileSnapshot(path_).GetString(section, key, def);
}

int Profile::GetInt(std::string_view section, std::string_view key, int def) const {
  return ProfileSnapshot(path_).GetInt(section, key, def);
}

int Profile::GetInt(std::string_view section, std::string_view key, int def, int min, int max) const {
  return ProfileSnapshot(path_).GetInt(section, key, def, min, max);
}

bool Profile::GetBinary(std::string_view section, std::string_view key,
                        std::vector<uint8_t>* out) const {
  return ProfileSnapshot(path_).GetBinary(section, key, out);
}

// Copies the lines once, so several values read from one snapshot belong together; later writes do
// not show in it. After this the getters need no lock.
ProfileSnapshot::ProfileSnapshot(const std::string& path) {
  std::lock_guard<std::mutex> lock(ProfileMutex());
  lines_ = ReadDoc(path).lines;
}

bool ProfileSnapshot::GetString(std::string_view section, std::string_view key, std::string* value) const {
  return ValueIn(lines_, section, key, value);
}

std::string ProfileSnapshot::GetString(std::string_view section, std::string_view key,
                                       std::string_view def) const {
  std::string value;
  // The default stands in for a missing key only; "key=" with nothing after it gives an empty
  // string.
  if (!GetString(section, key, &value)) return std::string(def);
  return value;
}

int ProfileSnapshot::GetInt(std::string_view section, std::string_view key, int def) const {
  return GetInt(section, key, def, INT_MIN, INT_MAX);
}

// A value outside the range is replaced by def, not clamped: 12 with a range of 1 to 10 and def 5
// gives 5. def itself is not checked against the range.
int ProfileSnapshot::GetInt(std::string_view section, std::string_view key, int def, int min, int max) const {
  std::string value;
  if (!GetString(section, key, &value)) return def;
  // The views need not end in a zero, which %s requires, hence the copies.
  const std::string s(section), k(key);
  int n = 0;
  if (!ParseWholeNumber(value, &n)) {
    TraceBadNumber("[%s]%s=%s is not a whole number, %d used", s.c_str(), k.c_str(), value.c_str(), def);
    return def;
  }
  if (n < min || n > max) {
    TraceBadNumber("[%s]%s=%d is out of range %d..%d, %d used", s.c_str(), k.c_str(), n, min, max, def);
    return def;
  }
  return n;
}

// The whole text must be digits after an optional sign, so "", "+" and "12 " are refused, and out
// keeps its value on failure.
bool ParseWholeNumber(std::string_view text, int* out) {
  size_t i = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  if (i == text.size()) return false;
  long long n = 0;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
    n = n * 10 + (text[j] - '0');
    // Stops long inputs before the long long can overflow. One past INT_MAX is let through so that
    // "-2147483648" can become INT_MIN; without the minus sign the same digits fail the range test
    // below.
    if (n > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (text[0] == '-') n = -n;
  if (n < INT_MIN || n > INT_MAX) return false;
  *out = static_cast<int>(n);
  return true;
}

bool ProfileSnapshot::GetBinary(std::string_view section, std::string_view key,
                                std::vector<uint8_t>* out) const {
  // Cleared first, so a missing key or a failed check leaves it empty rather than with old
  // content.
  out->clear();
  std::string value;
  return GetString(section, key, &value) && BinaryOf(value, out);
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidName(section, ']') || !ValidName(key, '=')) return false;
  // A line break in the value would turn into extra lines on the next read. The length 3 is
  // spelled out so that the zero byte belongs to the set.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  std::lock_guard<std::mutex> lock(ProfileMutex());
  Doc doc = ReadDoc(path_);
  const std::vector<std::string>& lines = doc.lines;
  Location loc = LocateKey(lines, section, key);
  std::string line = std::string(key) + "=" + std::string(value);
  if (loc.key >= 0) {
    // The same line already there: the file is not written again (a layout
    // saved at every change rewrote and synced the whole file per value).
    if (doc.lines[static_cast<size_t>(loc.key)] == line) return true;
    // Replaces the whole line, so spaces around "=" go and the key takes the caller's spelling.
    doc.lines[static_cast<size_t>(loc.key)] = line;
  } else if (loc.section >= 0) {
    // After the section's last non-blank line, so blank separators stay below.
    long at = loc.sectionEnd;
    while (at > loc.section + 1 && Trim(lines[static_cast<size_t>(at - 1)]).empty()) --at;
    // With the header at 0, "x=1" at 1, a blank at 2 and the next header at 3, at moves from 3 to
    // 2 and the new key goes above the blank.
    doc.Insert(static_cast<size_t>(at), line);
  } else {
    // The size is read again for the second insert, which puts the key right below its new header.
    doc.Insert(doc.lines.size(), "[" + std::string(section) + "]");
    doc.Insert(doc.lines.size(), line);
  }
  return WriteDoc(path_, doc);
}

bool Profile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

// Writes the form BinaryOf reads: two hex digits a byte, then the low byte of their sum. The bytes
// 01 FF sum to 256 and give "01FF00"; no bytes at all give "00".
bool Profile::WriteBinary(std::string_view section, std::string_view key, const void* data,
                          size_t size) {
  if (!data && size > 0) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string hex;
  hex.reserve(size * 2 + 2);
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[p[i] >> 4];
    hex += kDigits[p[i] & 15];
    sum += p[i];
  }
  hex += kDigits[(sum >> 4) & 15];
  hex += kDigits[sum & 15];
  return WriteString(section, key, hex);
}

bool Profile::RemoveKey(std::string_view section, std::string_view key) {
  std::lock_guard<std::mutex> lock(ProfileMutex());
  Doc doc = ReadDoc(path_);
  Location loc = LocateKey(doc.lines, section, key);
  // Nothing to remove counts as success, and the file is neither rewritten nor created.
  if (loc.key < 0) return true;
  doc.Erase(static_cast<size_t>(loc.key), static_cast<size_t>(loc.key) + 1);
  return WriteDoc(path_, doc);
}

bool Profile::RemoveSection(std::string_view section) {
  std::lock_guard<std::mutex> lock(ProfileMutex());
  Doc doc = ReadDoc(path_);
  Location loc = Locate(doc.lines, section);
  if (loc.section < 0) return true;
  // Takes everything from the header up to the next one, blank lines included.
  doc.Erase(static_cast<size_t>(loc.section), static_cast<size_t>(loc.sectionEnd));
  return WriteDoc(path_, doc);
}

std::string OvraConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME. No folder is made here; WriteDoc
  // creates the missing ones on the first write.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : "/tmp") + "/.config";
  }
  return base + "/Ovra";
}

std::string AppProfilePath() {
  {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    if (!g_pathOverride.empty()) return g_pathOverride;
  }
  return OvraConfigFolder() + "/profile.ini";
}

// An empty path restores the default. Profile objects made earlier keep the path they were built
// with.
void SetAppProfilePath(std::string path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_pathOverride = std::move(path);
}

Profile AppProfile() { return Profile(AppProfilePath()); }

}  // namespace platform
