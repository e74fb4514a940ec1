// PTZ port, presets, tours and device users.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;
// Turns the string into a plain pointer for "%s", as a printf-style argument list does not apply a
// class's own conversion.
const char* C(const CKxString& s) { return s; }
}  // namespace

// Indexed by the parity value, so the order must match ParityField::Read: N is 0, O is 1, E is 2,
// and the last letter stands for 3.
const char kQxpParityLetters[4] = {'N', 'O', 'E', 'S'};

namespace {
// The parity travels as a letter: "N", "O" and "E" (any case) read as 0-2,
// anything else as 3; an index outside the table writes the "any other" letter.
struct ParityField {
  // The same kind of use flags as the stock fields carry, which lets this type sit among them in
  // kPtzFields.
  unsigned use;
  void Read(QxpPtzcfgRecord& r, const CKxString& reply) const {
    CKxString letter;
    QxpReadText(reply, "parity=", T, letter);
    letter.MakeUpper();
    // Compares the whole text, not its first letter: "e" gives 2, but "even" gives 3.
    r.parity = letter.str() == "N" ? 0 : letter.str() == "O" ? 1 : letter.str() == "E" ? 2 : 3;
  }
  void Write(const QxpPtzcfgRecord& r, std::string& out) const {
    out += "-parity ";
    out += r.parity >= 0 && r.parity <= 3 ? kQxpParityLetters[r.parity] : kQxpParityLetters[3];
  }
};

// Protocol 3.0 writes all but the type.
using Ptz = QxpPtzcfgRecord;
constexpr unsigned kPtzUse = kQxpBoth | kQxpWriteV3;
constexpr auto kPtzFields = std::tuple{
    QxpZero("type", &Ptz::type),
    QxpZero("baud", &Ptz::baud, kPtzUse),
    QxpZero("data", &Ptz::data, kPtzUse),
    QxpZero("stop", &Ptz::stop, kPtzUse),
    ParityField{kPtzUse},
    QxpZero("addr", &Ptz::addr, kPtzUse),
    QxpField<QxpKind::kGap, int>{"", 0, kQxpWrite | kQxpWriteV3},
    QxpKeptString("protocol", &Ptz::protocol, kPtzUse),
    QxpZero("hreverse", &Ptz::hreverse, kPtzUse),
    QxpZero("vreverse", &Ptz::vreverse, kPtzUse),
};
}  // namespace

QxpPtzcfgRecord& QxpPtzcfgRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kPtzFields);
  return *this;
}

CKxString QxpPtzcfgRecord::Format() const { return QxpFormatFields(*this, kPtzFields, " "); }

CKxString QxpPtzcfgRecord::FormatV3() const {
  return QxpFormatFields(*this, kPtzFields, " ", "", kQxpWriteV3);
}

CKxString QxpPresetParam::Format() const {
  CKxString s;
  s.Format("-preset %d -pname %s", num, C(name));
  return s;
}

// Replaces the list with the items of "preset=", each a number, a colon, a name and a closing
// comma. "preset=1:gate,2:yard," gives two presets; without the last comma the second is not
// taken. A reply without the key leaves the list empty.
QxpPresetList& QxpPresetList::Parse(const CKxString& reply) {
  presets.clear();
  int at = QxpFindKey(reply, "preset=");
  if (at < 0) return *this;
  const std::string& t = reply.str();
  // The 7 steps over the key "preset=" to the first number.
  for (size_t pos = static_cast<size_t>(at) + 7; pos < t.size();) {
    size_t colon = t.find(':', pos);
    if (colon == std::string::npos) break;
    size_t comma = t.find(',', colon + 1);
    if (comma == std::string::npos) break;
    QxpPresetParam p;
    p.num = atoi(t.substr(pos, colon - pos).c_str());
    p.name = CKxString(t.substr(colon + 1, comma - colon - 1));
    // A number that is not numeric text becomes 0 in atoi and is dropped here along with others
    // out of range, while the loop goes on to the next item.
    if (p.num >= 1 && p.num <= 256) presets.push_back(p);
    pos = comma + 1;
  }
  return *this;
}

