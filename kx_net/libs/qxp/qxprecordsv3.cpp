// The records' readers and writers of protocol 3.0: other keys and option
// texts, and lists of items as "key;…#" blocks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;

// The field changes only after a successful read, so a missing key keeps the old value; Zero below
// stores 0 instead.
void Keep(const CKxString& reply, const char* key, int32_t& field) {
  int v = field;
  if (QxpReadIntKeep(reply, key, T, v)) field = v;
}
void Zero(const CKxString& reply, const char* key, int32_t& field) {
  int v = 0;
  QxpReadIntZero(reply, key, T, v);
  field = v;
}

// The numbers i below n for which the reply holds "id=i;", ascending: the
// announced count alone could make billions of look-ups.
std::vector<int> BlockIds(const CKxString& reply, int n) {
  std::vector<int> ids;
  const std::string& t = reply.str();
  for (size_t at = t.find("id="); at != std::string::npos; at = t.find("id=", at + 1)) {
    if (!QxpNameStartsAt(t, at)) continue;  // "maskid=" holds no id
    size_t p = at + 3;
    size_t digits = 0;
    long long v = 0;
    // Ten digits at most keep v well inside long long. An eleventh digit is left at p, where the
    // test for ';' then rejects the id.
    while (p < t.size() && t[p] >= '0' && t[p] <= '9' && digits < 10) {
      v = v * 10 + (t[p] - '0');
      ++p;
      ++digits;
    }
    // Since n is an int, v below n also makes the casts to int further down lossless. A count of
    // zero or less rejects every id.
    if (digits == 0 || p >= t.size() || t[p] != ';' || v >= n) continue;
    if (t.compare(at, p - at + 1, QxpKey("id=%d;", static_cast<int>(v)).str()) != 0) continue;  // "id=01;"
    ids.push_back(static_cast<int>(v));
  }
  // unique drops only neighbouring equals, so the sort must come first. Blocks "id=2;", "id=0;",
  // "id=2;" with n = 3 give 0 and 2.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

using Channel = QxpDevvecfgChannel;
// The keys differ from the fields they fill: "codec" goes to format and "vencsize" to enctype.
constexpr auto kChannelFields = std::tuple{
    QxpNum("codec", &Channel::format, kQxpRead),
    QxpNum("vencsize", &Channel::enctype, kQxpRead),
    QxpNum("standard", &Channel::standard, kQxpRead),
};

using Time = QxpTimecfgRecord;
constexpr auto kNtpFields = std::tuple{
    QxpNum("ntpen", &Time::ntpen),
    QxpText("ntphost", &Time::ntphost),
    QxpNum("interval", &Time::interval),
    QxpNum("ntpport", &Time::ntpport),
};
constexpr auto kClockFields = std::tuple{
    QxpNum("timezone", &Time::timezone, kQxpWrite),
    QxpNum("time", &Time::time, kQxpWrite),
};

// The two streams' blocks.
using Streams = QxpDevvecfgChnsRecord;
// Both streams use the same keys, so only the block passed in decides which stream is filled.
// Parsing a whole reply with either table would mix the streams.
constexpr auto kMainStreamFields = std::tuple{
    QxpNum("enable", &Streams::enable0, kQxpRead),
    QxpZero("codec", &Streams::codec0, kQxpRead),
    QxpZero("vencsize", &Streams::vencsize0, kQxpRead),
};
constexpr auto kSubStreamFields = std::tuple{
    QxpNum("enable", &Streams::enable1, kQxpRead),
    QxpZero("codec", &Streams::codec1, kQxpRead),
    QxpZero("vencsize", &Streams::vencsize1, kQxpRead),
};
}  // namespace

// Each pass cuts the text through the next ';', so the item to read stands at the front.
// "num=2;1:gate;2:yard;" becomes "1:gate;2:yard;" and gives preset 1 "gate", then "2:yard;" gives
// preset 2 "yard". The count limits the passes, not the preset numbers, which may have gaps.
QxpPresetList& QxpPresetList::ParseV3(const CKxString& reply) {
  presets.clear();
  if (QxpFindKey(reply, "num=") < 0) return *this;
  int n = 0;
  QxpReadIntZero(reply, "num=", T, n);
  std::string work = reply.str();
  for (int i = 0; i < n; ++i) {
    const size_t semi = work.find(';');
    if (semi == std::string::npos) break;  // every later pass would find none either
    work.erase(0, semi + 1);
    CKxString name;
    if (!QxpReadText(CKxString(work), ":", T, name)) continue;
    QxpPresetParam p;
    // atoi stops at the colon, so the number before the name is read without cutting the text.
    p.num = atoi(work.c_str());
    p.name = name;
    // An item outside the range is dropped but has still used up one of the n passes.
    if (p.num >= 1 && p.num <= 256) presets.push_back(p);
  }
  return *this;
}

