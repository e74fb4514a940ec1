#pragma once
// Conversions between the parameter records of the text-command protocol
// and the callers' fixed layouts (kx_net/kx_config.h). Each pair of record
// and layout is described once, as a table of member pairs (LayoutFields),
// and that one table converts both ways: texts are cut to their fields on
// the way out and read up to their field's end on the way in; lists are cut
// to their layouts' caps. Pure functions.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "kx_net/kx_config.h"
#include "qxpcommandset.h"
#include "qxpreader.h"

namespace kxnet {

// A caller's text stops at its field's end, terminated or not.
template <size_t N>
CKxString Text(const char (&field)[N]) {
  return CKxString(std::string(field, strnlen(field, N)));
}

template <size_t N>
void Put(char (&field)[N], const CKxString& text) {
  QxpCopyArray(field, N, text.str().c_str());
}

// The member table of record R and layout L: a tuple `kFields` of the
// bindings below. Only the pairs described here convert.
template <class R, class L>
struct LayoutFields;

template <class R, class L>
concept Described = requires {
  LayoutFields<R, L>::kFields;
};

// --- One value into another of its kind ---

template <class A, class B>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B>
void Convert(A& to, const B& from) { to = from; }

template <size_t N>
void Convert(CKxString& to, const char (&from)[N]) {
  to = Text(from);
}

template <size_t N>
void Convert(char (&to)[N], const CKxString& from) {
  Put(to, from);
}

// A text between two fixed fields: read up to its field's end, cut to the other.
template <size_t N, size_t M>
void Convert(char (&to)[N], const char (&from)[M]) {
  QxpCopyArray(to, N, std::string(from, strnlen(from, M)).c_str());
}

template <class A, class B, size_t N>
requires(!std::is_same_v<A, char>) void Convert(A (&to)[N], const B (&from)[N]);

// A tour keeps the points it counts (0-209); the rest stay as they were.
inline void Convert(QxpTourRecord& to, const QxpTourRecord& from) {
  to.tid = from.tid;
  to.pointcount = std::clamp(from.pointcount, 0, QXP_TOUR_POINTS);
  for (int k = 0; k < to.pointcount; ++k) to.points[k] = from.points[k];
}

// A described record into its layout, and back.
template <class L, class R>
requires Described<R, L>
void Convert(L& to, const R& from) {
  std::apply([&](const auto&... f) { (f.Out(from, to), ...); }, LayoutFields<R, L>::kFields);
}

template <class R, class L>
requires Described<R, L> &&(!std::is_same_v<R, L>)void Convert(R& to, const L& from) {
  std::apply([&](const auto&... f) { (f.In(from, to), ...); }, LayoutFields<R, L>::kFields);
}

template <class A, class B, size_t N>
requires(!std::is_same_v<A, char>) void Convert(A (&to)[N], const B (&from)[N]) {
  for (size_t i = 0; i < N; ++i) Convert(to[i], from[i]);
}

// --- Bindings of a table ---

// A record member and a layout member.
template <class RM, class LM>
struct Field {
  RM r;
  LM l;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    Convert(lay.*l, rec.*r);
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    Convert(rec.*r, lay.*l);
  }
};
template <class RM, class LM>
Field(RM, LM) -> Field<RM, LM>;

// The whole record as one layout member (the sound trigger).
template <class LM>
struct Whole {
  LM l;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    Convert(lay.*l, rec);
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    Convert(rec, lay.*l);
  }
};
template <class LM>
Whole(LM) -> Whole<LM>;

// A record member and entry `at` of a layout array.
template <class RM, class LM>
struct Entry {
  RM r;
  LM l;
  size_t at;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    Convert((lay.*l)[at], rec.*r);
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    Convert(rec.*r, (lay.*l)[at]);
  }
};
template <class RM, class LM>
Entry(RM, LM, size_t) -> Entry<RM, LM>;

// A record's list and a layout's count and array: cut to the array.
template <class RM, class CM, class AM>
struct List {
  RM r;
  CM count;
  AM items;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    const auto& from = rec.*r;
    auto& to = lay.*items;
    const size_t n = std::min<size_t>(from.size(), std::size(to));
    lay.*count = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) Convert(to[i], from[i]);
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    const auto& from = lay.*items;
    const uint32_t n = std::min<uint32_t>(lay.*count, static_cast<uint32_t>(std::size(from)));
    for (uint32_t i = 0; i < n; ++i) {
      typename std::remove_reference_t<decltype(rec.*r)>::value_type v{};
      Convert(v, from[i]);
      (rec.*r).push_back(v);
    }
  }
};
template <class RM, class CM, class AM>
List(RM, CM, AM) -> List<RM, CM, AM>;

