// The id tables: one row per id with the byte size of the caller's record,
// the operation, and the conversion between the caller's layout and the
// parameter record by the record's field table (configlayouts.h). A get converts into a cleared scratch
// record and copies it out only on success, so a failed get leaves the
// caller's buffer as it was.
#include "configdispatch.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "configlayouts.h"
#include "kx_net/kx_config.h"
#include "kxtrace.h"
#include "qxpreader.h"

namespace kxnet {

namespace {

using GetFn = int (*)(CQxpProtocol& p, const uint8_t* in, uint8_t* out);
using SetFn = int (*)(CQxpProtocol& p, const uint8_t* in);

// A nonzero result of run only means failure here, because Get folds it into kFailed. The byte
// count sizes the scratch record, is the number of bytes copied to the caller, and becomes
// *length, so run must write no more than that many bytes.
struct GetRow {
  int bytes;
  GetFn run;
};
// The byte count is only reported through SetRecordSize. Set receives no length, so the caller has
// to supply at least that many bytes before run reads them.
struct SetRow {
  int bytes;
  bool passThrough;  // the operation's result goes back unchanged
  SetFn run;
};

// --- Field helpers ---

// The caller's bytes as its layout; a record shorter than the layout (the
// 32-byte video-loss action) leaves the rest zero.
template <class L>
L Load(const uint8_t* in, size_t bytes = sizeof(L)) {
  L l;
  memset(&l, 0, sizeof l);
  // The smaller of the two sizes bounds the copy, so a count above the layout's size cannot write
  // past l.
  memcpy(&l, in, std::min(bytes, sizeof l));
  return l;
}

// Stamps the byte count over the first four bytes of l itself and then copies l out, so with
// withSize the layout must begin with its size field. With bytes = 32 the field says 32 and at
// most 32 bytes leave, however long the layout is.
template <class L>
void Emit(uint8_t* out, L& l, size_t bytes = sizeof(L), bool withSize = true) {
  if (withSize) {
    const uint32_t size = static_cast<uint32_t>(bytes);
    memcpy(&l, &size, sizeof size);
  }
  memcpy(out, &l, std::min(bytes, sizeof l));
}

// A text field of a record copied whole ends inside its field.
template <size_t N>
void Terminate(char (&field)[N]) {
  // The last character is given up even when the text fills the field: in a field of 4, "abcd"
  // becomes "abc".
  field[N - 1] = '\0';
}

// A record that is copied whole in both directions.
template <class R>
R LoadWhole(const uint8_t* in) {
  R r;
  memcpy(&r, in, sizeof r);
  return r;
}

// No size is stamped here: the record's own bytes are the caller's layout, so changing a member of
// R changes what callers receive.
template <class R>
void EmitWhole(uint8_t* out, const R& r) {
  memcpy(out, &r, sizeof r);
}

// --- Row makers: one template per shape of row ---

// A get whose record converts into the caller's layout by its field table;
// `bytes` cuts the layout (the 32-byte video-loss action), and a layout
// without a size field leaves offset 0 alone.
template <class L, class R, int (CQxpProtocol::*Op)(R*), size_t Bytes = sizeof(L), bool WithSize = true>
int GetConv(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  // The operation is a template argument, so each instance is a plain function that fits the run
  // pointer of GetRow. The record starts value-initialized, so a member the operation leaves alone
  // does not carry stray memory to the caller.
  R r{};
  const int rc = (p.*Op)(&r);
  if (rc != 0) return rc;
  auto l = std::make_unique<L>();  // cleared; the lists are too big for a stack
  // The field table for this pair of types is chosen at compile time; a pair without a
  // LayoutFields entry does not build.
  Convert(*l, r);
  Emit(out, *l, Bytes, WithSize);
  return 0;
}

// Bytes goes both into the row and into GetConv, so the scratch record Get allocates and the copy
// Emit makes have the same limit. A cut of 32 gives a 32-byte scratch record and a 32-byte copy.
template <class L, class R, int (CQxpProtocol::*Op)(R*), size_t Bytes = sizeof(L), bool WithSize = true>
constexpr GetRow Conv() {
  return {static_cast<int>(Bytes), &GetConv<L, R, Op, Bytes, WithSize>};
}

// A get of a record the caller takes as it is.
template <class R, int (CQxpProtocol::*Op)(R*)>
int GetWhole(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  R r{};
  const int rc = (p.*Op)(&r);
  if (rc == 0) EmitWhole(out, r);
  return rc;
}

// The row's size is taken from the record type, so the scratch record fits what EmitWhole copies
// without a hand-kept number.
template <class R, int (CQxpProtocol::*Op)(R*)>
constexpr GetRow Whole() {
  return {static_cast<int>(sizeof(R)), &GetWhole<R, Op>};
}

// A get whose request is the caller's record itself.
template <class R, int (CQxpProtocol::*Op)(R*)>
int GetAsked(CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
  // The operation works on a local copy because it takes a writable record: it reads the request
  // from it and may overwrite it, while the caller's bytes must survive a failure.
  auto r = LoadWhole<R>(in);
  const int rc = (p.*Op)(&r);
  if (rc == 0) EmitWhole(out, r);
  return rc;
}

// The caller's bytes become a layout, the layout becomes a record through the In side of its field
// table, and the operation gets that local record, which lives only for the call. With a cut of 32
// bytes, the fields beyond it reach the record as zero.
template <class L, class R, int (CQxpProtocol::*Op)(const R*), size_t Bytes = sizeof(L)>
int SetConv(CQxpProtocol& p, const uint8_t* in) {
  const R r = FromLayout<R>(Load<L>(in, Bytes));
  return (p.*Op)(&r);
}

// passThrough is false, so Set reports a nonzero result of these operations as kFailed.
template <class L, class R, int (CQxpProtocol::*Op)(const R*), size_t Bytes = sizeof(L)>
constexpr SetRow SetConvRow() {
  return {static_cast<int>(Bytes), false, &SetConv<L, R, Op, Bytes>};
}

// A set of a record taken whole; its texts are cut inside their fields.
template <class R, int (CQxpProtocol::*Op)(const R*), auto... Texts>
int SetWhole(CQxpProtocol& p, const uint8_t* in) {
  // The copy is writable, so the texts can be terminated without touching the caller's const
  // buffer. With no Texts listed the fold below does nothing and the record is sent as it came.
  auto r = LoadWhole<R>(in);
  (Terminate(r.*Texts), ...);
  return (p.*Op)(&r);
}

// Texts names the char array members to terminate. A new text member of R has to be added to its
// row by hand, since nothing here finds it.
template <class R, int (CQxpProtocol::*Op)(const R*), auto... Texts>
constexpr SetRow SetWholeRow(bool passThrough = false) {
  return {static_cast<int>(sizeof(R)), passThrough, &SetWhole<R, Op, Texts...>};
}

// --- Special layouts ---

int GetChannels(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  // This row's 364 bytes are written by hand in the table, while Emit copies sizeof l. The two
  // must stay equal, because a larger layout would run past the scratch record.
  QxpVersionRecord r;
  const int rc = p.GetVersion(&r);
  if (rc != 0) return rc;
  KX_CHANNEL_LIST l{};
  ChannelListOut(r, l);
  Emit(out, l, sizeof l, false);  // offset 0 stays 0
  return 0;
}

// The input comes from the caller's record and goes back beside the reply.
int GetInputAction(CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
  // Copied rather than read through a cast, as the caller's bytes need not be aligned for an int.
  int32_t input = 0;
  memcpy(&input, in + offsetof(KX_CFG_ALARM_INPUT_ACTION, aisel), sizeof input);
  QxpCa2aicfgRecord r;
  const int rc = p.GetAlarmAction(input, &r);
  if (rc != 0) return rc;
  auto l = ToLayout<KX_CFG_ALARM_INPUT_ACTION>(r);
  // The field table has no entry for the input, so ToLayout leaves it zero. Without this line a
  // request for input 2 would come back labelled 0.
  l.aisel = input;
  Emit(out, l);
  return 0;
}

// The input number is a separate argument of the operation because the record has no member for
// it; FromLayout fills the action fields and the preset.
int SetInputAction(CQxpProtocol& p, const uint8_t* in) {
  const auto l = Load<KX_CFG_ALARM_INPUT_ACTION>(in);
  const auto r = FromLayout<QxpCa2aicfgRecord>(l);
  return p.SetAlarmAction(l.aisel, &r);
}

// The whole record is the query and, on success, the reply.
int SearchFiles(CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
  // On the heap because of its size: the table row for this record counts 25676 bytes.
  auto r = std::make_unique<QxpSearchfilecfgRecord>();
  memcpy(r.get(), in, sizeof *r);
  QxpSearchfilecfgRecord query;
  // Only the bytes in front of count are saved, and only they are read again below; the rest of
  // query stays uninitialized. They must be saved before the search, which works in place on r.
  memcpy(&query, in, offsetof(QxpSearchfilecfgRecord, count));
  const int rc = p.SearchFile(r.get());
  if (rc != 0) return rc;
  // The query comes back with the names: a caller asks for the next part
  // with the same record.
  memcpy(r.get(), &query, offsetof(QxpSearchfilecfgRecord, count));
  EmitWhole(out, *r);
  return rc;
}

int SetVideoMask(CQxpProtocol& p, const uint8_t* in) {
  const auto l = Load<KX_CFG_VIDEO_MASKS>(in);
  // The id picks the entry: outside 0-7 it would read past the table.
  if (l.maskid < 0 || l.maskid > 7) return CConfigDispatch::kFailed;
  // One entry is sent per call: with maskid 3 the operation gets masks[3] and the caller's other
  // entries are not used. The pointer leads into the local copy, so it is valid only during the
  // call.
  return p.SetVideoMask(l.maskid, &l.masks[l.maskid]);
}

// The user rows share one record and one rule: both texts are terminated, and the operation's own
// result reaches the caller instead of kFailed.
template <int (CQxpProtocol::*Op)(const QxpUserEntry*)>
constexpr SetRow UserRow() {
  return SetWholeRow<QxpUserEntry, Op, &QxpUserEntry::user, &QxpUserEntry::password>(true);
}

using P = CQxpProtocol;

// Built on the first call, which C++ makes safe between threads, and only read afterwards. Each id
// may have one row: a second row with the same key would be dropped without an error. Ids that Get
// answers before its lookup have no row here.
const std::map<unsigned, GetRow>& GetTable() {
  static const std::map<unsigned, GetRow> table = {
      {0x20000001, {364, &GetChannels}},
      {0x20000002, Conv<KX_CFG_AUDIO, QxpAudiocfgRecord, &P::GetAudio>()},
      {0x20000003, Conv<KX_CFG_ALARM_SOUND, QxpCasoundRecord, &P::GetAlarmSound>()},
      {0x20000004, Conv<KX_CFG_ALARM_FTP, QxpCaftpRecord, &P::GetAlarmFtp>()},
      {0x20000005, Conv<KX_CFG_ALARM_EMAIL, QxpCaemailcfgRecord, &P::GetAlarmEmail>()},
      {0x20000006, Conv<KX_CFG_ALARM_CENTER, QxpCacentercfgRecord, &P::GetAlarmCenter>()},
      {0x20000007, Conv<KX_CFG_ALARM_RECORD, QxpCarecordcfgRecord, &P::GetAlarmRecord>()},
      {0x20000008, Conv<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord, &P::GetMotionAction>()},
      // The first seven fields only.
      {0x20000009, Conv<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord, &P::GetVideoLossAction, 32>()},
      {0x20000010, {76, &GetInputAction}},
      {0x20000011, Conv<KX_CFG_ALARM_OUT, QxpAlarmoutcfgRecord, &P::GetAlarmOut>()},
      {0x20000012, Conv<KX_CFG_IMAGE, QxpVicfgRecord, &P::GetImage>()},
      {0x20000014, Conv<KX_CFG_PTZ_PORT, QxpPtzcfgRecord, &P::GetPtzCfg>()},
      {0x20000015, Conv<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord, &P::GetDevRecord>()},
      // The protocol fills the mask entries; bytes 0-7 stay cleared.
      {0x20000016,
       {200, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) { return p.GetVideoMasks(out); }}},
      {0x20000017, Conv<KX_CFG_MOTION, QxpMdmbcfgRecord, &P::GetMotion>()},
      {0x20000018, Conv<KX_CFG_NET3G, QxpNet3gcfgRecord, &P::GetNet3g>()},
      {0x20000019, Conv<KX_CFG_WIFI, QxpWificfgRecord, &P::GetWifi>()},
      {0x20000020, Conv<KX_CFG_ETHERNET, QxpEthcfgRecord, &P::GetEthernet>()},
      {0x20000021, Conv<KX_CFG_OSD, QxpOsdcfgRecord, &P::GetOsd>()},
      // This layout has no size.
      {0x20000022,
       Conv<KX_CFG_ALARM_HOST, QxpAlarmhostRecord, &P::GetAlarmHost, sizeof(KX_CFG_ALARM_HOST), false>()},
      {0x20000023, Conv<KX_CFG_GUARD, QxpGuarderRecord, &P::GetGuarder>()},
      {0x20000024, Conv<KX_CFG_PRESET_LIST, QxpPresetList, &P::GetPresets>()},
      {0x20000025, Conv<KX_CFG_TOUR_LIST, QxpTourList, &P::GetTours>()},
      {0x20000026, Whole<QxpEnccfgRecord, &P::GetEncoder>()},
      {0x20000027, Whole<QxpDevvecfgRecord, &P::GetDevve>()},
      {0x20000028, Conv<KX_CFG_USER_LIST, QxpUserList, &P::GetUsers>()},
      {0x20000032, Conv<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &P::GetVideoLoss>()},
      {0x20000033, Conv<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord, &P::GetAlarmIn>()},
      {0x20000034, Whole<QxpPortcfgRecord, &P::GetPorts>()},
      {0x20000035, Whole<QxpUpnpcfgRecord, &P::GetUpnp>()},
      {0x20000036, Whole<QxpPppoecfgRecord, &P::GetPppoe>()},
      {0x20000037, Whole<QxpDdnscfgRecord, &P::GetDdns>()},
      {0x20000038, Whole<QxpTimecfgRecord, &P::GetTime>()},
      // The caller's record is also the request (its id).
      {0x20000041, {40, &GetAsked<QxpEncryptstrRecord, &P::GetEncryptStr>}},
      {0x20000042, Whole<QxpDevvecfgChnsRecord, &P::GetDevveChannels>()},
      {0x20000044, Conv<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &P::GetMaskAlarm>()},
      {0x20000045, Whole<QxpSambarecordcfgRecord, &P::GetSamba>()},
      {0x20000046,
       {12,
        +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
          // Three ints of 4 bytes make up the 12 bytes of this row.
          int32_t caps[3] = {};
          const int rc = p.GetCapabilities(caps);
          if (rc == 0) memcpy(out, caps, sizeof caps);
          return rc;
        }}},
      {0x30000100, Whole<QxpImageCtrlRecord, &P::GetImageCtrl>()},
      {0x30000101, Whole<QxpImageCtrlRecord, &P::InquireStatus>()},
      {0x30000107, Conv<KX_CFG_CAMERA_INFO, QxpCamerainfoRecord, &P::GetCameraInfo>()},
      {0x4001000, {25676, &SearchFiles}},
  };
  return table;
}

