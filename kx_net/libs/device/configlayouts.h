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

// Where one side of a field lives: a member, an entry of an array member
// (At), or the whole object (Self).
struct Self {};
template <class M>
struct At {
  M m;
  size_t i;
};
template <class M>
At(M, size_t) -> At<M>;

template <class T>
T& Pick(T& obj, Self) {
  return obj;
}
template <class T, class M>
auto& Pick(T& obj, At<M> e) {
  return (obj.*e.m)[e.i];
}
template <class T, class M>
requires std::is_member_object_pointer_v<M>
auto& Pick(T& obj, M m) { return obj.*m; }

// A place in the record and a place in the layout.
template <class RM, class LM>
struct Field {
  RM r;
  LM l;
  template <class R, class L>
  void Out(const R& rec, L& lay) const {
    Convert(Pick(lay, l), Pick(rec, r));
  }
  template <class R, class L>
  void In(const L& lay, R& rec) const {
    Convert(Pick(rec, r), Pick(lay, l));
  }
};
template <class RM, class LM>
Field(RM, LM) -> Field<RM, LM>;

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

// A record member mended on the way in, after the fields before it.
template <class RM>
struct InFix {
  RM r;
  int (*fix)(int);
  template <class R, class L>
  void Out(const R&, L&) const {}
  template <class R, class L>
  void In(const L&, R& rec) const {
    rec.*r = fix(rec.*r);
  }
};
template <class RM>
InFix(RM, int (*)(int)) -> InFix<RM>;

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

// One record's table: R and L name the record and the layout in its fields;
// KX_SAME pairs the members that share their names.
#define KX_FIELDS(Record, Layout, ...)                       \
  template <>                                                \
  struct LayoutFields<Record, Layout> {                      \
    using R = Record;                                        \
    using L = Layout;                                        \
    static constexpr auto kFields = std::tuple{__VA_ARGS__}; \
  }
#define KX_SAME(m) \
  Field { &R::m, &L::m }

KX_FIELDS(QxpTimeStrategy, KX_CFG_SCHEDULE, KX_SAME(dayEnabled), KX_SAME(hourOn));

KX_FIELDS(QxpCasoundRecord, KX_CFG_TRIGGER, KX_SAME(ai0en), KX_SAME(ai1en), KX_SAME(ai2en), KX_SAME(ai3en),
          KX_SAME(mden), KX_SAME(vlen), KX_SAME(interval));

KX_FIELDS(QxpAudiocfgRecord, KX_CFG_AUDIO, KX_SAME(inenable), KX_SAME(involume), KX_SAME(outvolume),
          KX_SAME(codetype), KX_SAME(amrbps));

KX_FIELDS(QxpCasoundRecord, KX_CFG_ALARM_SOUND, Field{Self{}, &L::trigger});

KX_FIELDS(QxpCaftpRecord, KX_CFG_ALARM_FTP, KX_SAME(trigger), KX_SAME(host), KX_SAME(user), KX_SAME(passwd),
          KX_SAME(path), KX_SAME(type));

KX_FIELDS(QxpCaemailcfgRecord, KX_CFG_ALARM_EMAIL, KX_SAME(trigger), KX_SAME(smtpserver), KX_SAME(smtpuser),
          KX_SAME(smtppasswd), KX_SAME(toaddr));

KX_FIELDS(QxpCacentercfgRecord, KX_CFG_ALARM_CENTER, KX_SAME(trigger), KX_SAME(achost), KX_SAME(acport));

KX_FIELDS(QxpCarecordcfgRecord, KX_CFG_ALARM_RECORD, KX_SAME(trigger), KX_SAME(recordtime));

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
  static constexpr auto kFields =
      std::tuple_cat(ActionFields<KX_CFG_ALARM_INPUT_ACTION>(),
                     std::tuple{Field{&QxpCa2aicfgRecord::preset, &KX_CFG_ALARM_INPUT_ACTION::preset}});
};

KX_FIELDS(QxpAlarmoutcfgRecord, KX_CFG_ALARM_OUT, KX_SAME(ao0), KX_SAME(ao1), KX_SAME(ao0alarm),
          KX_SAME(ao1alarm), KX_SAME(holdtime));

// The camera keeps the image values over a restart.
KX_FIELDS(QxpVicfgRecord, KX_CFG_IMAGE, KX_SAME(bright), KX_SAME(contrast), KX_SAME(hue), KX_SAME(saturation),
          KX_SAME(lampfrequency), KX_SAME(reverse), KX_SAME(gain), InFix{&R::save, [](int) { return 1; }});

// The parity indexes a table of four letters: outside 0-3 it reads 3.
KX_FIELDS(QxpPtzcfgRecord, KX_CFG_PTZ_PORT, KX_SAME(type), KX_SAME(baud), KX_SAME(data), KX_SAME(stop),
          KX_SAME(parity), InFix{&R::parity, [](int p) { return p >= 0 && p <= 3 ? p : 3; }}, KX_SAME(addr),
          KX_SAME(hreverse), KX_SAME(vreverse), KX_SAME(protocol),
          List{&R::protocols, &L::protocolCount, &L::protocols});

KX_FIELDS(QxpDiskInfo, KX_CFG_DISK, Field{&R::diskname, &L::name}, Field{&R::disktotal, &L::total},
          Field{&R::diskfree, &L::free});