// A record member set on the way in only.
template <class RM>
struct InValue {
  RM r;
  int value;
  template <class R, class L>
  void Out(const R&, L&) const {}
  template <class R, class L>
  void In(const L&, R& rec) const {
    rec.*r = value;
  }
};
template <class RM>
InValue(RM, int) -> InValue<RM>;

// The PTZ parity indexes a table of four letters: outside 0-3 it reads 3.
template <class RM, class LM>
struct Parity {
  RM r;
  LM l;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    lay.*l = rec.*r;
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    const int p = lay.*l;
    rec.*r = p >= 0 && p <= 3 ? p : 3;
  }
};
template <class RM, class LM>
Parity(RM, LM) -> Parity<RM, LM>;

// A layout made from its record, and a record from its layout.
template <class L, class R>
L ToLayout(const R& r) {
  L l;
  memset(&l, 0, sizeof l);
  Convert(l, r);
  return l;
}

template <class R, class L>
R FromLayout(const L& l) {
  R r{};
  Convert(r, l);
  return r;
}

// --- The tables ---

// The members that share their names in record and layout.
#define KX_SAME(m) \
  Field { &R::m, &L::m }

template <>
struct LayoutFields<QxpTimeStrategy, KX_CFG_SCHEDULE> {
  using R = QxpTimeStrategy;
  using L = KX_CFG_SCHEDULE;
  static constexpr auto kFields = std::tuple{KX_SAME(dayEnabled), KX_SAME(hourOn)};
};

template <>
struct LayoutFields<QxpCasoundRecord, KX_CFG_TRIGGER> {
  using R = QxpCasoundRecord;
  using L = KX_CFG_TRIGGER;
  static constexpr auto kFields = std::tuple{KX_SAME(ai0en), KX_SAME(ai1en), KX_SAME(ai2en),   KX_SAME(ai3en),
                                             KX_SAME(mden),  KX_SAME(vlen),  KX_SAME(interval)};
};

template <>
struct LayoutFields<QxpAudiocfgRecord, KX_CFG_AUDIO> {
  using R = QxpAudiocfgRecord;
  using L = KX_CFG_AUDIO;
  static constexpr auto kFields = std::tuple{KX_SAME(inenable), KX_SAME(involume), KX_SAME(outvolume),
                                             KX_SAME(codetype), KX_SAME(amrbps)};
};

template <>
struct LayoutFields<QxpCasoundRecord, KX_CFG_ALARM_SOUND> {
  static constexpr auto kFields = std::tuple{Whole{&KX_CFG_ALARM_SOUND::trigger}};
};

template <>
struct LayoutFields<QxpCaftpRecord, KX_CFG_ALARM_FTP> {
  using R = QxpCaftpRecord;
  using L = KX_CFG_ALARM_FTP;
  static constexpr auto kFields = std::tuple{KX_SAME(trigger), KX_SAME(host), KX_SAME(user),
                                             KX_SAME(passwd),  KX_SAME(path), KX_SAME(type)};
};

template <>
struct LayoutFields<QxpCaemailcfgRecord, KX_CFG_ALARM_EMAIL> {
  using R = QxpCaemailcfgRecord;
  using L = KX_CFG_ALARM_EMAIL;
  static constexpr auto kFields = std::tuple{KX_SAME(trigger), KX_SAME(smtpserver), KX_SAME(smtpuser),
                                             KX_SAME(smtppasswd), KX_SAME(toaddr)};
};

template <>
struct LayoutFields<QxpCacentercfgRecord, KX_CFG_ALARM_CENTER> {
  using R = QxpCacentercfgRecord;
  using L = KX_CFG_ALARM_CENTER;
  static constexpr auto kFields = std::tuple{KX_SAME(trigger), KX_SAME(achost), KX_SAME(acport)};
};

template <>
struct LayoutFields<QxpCarecordcfgRecord, KX_CFG_ALARM_RECORD> {
  using R = QxpCarecordcfgRecord;
  using L = KX_CFG_ALARM_RECORD;
  static constexpr auto kFields = std::tuple{KX_SAME(trigger), KX_SAME(recordtime)};
};

