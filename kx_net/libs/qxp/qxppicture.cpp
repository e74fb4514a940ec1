// Image, OSD, encoder, video channel and version records.
#include <cstdint>
#include <cstring>
#include <string>

#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;

// Protocol 2.0 writes "-save" and no "-reverse", 3.0 the other way round.
using Vi = QxpVicfgRecord;
// Adds 3.0 writing to the usual reading and writing, so one entry serves Parse, Format and
// FormatV3; entries with other flags belong to only some of them.
constexpr unsigned kViUse = kQxpBoth | kQxpWriteV3;
constexpr auto kImageFields = std::tuple{
    QxpZero("bright", &Vi::bright, kViUse),
    QxpZero("contrast", &Vi::contrast, kViUse),
    QxpZero("hue", &Vi::hue, kViUse),
    QxpZero("saturation", &Vi::saturation, kViUse),
    QxpZero("lampfrequency", &Vi::lampfrequency, kViUse),
    QxpZero("reverse", &Vi::reverse, kQxpRead | kQxpWriteV3),
    QxpZero("gain", &Vi::gain, kViUse),
    QxpZero("save", &Vi::save, kQxpWrite),  // never read: save is the caller's
};

// Protocol 3.0 takes both limits from the one value and holds the fix flags
// inverted.
using Enc = QxpEnccfgRecord;
constexpr unsigned kV3 = kQxpReadV3 | kQxpWriteV3;
// Two members appear under several keys: brmode is also carried as fixbps and preferfps as fixfps
// in 3.0. The maxbps and maxfps members have read entries only, so a caller's change to them is
// not sent. In a 3.0 reply, bps=512 fills both bps and maxbps with 512.
constexpr auto kEncoderFields = std::tuple{
    QxpZero("bps", &Enc::bps, kQxpAll),        QxpZero("gop", &Enc::gop, kQxpAll),
    QxpZero("fps", &Enc::fps, kQxpAll),        QxpZero("brmode", &Enc::brmode),
    QxpZero("preferfps", &Enc::preferfps),     QxpNot("fixbps", &Enc::brmode, kV3),
    QxpNot("fixfps", &Enc::preferfps, kV3),    QxpZero("maxbps", &Enc::maxbps, kQxpRead),
    QxpZero("maxfps", &Enc::maxfps, kQxpRead), QxpZero("bps", &Enc::maxbps, kQxpReadV3),
    QxpZero("fps", &Enc::maxfps, kQxpReadV3),
};

// The device counts the top positions from 1 when they are set.
using Osd = QxpOsdcfgRecord;
// The name is not in this table because Parse and Format handle it themselves: it needs quotes and
// a special form when empty.
constexpr auto kOsdFields = std::tuple{
    QxpZero("timeen", &Osd::timeen),
    QxpZero("timeleft", &Osd::timeleft),
    QxpFromOne("timetop", &Osd::timetop),
    QxpZero("bpsen", &Osd::bpsen),
    QxpZero("bpsleft", &Osd::bpsleft),
    QxpFromOne("bpstop", &Osd::bpstop),
    QxpZero("nameen", &Osd::nameen),
    QxpZero("nameleft", &Osd::nameleft),
    QxpFromOne("nametop", &Osd::nametop),
    QxpZero("gpsen", &Osd::gpsen),
    QxpZero("gpsleft", &Osd::gpsleft),
    QxpFromOne("gpstop", &Osd::gpstop),
    QxpZero("osdcolormode", &Osd::osdcolormode),
};

using Version = QxpVersionRecord;
// Every entry is read-only, since the table serves only Parse. The channels list is not part of it
// and is filled by SetChannels.
constexpr auto kVersionFields = std::tuple{
    QxpKeptString("qxpver", &Version::qxpver, kQxpRead),
    QxpKeptString("kernelver", &Version::kernelver, kQxpRead),
    QxpKeptString("serverver", &Version::serverver, kQxpRead),
    QxpKeptString("webver", &Version::webver, kQxpRead),
    QxpKeptString("devname", &Version::devname, kQxpRead),
    QxpZero("platform", &Version::platform, kQxpRead),
    QxpKeptString("devid", &Version::devid, kQxpRead),
    QxpKeptString("devtype", &Version::devtype, kQxpRead),
};
}  // namespace

QxpVicfgRecord& QxpVicfgRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kImageFields);
  return *this;
}

CKxString QxpVicfgRecord::Format() const { return QxpFormatFields(*this, kImageFields, "  "); }

CKxString QxpVicfgRecord::FormatV3() const {
  // The write flag picks the 3.0 entries of the same table, so reverse goes out and save does not.
  return QxpFormatFields(*this, kImageFields, "  ", "", kQxpWriteV3);
}