void ParseV3(QxpDevvecfgRecord& r, const CKxString& reply) {
  // Clearing first means that a missing "gnum=" or a missing channel block leaves zeros, not
  // values of an earlier reply. It also requires the record to stay plain data.
  memset(&r, 0, sizeof r);
  if (QxpFindKey(reply, "gnum=") < 0) return;
  Keep(reply, "gnum=", r.chncount);
  // Channels past the four entries are counted, not stored.
  const int n = r.chncount < 4 ? r.chncount : 4;
  for (int i = 0; i < n; ++i) {
    CKxString block;
    // The ';' belongs to the key, so "id=1;" cannot match the block of "id=10;".
    if (!QxpReadBlock(reply, QxpKey("id=%d;", i), block)) continue;
    QxpParseFields(r.chn[i], block, kChannelFields);
  }
}

QxpUserList& QxpUserList::ParseV3(const CKxString& reply) {
  users.clear();
  if (QxpFindKey(reply, "gnum=") < 0) return *this;
  int n = 0;
  QxpReadIntZero(reply, "gnum=", T, n);
  // Users are appended in ascending id order, whatever order the blocks have in the reply, and
  // gaps in the ids are skipped.
  for (int i : BlockIds(reply, n)) {
    CKxString block;
    if (!QxpReadBlock(reply, QxpKey("id=%d;", i), block)) continue;
    // Inside the block only: a user without a password must not take the
    // next user's.
    CKxString name, password;
    QxpReadText(block, "user=", T, name);
    QxpReadText(block, "password=", T, password);
    QxpUserpasswdRecord u;
    memset(&u, 0, sizeof u);
    QxpCopyArray(u.user, sizeof u.user, name);
    QxpCopyArray(u.passwd, sizeof u.passwd, password);
    int group = 0;
    QxpReadIntZero(block, "group=", T, group);
    u.group = group;
    users.push_back(u);
  }
  return *this;
}

void ParseV3(QxpVideoMaskRecord& r, const CKxString& reply, int maskid) {
  CKxString block;
  // Parse clears the mask before reading, so it may run only once the block is found; otherwise a
  // missing id would wipe r.
  if (QxpReadBlock(reply, QxpKey("maskid=%d;", maskid), block)) Parse(r, block);
}

// The record is not cleared here, so time and timezone, which this table does not hold, survive
// the call.
void ParseNtpV3(QxpTimecfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kNtpFields); }

CKxString FormatTimeV3(const QxpTimecfgRecord& r) { return QxpFormatFields(r, kClockFields, " "); }

CKxString FormatNtpV3(const QxpTimecfgRecord& r) { return QxpFormatFields(r, kNtpFields, "  "); }

void ParseV3(QxpSearchfilecfgRecord& r, const CKxString& reply) {
  // This clears the query too (type, mode, start and end), so FormatV3 must run before the same
  // record is parsed into.
  memset(&r, 0, sizeof r);
  Zero(reply, "complete=", r.more);
  CKxString list;
  if (!QxpReadText(reply, "resultlist=", T, list)) return;
  const std::string& value = list.str();
  // Each '#' ends one name, so "a##b#" gives three names, the middle one empty. Names past the
  // array's capacity are dropped.
  for (size_t at = 0; r.count < QXP_SEARCH_NAMES;) {
    const size_t hash = value.find('#', at);
    if (hash == std::string::npos) break;  // text after the last "#" is no name
    QxpCopyArray(r.names[r.count], sizeof r.names[r.count], value.substr(at, hash - at).c_str());
    ++r.count;
    at = hash + 1;
  }
}

// The type codes are not those of the older Format: types 1, 2 and 3 become 3, 1 and 4 here, and
// any other value 0.
CKxString FormatV3(const QxpSearchfilecfgRecord& r) {
  const char* type = r.type == 1 ? "3" : r.type == 2 ? "1" : r.type == 3 ? "4" : "0";
  const QxpSearchTime& e = r.end;
  CKxString s;
  // Both times take their date from end, and start is not used. An end of 5 March 2024 at any hour
  // asks for '2024-03-05 00:00:00' to '2024-03-05 23:59:59'.
  s.Format(
      "-act list -suffix 2 -type %s -research %d -starttime '%4d-%02d-%02d %02d:%02d:%02d' -endtime "
      "'%4d-%02d-%02d %02d:%02d:%02d' -itemnum 20",
      type, r.mode == 2 ? 0 : 1, e.year, e.month, e.day, 0, 0, 0, e.year, e.month, e.day, 23, 59, 59);
  return s;
}

void ParseV3(QxpDevvecfgChnsRecord& r, const CKxString& reply) {
  memset(&r, 0, sizeof r);
  CKxString block;
  // This key has no ';', so the block begins with one; a field name may start right after it. A
  // missing block leaves that stream's fields at zero.
  if (QxpReadBlock(reply, "id=0", block)) QxpParseFields(r, block, kMainStreamFields);
  if (QxpReadBlock(reply, "id=1", block)) QxpParseFields(r, block, kSubStreamFields);
}

}  // namespace kxnet