KX_FIELDS(QxpDevrecordcfgRecord, KX_CFG_DEV_RECORD, KX_SAME(recordtime), KX_SAME(diskreserve),
          KX_SAME(diskstrategy), KX_SAME(filetime), KX_SAME(filestrategy), KX_SAME(rcrdchn),
          KX_SAME(prerecorden), KX_SAME(recordstatus0), KX_SAME(schedule),
          List{&R::disks, &L::diskCount, &L::disks});

KX_FIELDS(QxpMdmbcfgRecord, KX_CFG_MOTION, KX_SAME(enable), KX_SAME(thresh), Field{&R::mbdesc, &L::blocks},
          Field{&R::timestrategy, &L::schedule});

KX_FIELDS(QxpNet3gcfgRecord, KX_CFG_NET3G, KX_SAME(szname), KX_SAME(apn), KX_SAME(account), KX_SAME(password),
          KX_SAME(onlineaddr), KX_SAME(signal), KX_SAME(pppstatus), KX_SAME(hardwardstatus),
          KX_SAME(initfailure), KX_SAME(ben), KX_SAME(rebooten), KX_SAME(unused), KX_SAME(onlinetype),
          Field{&R::timestrategy, &L::schedule});

KX_FIELDS(QxpWificfgRecord, KX_CFG_WIFI, KX_SAME(wifiname), KX_SAME(wifiip), KX_SAME(wifimask),
          KX_SAME(wifimac), KX_SAME(wifigw), KX_SAME(unused), KX_SAME(wifissid), KX_SAME(apmacaddr),
          KX_SAME(wifiweppass), KX_SAME(wifiexist), KX_SAME(wifidhcp), KX_SAME(wifien), KX_SAME(wifimode),
          KX_SAME(apstrategy), KX_SAME(apchannel), KX_SAME(wifisecen), KX_SAME(wifiauthtype),
          KX_SAME(wifisectype), KX_SAME(wifiwepindex), KX_SAME(wifiweptype));

KX_FIELDS(QxpEthcfgRecord, KX_CFG_ETHERNET, KX_SAME(eth0), KX_SAME(ethip), KX_SAME(ethmask), KX_SAME(ethgw),
          KX_SAME(dns), KX_SAME(ethmac), KX_SAME(ethdhcp), KX_SAME(ipadaen));

KX_FIELDS(QxpOsdcfgRecord, KX_CFG_OSD, KX_SAME(name), KX_SAME(timeen), KX_SAME(timeleft), KX_SAME(timetop),
          KX_SAME(bpsen), KX_SAME(bpsleft), KX_SAME(bpstop), KX_SAME(nameen), KX_SAME(nameleft),
          KX_SAME(nametop), KX_SAME(gpsen), KX_SAME(gpsleft), KX_SAME(gpstop), KX_SAME(osdcolormode));

KX_FIELDS(QxpAlarmhostRecord::Host, KX_CFG_ALARM_HOST_ENTRY, KX_SAME(en), KX_SAME(desc));

KX_FIELDS(QxpAlarmhostRecord, KX_CFG_ALARM_HOST, KX_SAME(hostnum), KX_SAME(hosts),
          Field{&R::timestrategy, &L::schedule});

KX_FIELDS(QxpVideoAlarmRecord, KX_CFG_VIDEO_ALARM, KX_SAME(enable), KX_SAME(thresh),
          Field{&R::timestrategy, &L::schedule});

KX_FIELDS(QxpAlarmincfgRecord, KX_CFG_ALARM_INPUTS, KX_SAME(ai0en), KX_SAME(ai1en), KX_SAME(ai2en),
          KX_SAME(ai3en), Field{&R::timestrategy0, At{&L::schedule, 0}},
          Field{&R::timestrategy1, At{&L::schedule, 1}}, Field{&R::timestrategy2, At{&L::schedule, 2}},
          Field{&R::timestrategy3, At{&L::schedule, 3}});

KX_FIELDS(QxpGuarderRecord, KX_CFG_GUARD, KX_SAME(enable), KX_SAME(time), KX_SAME(preset));

KX_FIELDS(QxpCamerainfoRecord, KX_CFG_CAMERA_INFO, KX_SAME(multiple));

KX_FIELDS(QxpVersionRecord, KX_CHANNEL_LIST, KX_SAME(devid), KX_SAME(devtype), KX_SAME(devname),
          KX_SAME(kernelver), KX_SAME(serverver), KX_SAME(webver),
          List{&R::channels, &L::channelCount, &L::channels});

KX_FIELDS(QxpPresetParam, KX_CFG_PRESET, KX_SAME(num), KX_SAME(reserved), KX_SAME(name));

KX_FIELDS(QxpPresetList, KX_CFG_PRESET_LIST, List{&R::presets, &L::count, &L::presets});

KX_FIELDS(QxpTourList, KX_CFG_TOUR_LIST, List{&R::tours, &L::count, &L::tours});

KX_FIELDS(QxpUserpasswdRecord, QxpUserpasswdRecord, KX_SAME(user), KX_SAME(passwd), KX_SAME(group));

KX_FIELDS(QxpUserList, KX_CFG_USER_LIST, List{&R::users, &L::count, &L::users});

#undef KX_SAME
#undef KX_FIELDS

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
