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
constexpr auto kEncoderFields = std::tuple{
    QxpZero("bps", &Enc::bps, kQxpAll),        QxpZero("gop", &Enc::gop, kQxpAll),
    QxpZero("fps", &Enc::fps, kQxpAll),        QxpZero("brmode", &Enc::brmode),
    QxpZero("preferfps", &Enc::preferfps),     QxpNot("fixbps", &Enc::brmode, kV3),
    QxpNot("fixfps", &Enc::preferfps, kV3),    QxpZero("maxbps", &Enc::maxbps, kQxpRead),
    QxpZero("maxfps", &Enc::maxfps, kQxpRead), QxpZero("bps", &Enc::maxbps, kQxpReadV3),
    QxpZero("fps", &Enc::maxfps, kQxpReadV3),
};
}  // namespace

QxpVicfgRecord& QxpVicfgRecord::Parse(const CKxString& reply) {
  QxpParseFields(*this, reply, kImageFields);
  return *this;
}

CKxString QxpVicfgRecord::Format() const { return QxpFormatFields(*this, kImageFields, "  "); }

CKxString QxpVicfgRecord::FormatV3() const {
  return QxpFormatFields(*this, kImageFields, "  ", "", kQxpWriteV3);
}

QxpOsdcfgRecord& QxpOsdcfgRecord::Parse(const CKxString& reply) {
  *this = QxpOsdcfgRecord();
  if (reply.Find("name=;") < 0) QxpReadText(reply, "name=", T, name);
  QxpReadIntZero(reply, "timeen=", T, timeen);
  QxpReadIntZero(reply, "timeleft=", T, timeleft);
  QxpReadIntZero(reply, "timetop=", T, timetop);
  QxpReadIntZero(reply, "bpsen=", T, bpsen);
  QxpReadIntZero(reply, "bpsleft=", T, bpsleft);
  QxpReadIntZero(reply, "bpstop=", T, bpstop);
  QxpReadIntZero(reply, "nameen=", T, nameen);
  QxpReadIntZero(reply, "nameleft=", T, nameleft);
  QxpReadIntZero(reply, "nametop=", T, nametop);
  QxpReadIntZero(reply, "gpsen=", T, gpsen);
  QxpReadIntZero(reply, "gpsleft=", T, gpsleft);
  QxpReadIntZero(reply, "gpstop=", T, gpstop);
  QxpReadIntZero(reply, "osdcolormode=", T, osdcolormode);
  return *this;
}

CKxString QxpOsdcfgRecord::Format() const {
  // The device counts the top positions from 1 when they are set.
  CKxString rest;
  rest.Format(
      "-timeen %d -timeleft %d -timetop %d -bpsen %d -bpsleft %d -bpstop %d -nameen %d -nameleft %d "
      "-nametop %d -gpsen %d -gpsleft %d -gpstop %d -osdcolormode %d",
      timeen, timeleft, timetop + 1, bpsen, bpsleft, bpstop + 1, nameen, nameleft, nametop + 1, gpsen, gpsleft,
      gpstop + 1, osdcolormode);
  CKxString s;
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
  const int at = reply.Find(QxpKey("id=%d", index));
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
    if (count < capacity) out[count] = value;
    if (count == INT32_MAX) break;
  }
  return count;
}
}  // namespace

void Parse(QxpDevvecfgRecord& r, const CKxString& reply) {
  memset(&r, 0, sizeof r);
  int v = 0;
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
    if (!QxpReadIntKeep(value, "format:", kQxpListTerm, f) || !QxpReadIntKeep(value, "enctype:", kQxpListTerm, e) ||
        !QxpReadIntKeep(value, "standard:", kQxpListTerm, s) || !QxpReadIntKeep(value, "vi:", kQxpListTerm, vi))
      break;
    if (count < 4) r.chn[count] = QxpDevvecfgChannel{f, e, s, vi};
  }
  r.chncount = count;
}

QxpVersionRecord& QxpVersionRecord::Parse(const CKxString& reply) {
  QxpReadText(reply, "qxpver=", T, qxpver);
  QxpReadText(reply, "kernelver=", T, kernelver);
  QxpReadText(reply, "serverver=", T, serverver);
  QxpReadText(reply, "webver=", T, webver);
  QxpReadText(reply, "devname=", T, devname);
  QxpReadIntZero(reply, "platform=", T, platform);
  QxpReadText(reply, "devid=", T, devid);
  QxpReadText(reply, "devtype=", T, devtype);
  return *this;
}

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