// The action fields of the motion, video-loss and alarm-input linkages.
template <class L>
constexpr auto ActionFields() {
  using R = QxpCa2aicfgRecord;
  return std::tuple{KX_SAME(acen),    KX_SAME(emailen),  KX_SAME(ao0en), KX_SAME(ao1en),    KX_SAME(recorden),
                    KX_SAME(sounden), KX_SAME(interval), KX_SAME(ftpen), KX_SAME(captureen)};
}

template <>
struct LayoutFields<QxpCa2aicfgRecord, KX_CFG_ALARM_ACTION> {
  static constexpr auto kFields = ActionFields<KX_CFG_ALARM_ACTION>();
};

// The input (`aisel`) travels beside the record.
template <>
struct LayoutFields<QxpCa2aicfgRecord, KX_CFG_ALARM_INPUT_ACTION> {
  using R = QxpCa2aicfgRecord;
  using L = KX_CFG_ALARM_INPUT_ACTION;
  static constexpr auto kFields = std::tuple_cat(ActionFields<L>(), std::tuple{KX_SAME(preset)});
};

template <>
struct LayoutFields<QxpAlarmoutcfgRecord, KX_CFG_ALARM_OUT> {
  using R = QxpAlarmoutcfgRecord;
  using L = KX_CFG_ALARM_OUT;
  static constexpr auto kFields =
      std::tuple{KX_SAME(ao0), KX_SAME(ao1), KX_SAME(ao0alarm), KX_SAME(ao1alarm), KX_SAME(holdtime)};
};

template <>
struct LayoutFields<QxpVicfgRecord, KX_CFG_IMAGE> {
  using R = QxpVicfgRecord;
  using L = KX_CFG_IMAGE;
  static constexpr auto kFields =
      std::tuple{KX_SAME(bright),     KX_SAME(contrast),      KX_SAME(hue),
                 KX_SAME(saturation), KX_SAME(lampfrequency), KX_SAME(reverse),
                 KX_SAME(gain),       InValue{&R::save, 1}};  // the camera keeps the values over a restart
};

template <>
struct LayoutFields<QxpPtzcfgRecord, KX_CFG_PTZ_PORT> {
  using R = QxpPtzcfgRecord;
  using L = KX_CFG_PTZ_PORT;
  static constexpr auto kFields = std::tuple{KX_SAME(type),
                                             KX_SAME(baud),
                                             KX_SAME(data),
                                             KX_SAME(stop),
                                             Parity{&R::parity, &L::parity},
                                             KX_SAME(addr),
                                             KX_SAME(hreverse),
                                             KX_SAME(vreverse),
                                             KX_SAME(protocol),
                                             List{&R::protocols, &L::protocolCount, &L::protocols}};
};

template <>
struct LayoutFields<QxpDiskInfo, KX_CFG_DISK> {
  using R = QxpDiskInfo;
  using L = KX_CFG_DISK;
  static constexpr auto kFields = std::tuple{Field{&R::diskname, &L::name}, Field{&R::disktotal, &L::total},
                                             Field{&R::diskfree, &L::free}};
};

template <>
struct LayoutFields<QxpDevrecordcfgRecord, KX_CFG_DEV_RECORD> {
  using R = QxpDevrecordcfgRecord;
  using L = KX_CFG_DEV_RECORD;
  static constexpr auto kFields =
      std::tuple{KX_SAME(recordtime),   KX_SAME(diskreserve),
                 KX_SAME(diskstrategy), KX_SAME(filetime),
                 KX_SAME(filestrategy), KX_SAME(rcrdchn),
                 KX_SAME(prerecorden),  KX_SAME(recordstatus0),
                 KX_SAME(schedule),     List{&R::disks, &L::diskCount, &L::disks}};
};

template <>
struct LayoutFields<QxpMdmbcfgRecord, KX_CFG_MOTION> {
  using R = QxpMdmbcfgRecord;
  using L = KX_CFG_MOTION;
  static constexpr auto kFields = std::tuple{KX_SAME(enable), KX_SAME(thresh), Field{&R::mbdesc, &L::blocks},
                                             Field{&R::timestrategy, &L::schedule}};
};

template <>
struct LayoutFields<QxpNet3gcfgRecord, KX_CFG_NET3G> {
  using R = QxpNet3gcfgRecord;
  using L = KX_CFG_NET3G;
  static constexpr auto kFields = std::tuple{KX_SAME(szname),      KX_SAME(apn),
                                             KX_SAME(account),     KX_SAME(password),
                                             KX_SAME(onlineaddr),  KX_SAME(signal),
                                             KX_SAME(pppstatus),   KX_SAME(hardwardstatus),
                                             KX_SAME(initfailure), KX_SAME(ben),
                                             KX_SAME(rebooten),    KX_SAME(unused),
                                             KX_SAME(onlinetype),  Field{&R::timestrategy, &L::schedule}};
};