// Built once on first use, like the get table. A size of 0 marks a command without a record, whose
// function never looks at the buffer. Rows marked true hand the operation's result to the caller,
// so changing that flag changes the values callers see.
const std::map<unsigned, SetRow>& SetTable() {
  static const std::map<unsigned, SetRow> table = {
      {0x00000001, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl0(); }}},
      {0x00000002, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl1(); }}},
      {0x00000003, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl2(); }}},
      {0x00000004, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.StartManualRecord(); }}},
      {0x00000005, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.StopManualRecord(); }}},
      {0x30000001,
       {364, false,
        +[](CQxpProtocol& p, const uint8_t* in) {
          const auto l = Load<KX_CHANNEL_LIST>(in);
          // A fresh record carries the name alone, so whatever else the caller left in the channel
          // list does not reach the operation.
          QxpVersionRecord r;
          r.devname = Text(l.devname);  // the other texts are not sent
          return p.SetDeviceName(&r);
        }}},
      {0x30000002, SetConvRow<KX_CFG_AUDIO, QxpAudiocfgRecord, &P::SetAudio>()},
      {0x30000003, SetConvRow<KX_CFG_ALARM_SOUND, QxpCasoundRecord, &P::SetAlarmSound>()},
      {0x30000004, SetConvRow<KX_CFG_ALARM_FTP, QxpCaftpRecord, &P::SetAlarmFtp>()},
      {0x30000005, SetConvRow<KX_CFG_ALARM_EMAIL, QxpCaemailcfgRecord, &P::SetAlarmEmail>()},
      {0x30000006, SetConvRow<KX_CFG_ALARM_CENTER, QxpCacentercfgRecord, &P::SetAlarmCenter>()},
      {0x30000007, SetConvRow<KX_CFG_ALARM_RECORD, QxpCarecordcfgRecord, &P::SetAlarmRecord>()},
      {0x30000008, SetConvRow<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord, &P::SetMotionAction>()},
      {0x30000009, SetConvRow<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord, &P::SetVideoLossAction, 32>()},
      {0x30000010, {76, false, &SetInputAction}},
      {0x30000011, SetConvRow<KX_CFG_ALARM_OUT, QxpAlarmoutcfgRecord, &P::SetAlarmOut>()},
      {0x30000012, SetConvRow<KX_CFG_IMAGE, QxpVicfgRecord, &P::SetImage>()},
      {0x30000014, SetConvRow<KX_CFG_PTZ_PORT, QxpPtzcfgRecord, &P::SetPtzCfg>()},
      {0x30000015, SetConvRow<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord, &P::SetDevRecord>()},
      {0x30000016, {200, false, &SetVideoMask}},
      {0x30000017, SetConvRow<KX_CFG_MOTION, QxpMdmbcfgRecord, &P::SetMotion>()},
      {0x30000018, SetConvRow<KX_CFG_NET3G, QxpNet3gcfgRecord, &P::SetNet3g>()},
      {0x30000019, SetConvRow<KX_CFG_WIFI, QxpWificfgRecord, &P::SetWifi>()},
      {0x30000020, SetConvRow<KX_CFG_ETHERNET, QxpEthcfgRecord, &P::SetEthernet>()},
      {0x30000021, SetConvRow<KX_CFG_OSD, QxpOsdcfgRecord, &P::SetOsd>()},
      {0x30000022, SetConvRow<KX_CFG_ALARM_HOST, QxpAlarmhostRecord, &P::SetAlarmHost>()},
      {0x30000023, SetConvRow<KX_CFG_GUARD, QxpGuarderRecord, &P::SetGuarder>()},
      {0x30000024,
       {40, true,
        +[](CQxpProtocol& p, const uint8_t* in) {
          const auto l = Load<KX_CFG_PRESET_SET>(in);
          QxpPresetParam r;
          r.num = l.preset;
          // Text stops at the end of the field, so a name that fills it without a terminator is
          // still read correctly.
          r.name = Text(l.name);
          return p.SetPreset(&r);
        }}},
      {0x30000025,
       {8, true,
        +[](CQxpProtocol& p, const uint8_t* in) {
          // Only 8 bytes are read because the caller's record for this id ends there; loading the
          // whole layout would run past it. The name stays zero and is not used.
          const auto l = Load<KX_CFG_PRESET_SET>(in, 8);
          QxpPresetParam r;
          r.num = l.preset;
          return p.ClearPreset(&r);
        }}},
      {0x30000026,
       {8372, true,
        +[](CQxpProtocol& p, const uint8_t* in) {
          // The tour lies behind a header in the caller's layout, so the copy starts at its offset
          // instead of at byte 0. The record is kept on the heap because of its size.
          auto t = std::make_unique<QxpTourRecord>();
          memcpy(t.get(), in + offsetof(KX_CFG_TOUR_SET, tour), sizeof *t);
          return p.SetTour(t.get());
        }}},
      {0x30000027, SetWholeRow<QxpEnccfgRecord, &P::SetEncoder>(true)},
      {0x30000028, UserRow<&P::AddUser>()},
      {0x30000029, UserRow<&P::DeleteUser>()},
      {0x30000030, UserRow<&P::ModifyUser>()},
      {0x30000031, SetWholeRow<QxpAuthenRecord, &P::SetAuthen>(true)},
      {0x30000032, SetConvRow<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &P::SetVideoLoss>()},
      {0x30000033, SetConvRow<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord, &P::SetAlarmIn>()},
      {0x30000034, SetWholeRow<QxpPtzMaskRecord, &P::PtzMask>()},
      {0x30000035, SetWholeRow<QxpPortcfgRecord, &P::SetPorts>()},
      {0x30000036, SetWholeRow<QxpUpnpcfgRecord, &P::SetUpnp>()},
      {0x30000037, SetWholeRow<QxpPppoecfgRecord, &P::SetPppoe, &QxpPppoecfgRecord::pppoeuser,
                               &QxpPppoecfgRecord::pppoepasswd>()},
      {0x30000038,
       SetWholeRow<QxpDdnscfgRecord, &P::SetDdns, &QxpDdnscfgRecord::ddnssupport0,
                   &QxpDdnscfgRecord::ddnssupport1, &QxpDdnscfgRecord::ddnsuser,
                   &QxpDdnscfgRecord::ddnspasswd, &QxpDdnscfgRecord::ddnsurl, &QxpDdnscfgRecord::user,
                   &QxpDdnscfgRecord::password, &QxpDdnscfgRecord::maindomain>()},
      {0x30000039, SetWholeRow<QxpTimecfgRecord, &P::SetTime, &QxpTimecfgRecord::ntphost>()},
      {0x30000040,
       {4, false,
        +[](CQxpProtocol& p, const uint8_t* in) {
          int32_t first = 0;  // only the first int chooses the command
          memcpy(&first, in, sizeof first);
          return p.Update(&first);
        }}},
      {0x30000041, SetWholeRow<QxpEncryptstrRecord, &P::SetEncryptStr, &QxpEncryptstrRecord::string>()},
      {0x30000042,
       {8, false,
        +[](CQxpProtocol& p, const uint8_t* in) {
          const auto l = Load<KX_CFG_TIME_SYNC>(in);
          // The record is cleared so that everything but the time goes to the operation as zero.
          QxpTimecfgRecord r{};
          r.time = l.time;
          return p.PowerOnTimeSync(&r);
        }}},
      {0x30000043, SetWholeRow<QxpDevvecfgChnsRecord, &P::SetDevveChannels>()},
      {0x30000044, SetConvRow<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &P::SetMaskAlarm>()},
      {0x30000045, SetWholeRow<QxpSambarecordcfgRecord, &P::SetSamba, &QxpSambarecordcfgRecord::path,
                               &QxpSambarecordcfgRecord::user, &QxpSambarecordcfgRecord::passwd>()},
      {0x30000046,
       {8, true,
        +[](CQxpProtocol& p, const uint8_t* in) {
          // The 8 bytes of this row fill both ints, so neither needs an initial value.
          int32_t values[2];
          memcpy(values, in, sizeof values);
          return p.SetPtz20Type9Cmd17(values);
        }}},
      {0x30000100, SetWholeRow<QxpImageCtrlRecord, &P::SetImageCtrl>()},
      {0x30000101, SetWholeRow<QxpImageCtrlRecord, &P::ResetImageCtrl>()},
      {0x30000102, SetWholeRow<QxpImageCtrlRecord, &P::SetImageCtrlMode>()},
      {0x30000103, SetWholeRow<QxpImageCtrlRecord, &P::SetShutterSpeed>()},
      {0x30000104, SetWholeRow<QxpImageCtrlRecord, &P::SetNorth>()},
      {0x30000105, SetWholeRow<QxpImageCtrlRecord, &P::SetOsdStrEnable>()},
      {0x30000106, SetWholeRow<QxpOsdStrRecord, &P::SetOsdStr, &QxpOsdStrRecord::content>()},
  };
  return table;
}