namespace {
// Stores a point when preset is 1-209 and the dwell 1-255 (as unsigned);
// points beyond the record's 209 are ignored.
void AddPoint(QxpTourRecord& tour, long preset, long dwell) {
  // As unsigned values, negative numbers become huge and fail the upper limits, so one range test
  // covers both ends.
  unsigned long p = static_cast<unsigned long>(preset), t = static_cast<unsigned long>(dwell);
  if (p < 1 || p > 209 || t < 1 || t > 255) return;
  if (tour.pointcount < 0 || tour.pointcount >= QXP_TOUR_POINTS) return;
  QxpTourPoint& point = tour.points[tour.pointcount++];
  memset(&point, 0, sizeof point);
  point.preset = static_cast<int32_t>(p);
  point.ttime = static_cast<int32_t>(t);
}
}  // namespace

// Appends one tour for each track, numbered from 1, and stops at the first missing one; tours
// already in the list stay. "track1=3:10,5:20" gives tour 1 with preset 3 for 10 and preset 5 for
// 20.
QxpTourList& QxpTourList::ParseTracks(const CKxString& reply) {
  for (int i = 1; i <= 16; ++i) {
    CKxString value;
    if (!QxpReadText(reply, QxpKey("track%d=", i), T, value)) break;
    QxpTourRecord tour;
    // AddPoint relies on pointcount starting at 0, both as its index and as its limit check.
    memset(&tour, 0, sizeof tour);
    const std::string& t = value.str();
    for (size_t pos = 0;;) {
      size_t colon = t.find(':', pos);
      if (colon == std::string::npos) break;
      size_t comma = t.find(',', colon + 1);
      // Unlike in the preset list, the last item needs no comma: its dwell runs to the end of the
      // text.
      size_t dwellEnd = comma == std::string::npos ? t.size() : comma;
      AddPoint(tour, atol(t.substr(pos, colon - pos).c_str()),
               atol(t.substr(colon + 1, dwellEnd - colon - 1).c_str()));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    tour.tid = i;
    tours.push_back(tour);
  }
  return *this;
}

// Reads one tour written as "3-10,5-20" and files it under the number n. The tour is appended even
// when the key is missing or no point is valid, so the caller gets an entry without points.
QxpTourList& QxpTourList::ParseSequence(int n, const CKxString& reply) {
  QxpTourRecord tour;
  memset(&tour, 0, sizeof tour);
  CKxString value;
  if (QxpReadText(reply, "sequence=", T, value)) {
    const char* t = value;
    const size_t len = strlen(t);
    for (size_t pos = 0;;) {
      // After a trailing comma pos stands on the terminating zero, where no dash is found and the
      // loop ends.
      const char* dash = strchr(t + pos, '-');
      if (dash == nullptr) break;
      long preset = atol(t + pos);  // stops at the "-"
      size_t after = static_cast<size_t>(dash - t) + 1;
      long dwell = atol(t + after);  // stops at the next ","
      AddPoint(tour, preset, dwell);
      const char* comma = strchr(t + after, ',');
      if (comma == nullptr) break;
      pos = static_cast<size_t>(comma - t) + 1;
      if (pos > len) break;
    }
  }
  tour.tid = n;
  tours.push_back(tour);
  return *this;
}

// Appends users from index 0 until one lacks its name, password or group. That entry is dropped
// whole, so a partly read user never reaches the list.
QxpUserList& QxpUserList::Parse(const CKxString& reply) {
  for (int i = 0;; ++i) {
    QxpUserpasswdRecord user;
    memset(&user, 0, sizeof user);
    CKxString name, passwd;
    if (!QxpReadText(reply, QxpKey("user%d=", i), T, name) ||
        !QxpReadText(reply, QxpKey("passwd%d=", i), T, passwd) ||
        !QxpReadIntKeep(reply, QxpKey("group%d=", i), T, user.group))
      break;
    // The array size goes along with each text because the record holds fixed arrays and the reply
    // sets the length.
    QxpCopyArray(user.user, sizeof user.user, name);
    QxpCopyArray(user.passwd, sizeof user.passwd, passwd);
    users.push_back(user);
  }
  return *this;
}

}  // namespace kxnet