QxpOsdcfgRecord& QxpOsdcfgRecord::Parse(const CKxString& reply) {
  *this = QxpOsdcfgRecord();
  // An empty name arrives as "name=;". The read is then skipped and the name stays as the reset
  // above left it.
  if (QxpFindKey(reply, "name=;") < 0) QxpReadText(reply, "name=", T, name);
  QxpParseFields(*this, reply, kOsdFields);
  return *this;
}

CKxString QxpOsdcfgRecord::Format() const {
  const CKxString rest = QxpFormatFields(*this, kOsdFields, "");
  CKxString s;
  // The name goes first and in quotes, so that spaces inside it stay part of one value. An empty
  // name is sent as two quoted spaces rather than as an empty pair of quotes.
  if (name.GetLength() > 0) {
    s.Format(" -name \"%s\"   %s", static_cast<const char*>(name), static_cast<const char*>(rest));
  } else {
    s.Format(" -name \"  \"  %s", static_cast<const char*>(rest));
  }
  return s;
}

void Parse(QxpEnccfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kEncoderFields); }

CKxString Format(const QxpEnccfgRecord& r) { return QxpFormatFields(r, kEncoderFields, " "); }

void ParseV3(QxpEnccfgRecord& r, const CKxString& reply, int index) {
  // Cutting the reply at the wanted id keeps values that stand before it from being taken for this
  // encoder. When the id is absent the record is left as it was, and the caller gets no sign of
  // it.
  const int at = QxpFindKey(reply, QxpKey("id=%d", index));
  if (at < 0) return;
  QxpParseFields(r, reply.Mid(at), kEncoderFields, kQxpReadV3);
}

CKxString FormatV3(const QxpEnccfgRecord& r) {
  return QxpFormatFields(r, kEncoderFields, " ", "", kQxpWriteV3);
}

namespace {
// Reads "<prefix><i>=" from 0 upward until one is missing; stores the first
// `capacity` values and returns how many keys were found.
int ReadCounted(const CKxString& reply, const char* format, int32_t* out, int capacity) {
  int count = 0;
  for (;; ++count) {
    int value = 0;
    if (!QxpReadIntKeep(reply, QxpKey(format, count), T, value)) break;
    // Values past the capacity are counted but not stored. With ten keys and a capacity of 8, out
    // gets eight values and the result is 10, so code that loops over the array must limit the
    // count itself.
    if (count < capacity) out[count] = value;
    // Leaves before the loop's increment would overflow a signed int.
    if (count == INT32_MAX) break;
  }
  return count;
}
}  // namespace

void Parse(QxpDevvecfgRecord& r, const CKxString& reply) {
  // Starts from zero so that whatever the reply lacks reads as 0. This holds only while the record
  // stays a plain structure without class members.
  memset(&r, 0, sizeof r);
  int v = 0;
  // The shared v is copied only after a successful read, so a missing validvenum stays 0 and does
  // not take over the value of validvinum.
  if (QxpReadIntKeep(reply, "validvinum=", T, v)) r.validvinum = v;
  if (QxpReadIntKeep(reply, "validvenum=", T, v)) r.validvenum = v;
  r.enctypecount = ReadCounted(reply, "enctype%d=", r.enctype, 8);
  r.formatcount = ReadCounted(reply, "format%d=", r.format, 4);
  r.standardcount = ReadCounted(reply, "standard%d=", r.standard, 3);
  int count = 0;
  for (;; ++count) {
    CKxString value;
    if (!QxpReadText(reply, QxpKey("chn%d=", count), T, value)) break;
    int f = 0, e = 0, s = 0, vi = 0;
    // An entry must carry all four values. The first incomplete one ends the list and is not
    // counted, even if later entries are complete.
    if (!QxpReadIntKeep(value, "format:", kQxpListTerm, f) || !QxpReadIntKeep(value, "enctype:", kQxpListTerm, e) ||
        !QxpReadIntKeep(value, "standard:", kQxpListTerm, s) || !QxpReadIntKeep(value, "vi:", kQxpListTerm, vi))
      break;
    // Only four channels are kept while the count goes on: six complete entries fill chn[0] to
    // chn[3] and give a chncount of 6.
    if (count < 4) r.chn[count] = QxpDevvecfgChannel{f, e, s, vi};
  }
  r.chncount = count;
}

QxpVersionRecord& QxpVersionRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kVersionFields);
  return *this;
}

// Appends the lower-cased pieces to channels without clearing it, so a second call adds to the
// first. "CH1,Ch2,ch3" adds "ch1" and "ch2"; an empty piece between two commas is added as an
// empty name.
void QxpVersionRecord::SetChannels(const CKxString& text) {
  CKxString lower = text;
  lower.MakeLower();
  const std::string& t = lower.str();
  for (size_t pos = 0;;) {
    size_t comma = t.find(',', pos);
    if (comma == std::string::npos) break;  // a piece without its comma is not taken
    channels.push_back(CKxString(t.substr(pos, comma - pos)));
    pos = comma + 1;
  }
}

}  // namespace kxnet