template <>
struct LayoutFields<QxpWificfgRecord, KX_CFG_WIFI> {
  using R = QxpWificfgRecord;
  using L = KX_CFG_WIFI;
  static constexpr auto kFields =
      std::tuple{KX_SAME(wifiname),     KX_SAME(wifiip),      KX_SAME(wifimask),     KX_SAME(wifimac),
                 KX_SAME(wifigw),       KX_SAME(unused),      KX_SAME(wifissid),     KX_SAME(apmacaddr),
                 KX_SAME(wifiweppass),  KX_SAME(wifiexist),   KX_SAME(wifidhcp),     KX_SAME(wifien),
                 KX_SAME(wifimode),     KX_SAME(apstrategy),  KX_SAME(apchannel),    KX_SAME(wifisecen),
                 KX_SAME(wifiauthtype), KX_SAME(wifisectype), KX_SAME(wifiwepindex), KX_SAME(wifiweptype)};
};

template <>
struct LayoutFields<QxpEthcfgRecord, KX_CFG_ETHERNET> {
  using R = QxpEthcfgRecord;
  using L = KX_CFG_ETHERNET;
  static constexpr auto kFields =
      std::tuple{KX_SAME(eth0), KX_SAME(ethip),  KX_SAME(ethmask), KX_SAME(ethgw),
                 KX_SAME(dns),  KX_SAME(ethmac), KX_SAME(ethdhcp), KX_SAME(ipadaen)};
};

template <>
struct LayoutFields<QxpOsdcfgRecord, KX_CFG_OSD> {
  using R = QxpOsdcfgRecord;
  using L = KX_CFG_OSD;
  static constexpr auto kFields = std::tuple{
      KX_SAME(name),    KX_SAME(timeen),  KX_SAME(timeleft), KX_SAME(timetop),     KX_SAME(bpsen),
      KX_SAME(bpsleft), KX_SAME(bpstop),  KX_SAME(nameen),   KX_SAME(nameleft),    KX_SAME(nametop),
      KX_SAME(gpsen),   KX_SAME(gpsleft), KX_SAME(gpstop),   KX_SAME(osdcolormode)};
};

template <>
struct LayoutFields<QxpAlarmhostRecord::Host, KX_CFG_ALARM_HOST_ENTRY> {
  using R = QxpAlarmhostRecord::Host;
  using L = KX_CFG_ALARM_HOST_ENTRY;
  static constexpr auto kFields = std::tuple{KX_SAME(en), KX_SAME(desc)};
};

template <>
struct LayoutFields<QxpAlarmhostRecord, KX_CFG_ALARM_HOST> {
  using R = QxpAlarmhostRecord;
  using L = KX_CFG_ALARM_HOST;
  static constexpr auto kFields =
      std::tuple{KX_SAME(hostnum), KX_SAME(hosts), Field{&R::timestrategy, &L::schedule}};
};

template <>
struct LayoutFields<QxpVideoAlarmRecord, KX_CFG_VIDEO_ALARM> {
  using R = QxpVideoAlarmRecord;
  using L = KX_CFG_VIDEO_ALARM;
  static constexpr auto kFields =
      std::tuple{KX_SAME(enable), KX_SAME(thresh), Field{&R::timestrategy, &L::schedule}};
};

template <>
struct LayoutFields<QxpAlarmincfgRecord, KX_CFG_ALARM_INPUTS> {
  using R = QxpAlarmincfgRecord;
  using L = KX_CFG_ALARM_INPUTS;
  static constexpr auto kFields = std::tuple{KX_SAME(ai0en),
                                             KX_SAME(ai1en),
                                             KX_SAME(ai2en),
                                             KX_SAME(ai3en),
                                             Entry{&R::timestrategy0, &L::schedule, 0},
                                             Entry{&R::timestrategy1, &L::schedule, 1},
                                             Entry{&R::timestrategy2, &L::schedule, 2},
                                             Entry{&R::timestrategy3, &L::schedule, 3}};
};

template <>
struct LayoutFields<QxpGuarderRecord, KX_CFG_GUARD> {
  using R = QxpGuarderRecord;
  using L = KX_CFG_GUARD;
  static constexpr auto kFields = std::tuple{KX_SAME(enable), KX_SAME(time), KX_SAME(preset)};
};