// Kept out of the get table because this get changes a single field of the caller's record and
// returns the operation's own result, which a table row cannot do.
constexpr unsigned kAuthenGet = 0x20000029;

}  // namespace

int CConfigDispatch::Get(CQxpProtocol& protocol, unsigned id, void* buffer, int* length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // These write into the caller's record themselves and hand their result on.
  if (id == KX_CFG_RAW_GET || id == KX_CFG_RAW_SET) {
    // Both raw ids take this path. The operation works directly on the caller's buffer, so the
    // promise that a failed get leaves it untouched does not cover them.
    return protocol.GenGet(static_cast<QxpGenericRecord*>(buffer));
  }
  if (id == kAuthenGet) {
    QxpAuthenRecord r{};
    const int rc = protocol.GetAuthen(&r);
    // One field is written and the rest of the caller's record, its beginning included, stays as
    // it was. On failure nothing is written.
    if (rc == 0) memcpy(bytes + offsetof(KX_CFG_AUTHEN, mode), &r.enable, sizeof r.enable);
    return rc;
  }
  const auto& table = GetTable();
  auto it = table.find(id);
  // Returned before the buffer or *length is touched.
  if (it == table.end()) return kUnknownId;
  const GetRow& row = it->second;
  // Cleared and exactly as long as the row says. The functions fill this instead of the caller's
  // buffer, so one that fails halfway leaves nothing behind.
  std::vector<uint8_t> scratch(static_cast<size_t>(row.bytes), 0);
  // The operation's own code is lost here: a result of 5 or -7 becomes -1. The caller's buffer
  // goes in as the request, which the functions only read.
  if (row.run(protocol, bytes, scratch.data()) != 0) return kFailed;
  // The buffer must hold the row's byte count, which GetRecordSize reports. The incoming *length
  // is not consulted, so the caller has to compare sizes beforehand. Id 0x20000046, for example,
  // copies 12 bytes and sets *length to 12.
  memcpy(bytes, scratch.data(), scratch.size());
  *length = row.bytes;
  return 0;
}

