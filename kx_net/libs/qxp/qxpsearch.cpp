// Recording search, PTZ packets, image control, zoom information, the
// encrypted string slot, stream switches and privacy masks.
#include <cstring>
#include <ctime>
#include <string>

#include "base64.h"
#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;

using Image = QxpImageCtrlRecord;
constexpr auto kImageCtrlFields = std::tuple{
    QxpNum("AGC", &Image::AGC),
    QxpNum("brightness", &Image::brightness),
    QxpNum("contrast", &Image::contrast),
    QxpNum("saturation", &Image::saturation),
    QxpNum("sharpness", &Image::sharpness),
    QxpNum("shuttermode", &Image::shuttermode, kQxpRead),
    QxpNum("shutterspeed", &Image::shutterspeed, kQxpRead),
    QxpNum("gain", &Image::gain, kQxpRead),
    QxpNum("iris", &Image::iris, kQxpRead),
    QxpNum("focus", &Image::focus, kQxpRead),
};

using Mask = QxpVideoMaskRecord;
constexpr auto kMaskFields = std::tuple{
    QxpNum("masken", &Mask::masken), QxpNum("color", &Mask::color), QxpNum("left", &Mask::left),
    QxpNum("top", &Mask::top),       QxpNum("right", &Mask::right), QxpNum("bottom", &Mask::bottom),
};
}  // namespace

long long ToTime(const QxpSearchTime& t) {
  tm when{};
  // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  when.tm_year = t.year - 1900;
  when.tm_mon = t.month - 1;
  when.tm_mday = t.day;
  when.tm_hour = t.hour;
  when.tm_min = t.minute;
  when.tm_sec = t.second;
  // mktime ignores the weekday and day of the year it is given and works them out itself, so a
  // wrong weekday does no harm.
  when.tm_wday = t.weekday;
  when.tm_yday = 0;
  // The C library decides whether daylight saving applies on that date.
  when.tm_isdst = -1;
  // mktime reads the fields in the time zone of the machine running this code and returns -1 when
  // the time cannot be represented.
  return static_cast<long long>(mktime(&when));
}

// The record is not cleared, so the query's type, mode and times stay for a following search. A
// reply without "over=" counts as not finished and sets more to 1.
void Parse(QxpSearchfilecfgRecord& r, const CKxString& reply) {
  int over = 0;
  QxpReadIntZero(reply, "over=", T, over);
  r.more = over == 0 ? 1 : 0;
  CKxString list;
  // Without a list the earlier names and count stay; the count restarts only once there is a new
  // list to store.
  if (!QxpReadText(reply, "filelist=", T, list)) return;
  r.count = 0;
  const std::string& value = list.str();
  size_t at = 0;
  for (;;) {
    // A colon ends each name, so "a:b:c" stores "a" and "b" and drops "c".
    size_t colon = value.find(':', at);
    if (colon == std::string::npos || r.count >= QXP_SEARCH_NAMES) break;
    QxpCopyArray(r.names[r.count], sizeof r.names[r.count], value.substr(at, colon - at).c_str());
    ++r.count;
    at = colon + 1;
  }
}

CKxString Format(const QxpSearchfilecfgRecord& r) {
  // Any type other than 1, 2 or 3 is sent as 3, where FormatV3 sends 0.
  const char* type = r.type == 1 ? "0" : r.type == 2 ? "1" : r.type == 3 ? "2" : "3";
  CKxString s;
  s.Format(" -type %s -first %d -start %d -end %d", type, r.mode == 2 ? 0 : 1,
           static_cast<int>(ToTime(r.start)), static_cast<int>(ToTime(r.end)));
  return s;
}

CKxString QxpPelcod20ctrlRecord::Format() const {
  CKxString s;
  s.Format("  -type %d -cmd %d ", type, cmd);
  CKxString more;
  // A negative value, the default, means the option is left out, while 0 is sent. Type 1, cmd 2
  // and data1 0 give "  -type 1 -cmd 2  -data1 0 ".
  if (data1 >= 0) {
    more.Format(" -data1 %d ", data1);
    s += more;
  }
  if (data2 >= 0) {
    more.Format(" -data2 %d ", data2);
    s += more;
  }
  if (packet.GetLength() > 0) {
    more.Format(" -packet %s ", static_cast<const char*>(packet));
    s += more;
  }
  return s;
}

void Parse(QxpImageCtrlRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kImageCtrlFields); }

CKxString Format(const QxpImageCtrlRecord& r) { return QxpFormatFields(r, kImageCtrlFields, " "); }

void Parse(QxpCamerainfoRecord& r, const CKxString& reply) {
  const int at = QxpFindKey(reply, "multiple=");
  // Without the key, multiple keeps its earlier value.
  if (at >= 0) GetKeyValueDouble(reply.Mid(at), "multiple=", T, r.multiple);
}

void Parse(QxpEncryptstrRecord& r, const CKxString& reply) {
  CKxString value;
  if (!QxpReadText(reply, "string=", T, value)) return;
  // Text that fails to decode comes back empty and so empties the field. Decoded data ends at its
  // first zero byte and is cut to the array; id is not touched.
  QxpCopyArray(r.string, sizeof r.string, Base64DecodeString(value));
}

CKxString Format(const QxpEncryptstrRecord& r) {
  // The length is bounded by the array because a caller may have filled it to the last byte
  // without a terminator.
  CKxString text(std::string(r.string, strnlen(r.string, sizeof r.string)));
  CKxString s;
  s.Format("  -id %d -string %s", r.id, static_cast<const char*>(Base64EncodeString(text)));
  return s;
}

void Parse(QxpDevvecfgChnsRecord& r, const CKxString& reply) {
  memset(&r, 0, sizeof r);
  CKxString value;
  // The key's presence alone switches the stream on. Inside its value, "format:" gives the codec
  // and "enctype:" the size, each ended by a comma.
  if (QxpReadText(reply, "chn0=", T, value)) {
    r.enable0 = 1;
    QxpReadIntZero(value, "format:", kQxpListTerm, r.codec0);
    QxpReadIntZero(value, "enctype:", kQxpListTerm, r.vencsize0);
  }
  value = CKxString();
  if (QxpReadText(reply, "chn1=", T, value)) {
    r.enable1 = 1;
    QxpReadIntZero(value, "format:", kQxpListTerm, r.codec1);
    QxpReadIntZero(value, "enctype:", kQxpListTerm, r.vencsize1);
  }
}

void Parse(QxpVideoMaskRecord& r, const CKxString& text) {
  memset(&r, 0, sizeof r);
  int at = QxpFindKey(text, "masken=");
  if (at < 0) return;
  // Reading starts at "masken=", so fields standing before it are ignored. Without that key the
  // mask is all zeros, not its former content.
  QxpParseFields(r, text.Mid(at), kMaskFields);
}

CKxString Format(const QxpVideoMaskRecord& r) { return QxpFormatFields(r, kMaskFields, " ", " "); }

}  // namespace kxnet