template <>
struct LayoutFields<QxpCamerainfoRecord, KX_CFG_CAMERA_INFO> {
  using R = QxpCamerainfoRecord;
  using L = KX_CFG_CAMERA_INFO;
  static constexpr auto kFields = std::tuple{KX_SAME(multiple)};
};

template <>
struct LayoutFields<QxpVersionRecord, KX_CHANNEL_LIST> {
  using R = QxpVersionRecord;
  using L = KX_CHANNEL_LIST;
  static constexpr auto kFields = std::tuple{KX_SAME(devid),
                                             KX_SAME(devtype),
                                             KX_SAME(devname),
                                             KX_SAME(kernelver),
                                             KX_SAME(serverver),
                                             KX_SAME(webver),
                                             List{&R::channels, &L::channelCount, &L::channels}};
};

template <>
struct LayoutFields<QxpPresetParam, KX_CFG_PRESET> {
  using R = QxpPresetParam;
  using L = KX_CFG_PRESET;
  static constexpr auto kFields = std::tuple{KX_SAME(num), KX_SAME(reserved), KX_SAME(name)};
};

template <>
struct LayoutFields<QxpPresetList, KX_CFG_PRESET_LIST> {
  using R = QxpPresetList;
  using L = KX_CFG_PRESET_LIST;
  static constexpr auto kFields = std::tuple{List{&R::presets, &L::count, &L::presets}};
};

template <>
struct LayoutFields<QxpTourList, KX_CFG_TOUR_LIST> {
  using R = QxpTourList;
  using L = KX_CFG_TOUR_LIST;
  static constexpr auto kFields = std::tuple{List{&R::tours, &L::count, &L::tours}};
};

template <>
struct LayoutFields<QxpUserpasswdRecord, QxpUserpasswdRecord> {
  using R = QxpUserpasswdRecord;
  using L = QxpUserpasswdRecord;
  static constexpr auto kFields = std::tuple{KX_SAME(user), KX_SAME(passwd), KX_SAME(group)};
};

template <>
struct LayoutFields<QxpUserList, KX_CFG_USER_LIST> {
  using R = QxpUserList;
  using L = KX_CFG_USER_LIST;
  static constexpr auto kFields = std::tuple{List{&R::users, &L::count, &L::users}};
};

#undef KX_SAME

// --- The conversions by name ---