int CConfigDispatch::Set(CQxpProtocol& protocol, unsigned id, const void* buffer) {
  const auto& table = SetTable();
  auto it = table.find(id);
  if (it == table.end()) return kUnknownId;
  const int rc = it->second.run(protocol, static_cast<const uint8_t*>(buffer));
  // If an operation returns 5, id 0x30000028 hands back 5 because its row passes results on, while
  // id 0x30000002 hands back -1.
  if (it->second.passThrough) return rc;
  return rc == 0 ? 0 : kFailed;
}

// The special ids are tested before the table, as in Get. An id that Get handles outside the table
// must be added here too, or its size is reported as -1.
int CConfigDispatch::GetRecordSize(unsigned id) {
  if (id == KX_CFG_RAW_GET || id == KX_CFG_RAW_SET) return static_cast<int>(sizeof(KX_CFG_RAW_TEXT));
  if (id == kAuthenGet) return static_cast<int>(sizeof(KX_CFG_AUTHEN));
  auto it = GetTable().find(id);
  // Both calls return the same static map, so the iterator and the end belong together.
  return it == GetTable().end() ? -1 : it->second.bytes;
}

// A result of 0 is a known id that needs no record, such as 0x00000001. Only -1 means unknown, so
// callers must not treat the two alike.
int CConfigDispatch::SetRecordSize(unsigned id) {
  auto it = SetTable().find(id);
  return it == SetTable().end() ? -1 : it->second.bytes;
}

}  // namespace kxnet