inline KX_CFG_AUDIO AudioOut(const QxpAudiocfgRecord& r) { return ToLayout<KX_CFG_AUDIO>(r); }
inline QxpAudiocfgRecord AudioIn(const KX_CFG_AUDIO& l) { return FromLayout<QxpAudiocfgRecord>(l); }
inline KX_CFG_ALARM_FTP FtpOut(const QxpCaftpRecord& r) { return ToLayout<KX_CFG_ALARM_FTP>(r); }
inline QxpCaftpRecord FtpIn(const KX_CFG_ALARM_FTP& l) { return FromLayout<QxpCaftpRecord>(l); }
inline KX_CFG_ALARM_EMAIL EmailOut(const QxpCaemailcfgRecord& r) { return ToLayout<KX_CFG_ALARM_EMAIL>(r); }
inline QxpCaemailcfgRecord EmailIn(const KX_CFG_ALARM_EMAIL& l) { return FromLayout<QxpCaemailcfgRecord>(l); }
inline KX_CFG_PTZ_PORT PtzPortOut(const QxpPtzcfgRecord& r) { return ToLayout<KX_CFG_PTZ_PORT>(r); }
inline QxpPtzcfgRecord PtzPortIn(const KX_CFG_PTZ_PORT& l) { return FromLayout<QxpPtzcfgRecord>(l); }
inline KX_CFG_DEV_RECORD DevRecordOut(const QxpDevrecordcfgRecord& r) {
  return ToLayout<KX_CFG_DEV_RECORD>(r);
}
inline QxpDevrecordcfgRecord DevRecordIn(const KX_CFG_DEV_RECORD& l) {
  return FromLayout<QxpDevrecordcfgRecord>(l);
}
inline KX_CFG_MOTION MotionOut(const QxpMdmbcfgRecord& r) { return ToLayout<KX_CFG_MOTION>(r); }
inline QxpMdmbcfgRecord MotionIn(const KX_CFG_MOTION& l) { return FromLayout<QxpMdmbcfgRecord>(l); }
inline KX_CFG_NET3G Net3gOut(const QxpNet3gcfgRecord& r) { return ToLayout<KX_CFG_NET3G>(r); }
inline QxpNet3gcfgRecord Net3gIn(const KX_CFG_NET3G& l) { return FromLayout<QxpNet3gcfgRecord>(l); }
inline KX_CFG_WIFI WifiOut(const QxpWificfgRecord& r) { return ToLayout<KX_CFG_WIFI>(r); }
inline QxpWificfgRecord WifiIn(const KX_CFG_WIFI& l) { return FromLayout<QxpWificfgRecord>(l); }
inline KX_CFG_ETHERNET EthOut(const QxpEthcfgRecord& r) { return ToLayout<KX_CFG_ETHERNET>(r); }
inline QxpEthcfgRecord EthIn(const KX_CFG_ETHERNET& l) { return FromLayout<QxpEthcfgRecord>(l); }
inline KX_CFG_OSD OsdOut(const QxpOsdcfgRecord& r) { return ToLayout<KX_CFG_OSD>(r); }
inline QxpOsdcfgRecord OsdIn(const KX_CFG_OSD& l) { return FromLayout<QxpOsdcfgRecord>(l); }
inline KX_CFG_ALARM_HOST AlarmHostOut(const QxpAlarmhostRecord& r) { return ToLayout<KX_CFG_ALARM_HOST>(r); }
inline QxpAlarmhostRecord AlarmHostIn(const KX_CFG_ALARM_HOST& l) {
  return FromLayout<QxpAlarmhostRecord>(l);
}
inline KX_CFG_VIDEO_ALARM VideoAlarmOut(const QxpVideoAlarmRecord& r) {
  return ToLayout<KX_CFG_VIDEO_ALARM>(r);
}
inline QxpVideoAlarmRecord VideoAlarmIn(const KX_CFG_VIDEO_ALARM& l) {
  return FromLayout<QxpVideoAlarmRecord>(l);
}
inline KX_CFG_ALARM_INPUTS AlarmInOut(const QxpAlarmincfgRecord& r) {
  return ToLayout<KX_CFG_ALARM_INPUTS>(r);
}
inline QxpAlarmincfgRecord AlarmInIn(const KX_CFG_ALARM_INPUTS& l) {
  return FromLayout<QxpAlarmincfgRecord>(l);
}
inline KX_CFG_IMAGE ImageOut(const QxpVicfgRecord& r) { return ToLayout<KX_CFG_IMAGE>(r); }
inline QxpVicfgRecord ImageIn(const KX_CFG_IMAGE& l) { return FromLayout<QxpVicfgRecord>(l); }
inline KX_CFG_ALARM_OUT AlarmOutOut(const QxpAlarmoutcfgRecord& r) { return ToLayout<KX_CFG_ALARM_OUT>(r); }
inline QxpAlarmoutcfgRecord AlarmOutIn(const KX_CFG_ALARM_OUT& l) {
  return FromLayout<QxpAlarmoutcfgRecord>(l);
}
inline QxpCasoundRecord SoundIn(const KX_CFG_ALARM_SOUND& l) { return FromLayout<QxpCasoundRecord>(l); }
inline QxpCacentercfgRecord CenterIn(const KX_CFG_ALARM_CENTER& l) {
  return FromLayout<QxpCacentercfgRecord>(l);
}
inline QxpCarecordcfgRecord RecordIn(const KX_CFG_ALARM_RECORD& l) {
  return FromLayout<QxpCarecordcfgRecord>(l);
}
inline QxpCa2aicfgRecord ActionIn(const KX_CFG_ALARM_ACTION& l) { return FromLayout<QxpCa2aicfgRecord>(l); }
inline QxpGuarderRecord GuardIn(const KX_CFG_GUARD& l) { return FromLayout<QxpGuarderRecord>(l); }

// The lists: counts cut to the caps of their layouts; `l` starts cleared.
void ChannelListOut(const QxpVersionRecord& r, KX_CHANNEL_LIST& l);
template <class R, class L>
void ListOut(const R& r, L& l) {
  memset(&l, 0, sizeof l);
  Convert(l, r);
}
inline void PresetListOut(const QxpPresetList& r, KX_CFG_PRESET_LIST& l) { ListOut(r, l); }
inline void TourListOut(const QxpTourList& r, KX_CFG_TOUR_LIST& l) { ListOut(r, l); }
inline void UserListOut(const QxpUserList& r, KX_CFG_USER_LIST& l) { ListOut(r, l); }

}  // namespace kxnet
