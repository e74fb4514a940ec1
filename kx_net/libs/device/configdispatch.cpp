// The id tables: one row per id with the byte size of the caller's record,
// the operation, and the conversion between the caller's layout and the
// parameter record, field by field. A get converts into a cleared scratch
// record and copies it out only on success, so a failed get leaves the
// caller's buffer as it was.
#include "configdispatch.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "kx_net/kx_config.h"
#include "kxtrace.h"
#include "configlayouts.h"
#include "qxpreader.h"

namespace kxnet {

namespace {

using GetFn = int (*)(CQxpProtocol& p, const uint8_t* in, uint8_t* out);
using SetFn = int (*)(CQxpProtocol& p, const uint8_t* in);

struct GetRow {
  int bytes;
  GetFn run;
};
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
  memcpy(&l, in, std::min(bytes, sizeof l));
  return l;
}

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
  field[N - 1] = '\0';
}

// A record that is copied whole in both directions.
template <class R>
R LoadWhole(const uint8_t* in) {
  R r;
  memcpy(&r, in, sizeof r);
  return r;
}

template <class R>
void EmitWhole(uint8_t* out, const R& r) {
  memcpy(out, &r, sizeof r);
}

// --- Special layouts ---

int GetChannels(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpVersionRecord r;
  const int rc = p.GetVersion(&r);
  if (rc != 0) return rc;
  KX_CHANNEL_LIST l{};
  ChannelListOut(r, l);
  Emit(out, l, sizeof l, false);  // offset 0 stays 0
  return 0;
}

int GetPresetList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpPresetList r;
  const int rc = p.GetPresets(&r);
  if (rc != 0) return rc;
  auto l = std::make_unique<KX_CFG_PRESET_LIST>();
  PresetListOut(r, *l);
  Emit(out, *l);
  return 0;
}

int GetTourList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpTourList r;
  const int rc = p.GetTours(&r);
  if (rc != 0) return rc;
  auto l = std::make_unique<KX_CFG_TOUR_LIST>();
  TourListOut(r, *l);
  Emit(out, *l);
  return 0;
}

int GetUserList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpUserList r;
  const int rc = p.GetUsers(&r);
  if (rc != 0) return rc;
  KX_CFG_USER_LIST l{};
  UserListOut(r, l);
  Emit(out, l);
  return 0;
}

int SetVideoMask(CQxpProtocol& p, const uint8_t* in) {
  const auto l = Load<KX_CFG_VIDEO_MASKS>(in);
  // The id picks the entry: outside 0-7 it would read past the table.
  if (l.maskid < 0 || l.maskid > 7) return CConfigDispatch::kFailed;
  return p.SetVideoMask(l.maskid, &l.masks[l.maskid]);
}

int SetUserWith(int (CQxpProtocol::*op)(const QxpUserEntry*), CQxpProtocol& p, const uint8_t* in) {
  auto u = LoadWhole<QxpUserEntry>(in);
  Terminate(u.user);
  Terminate(u.password);
  return (p.*op)(&u);
}

// Rows of the ids whose layouts are converted or copied whole.
const std::map<unsigned, GetRow>& GetTable() {
  static const std::map<unsigned, GetRow> table = {
      {0x20000001, {364, &GetChannels}},
      {0x20000002, {24, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpAudiocfgRecord r{};
                      const int rc = p.GetAudio(&r);
                      if (rc == 0) {
                        auto l = AudioOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000003, {32, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCasoundRecord r;
                      const int rc = p.GetAlarmSound(&r);
                      if (rc == 0) {
                        KX_CFG_ALARM_SOUND l{};
                        ToLayout(l.trigger, r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000004, {164, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCaftpRecord r;
                      const int rc = p.GetAlarmFtp(&r);
                      if (rc == 0) {
                        auto l = FtpOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000005, {160, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCaemailcfgRecord r;
                      const int rc = p.GetAlarmEmail(&r);
                      if (rc == 0) {
                        auto l = EmailOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000006, {68, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCacentercfgRecord r;
                      const int rc = p.GetAlarmCenter(&r);
                      if (rc == 0) {
                        KX_CFG_ALARM_CENTER l{};
                        ToLayout(l.trigger, r.trigger);
                        Put(l.achost, r.achost);
                        l.acport = r.acport;
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000007, {36, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCarecordcfgRecord r;
                      const int rc = p.GetAlarmRecord(&r);
                      if (rc == 0) {
                        KX_CFG_ALARM_RECORD l{};
                        ToLayout(l.trigger, r.trigger);
                        l.recordtime = r.recordtime;
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000008, {40, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCa2aicfgRecord r;
                      const int rc = p.GetMotionAction(&r);
                      if (rc == 0) {
                        KX_CFG_ALARM_ACTION l{};
                        ActionToLayout(l, r);
                        Emit(out, l, 40);
                      }
                      return rc;
                    }}},
      {0x20000009, {32, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCa2aicfgRecord r;
                      const int rc = p.GetVideoLossAction(&r);
                      if (rc == 0) {
                        KX_CFG_ALARM_ACTION l{};
                        ActionToLayout(l, r);
                        Emit(out, l, 32);  // the first seven fields only
                      }
                      return rc;
                    }}},
      {0x20000010, {76, +[](CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
                      int32_t input = 0;
                      memcpy(&input, in + offsetof(KX_CFG_ALARM_INPUT_ACTION, aisel), sizeof input);
                      QxpCa2aicfgRecord r;
                      const int rc = p.GetAlarmAction(input, &r);
                      if (rc == 0) {
                        KX_CFG_ALARM_INPUT_ACTION l{};
                        l.aisel = input;
                        ActionToLayout(l, r);
                        Put(l.preset, r.preset);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000011, {24, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpAlarmoutcfgRecord r;
                      const int rc = p.GetAlarmOut(&r);
                      if (rc == 0) {
                        auto l = AlarmOutOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000012, {32, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpVicfgRecord r;
                      const int rc = p.GetImage(&r);
                      if (rc == 0) {
                        auto l = ImageOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000014, {1096, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpPtzcfgRecord r;
                      const int rc = p.GetPtzCfg(&r);
                      if (rc == 0) {
                        auto l = PtzPortOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000015, {1060, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpDevrecordcfgRecord r;
                      const int rc = p.GetDevRecord(&r);
                      if (rc == 0) {
                        auto l = DevRecordOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      // The protocol fills the mask entries; bytes 0-7 stay cleared.
      {0x20000016, {200, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) { return p.GetVideoMasks(out); }}},
      {0x20000017, {1108, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpMdmbcfgRecord r;
                      const int rc = p.GetMotion(&r);
                      if (rc == 0) {
                        auto l = MotionOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000018, {924, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpNet3gcfgRecord r;
                      const int rc = p.GetNet3g(&r);
                      if (rc == 0) {
                        auto l = Net3gOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000019, {336, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpWificfgRecord r;
                      const int rc = p.GetWifi(&r);
                      if (rc == 0) {
                        auto l = WifiOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000020, {204, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpEthcfgRecord r;
                      const int rc = p.GetEthernet(&r);
                      if (rc == 0) {
                        auto l = EthOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000021, {88, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpOsdcfgRecord r;
                      const int rc = p.GetOsd(&r);
                      if (rc == 0) {
                        auto l = OsdOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000022, {1068, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpAlarmhostRecord r;
                      const int rc = p.GetAlarmHost(&r);
                      if (rc == 0) {
                        auto l = AlarmHostOut(r);
                        Emit(out, l, sizeof l, false);  // this layout has no size
                      }
                      return rc;
                    }}},
      {0x20000023, {16, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpGuarderRecord r;
                      const int rc = p.GetGuarder(&r);
                      if (rc == 0) {
                        KX_CFG_GUARD l{};
                        l.enable = r.enable;
                        l.time = r.time;
                        l.preset = r.preset;
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000024, {8368, &GetPresetList}},
      {0x20000025, {133896, &GetTourList}},
      {0x20000026, {32, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpEnccfgRecord r{};
                      const int rc = p.GetEncoder(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000027, {152, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpDevvecfgRecord r{};
                      const int rc = p.GetDevve(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000028, {552, &GetUserList}},
      {0x20000032, {712, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpVideoAlarmRecord r;
                      const int rc = p.GetVideoLoss(&r);
                      if (rc == 0) {
                        auto l = VideoAlarmOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000033, {2820, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpAlarmincfgRecord r;
                      const int rc = p.GetAlarmIn(&r);
                      if (rc == 0) {
                        auto l = AlarmInOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000034, {48, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpPortcfgRecord r{};
                      const int rc = p.GetPorts(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000035, {24, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpUpnpcfgRecord r{};
                      const int rc = p.GetUpnp(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000036, {76, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpPppoecfgRecord r{};
                      const int rc = p.GetPppoe(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000037, {276, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpDdnscfgRecord r{};
                      const int rc = p.GetDdns(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000038, {56, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpTimecfgRecord r{};
                      const int rc = p.GetTime(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      // The caller's record is also the request (its id).
      {0x20000041, {40, +[](CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
                      auto r = LoadWhole<QxpEncryptstrRecord>(in);
                      const int rc = p.GetEncryptStr(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000042, {28, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpDevvecfgChnsRecord r{};
                      const int rc = p.GetDevveChannels(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000044, {712, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpVideoAlarmRecord r;
                      const int rc = p.GetMaskAlarm(&r);
                      if (rc == 0) {
                        auto l = VideoAlarmOut(r);
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      {0x20000045, {328, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpSambarecordcfgRecord r{};
                      const int rc = p.GetSamba(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x20000046, {12, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      int32_t caps[3] = {};
                      const int rc = p.GetCapabilities(caps);
                      if (rc == 0) memcpy(out, caps, sizeof caps);
                      return rc;
                    }}},
      {0x30000100, {48, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpImageCtrlRecord r{};
                      const int rc = p.GetImageCtrl(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x30000101, {48, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpImageCtrlRecord r{};
                      const int rc = p.InquireStatus(&r);
                      if (rc == 0) EmitWhole(out, r);
                      return rc;
                    }}},
      {0x30000107, {16, +[](CQxpProtocol& p, const uint8_t*, uint8_t* out) {
                      QxpCamerainfoRecord r{};
                      const int rc = p.GetCameraInfo(&r);
                      if (rc == 0) {
                        KX_CFG_CAMERA_INFO l{};
                        l.multiple = r.multiple;
                        Emit(out, l);
                      }
                      return rc;
                    }}},
      // The whole record is the query and, on success, the reply.
      {0x4001000, {25676, +[](CQxpProtocol& p, const uint8_t* in, uint8_t* out) {
                     auto r = std::make_unique<QxpSearchfilecfgRecord>();
                     memcpy(r.get(), in, sizeof *r);
                     QxpSearchfilecfgRecord query;
                     memcpy(&query, in, offsetof(QxpSearchfilecfgRecord, count));
                     const int rc = p.SearchFile(r.get());
                     if (rc != 0) return rc;
                     // The query comes back with the names: a caller asks for
                     // the next part with the same record.
                     memcpy(r.get(), &query, offsetof(QxpSearchfilecfgRecord, count));
                     EmitWhole(out, *r);
                     return rc;
                   }}},
  };
  return table;
}

template <class L, class R, int (CQxpProtocol::*Op)(const R*), R (*In)(const L&)>
int SetConv(CQxpProtocol& p, const uint8_t* in) {
  const L l = Load<L>(in);
  const R r = In(l);
  return (p.*Op)(&r);
}

template <class R, int (CQxpProtocol::*Op)(const R*)>
int SetWhole(CQxpProtocol& p, const uint8_t* in) {
  const R r = LoadWhole<R>(in);
  return (p.*Op)(&r);
}

const std::map<unsigned, SetRow>& SetTable() {
  static const std::map<unsigned, SetRow> table = {
      {0x00000001, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl0(); }}},
      {0x00000002, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl1(); }}},
      {0x00000003, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.SysCtrl2(); }}},
      {0x00000004, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.StartManualRecord(); }}},
      {0x00000005, {0, false, +[](CQxpProtocol& p, const uint8_t*) { return p.StopManualRecord(); }}},
      {0x30000001, {364, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      const auto l = Load<KX_CHANNEL_LIST>(in);
                      QxpVersionRecord r;
                      r.devname = Text(l.devname);  // the other texts are not sent
                      return p.SetDeviceName(&r);
                    }}},
      {0x30000002, {24, false, &SetConv<KX_CFG_AUDIO, QxpAudiocfgRecord, &CQxpProtocol::SetAudio, &AudioIn>}},
      {0x30000003,
       {32, false, &SetConv<KX_CFG_ALARM_SOUND, QxpCasoundRecord, &CQxpProtocol::SetAlarmSound, &SoundIn>}},
      {0x30000004, {164, false, &SetConv<KX_CFG_ALARM_FTP, QxpCaftpRecord, &CQxpProtocol::SetAlarmFtp, &FtpIn>}},
      {0x30000005,
       {160, false, &SetConv<KX_CFG_ALARM_EMAIL, QxpCaemailcfgRecord, &CQxpProtocol::SetAlarmEmail, &EmailIn>}},
      {0x30000006, {68, false,
                    &SetConv<KX_CFG_ALARM_CENTER, QxpCacentercfgRecord, &CQxpProtocol::SetAlarmCenter, &CenterIn>}},
      {0x30000007, {36, false,
                    &SetConv<KX_CFG_ALARM_RECORD, QxpCarecordcfgRecord, &CQxpProtocol::SetAlarmRecord, &RecordIn>}},
      {0x30000008,
       {40, false, &SetConv<KX_CFG_ALARM_ACTION, QxpCa2aicfgRecord, &CQxpProtocol::SetMotionAction, &ActionIn>}},
      {0x30000009, {32, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      const QxpCa2aicfgRecord r = ActionIn(Load<KX_CFG_ALARM_ACTION>(in, 32));
                      return p.SetVideoLossAction(&r);
                    }}},
      {0x30000010, {76, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      const auto l = Load<KX_CFG_ALARM_INPUT_ACTION>(in);
                      QxpCa2aicfgRecord r;
                      ActionFromLayout(r, l);
                      r.preset = Text(l.preset);
                      return p.SetAlarmAction(l.aisel, &r);
                    }}},
      {0x30000011,
       {24, false, &SetConv<KX_CFG_ALARM_OUT, QxpAlarmoutcfgRecord, &CQxpProtocol::SetAlarmOut, &AlarmOutIn>}},
      {0x30000012, {32, false, &SetConv<KX_CFG_IMAGE, QxpVicfgRecord, &CQxpProtocol::SetImage, &ImageIn>}},
      {0x30000014, {1096, false, &SetConv<KX_CFG_PTZ_PORT, QxpPtzcfgRecord, &CQxpProtocol::SetPtzCfg, &PtzPortIn>}},
      {0x30000015, {1060, false,
                    &SetConv<KX_CFG_DEV_RECORD, QxpDevrecordcfgRecord, &CQxpProtocol::SetDevRecord, &DevRecordIn>}},
      {0x30000016, {200, false, &SetVideoMask}},
      {0x30000017, {1108, false, &SetConv<KX_CFG_MOTION, QxpMdmbcfgRecord, &CQxpProtocol::SetMotion, &MotionIn>}},
      {0x30000018, {924, false, &SetConv<KX_CFG_NET3G, QxpNet3gcfgRecord, &CQxpProtocol::SetNet3g, &Net3gIn>}},
      {0x30000019, {336, false, &SetConv<KX_CFG_WIFI, QxpWificfgRecord, &CQxpProtocol::SetWifi, &WifiIn>}},
      {0x30000020, {204, false, &SetConv<KX_CFG_ETHERNET, QxpEthcfgRecord, &CQxpProtocol::SetEthernet, &EthIn>}},
      {0x30000021, {88, false, &SetConv<KX_CFG_OSD, QxpOsdcfgRecord, &CQxpProtocol::SetOsd, &OsdIn>}},
      {0x30000022, {1068, false,
                    &SetConv<KX_CFG_ALARM_HOST, QxpAlarmhostRecord, &CQxpProtocol::SetAlarmHost, &AlarmHostIn>}},
      {0x30000023, {16, false, &SetConv<KX_CFG_GUARD, QxpGuarderRecord, &CQxpProtocol::SetGuarder, &GuardIn>}},
      {0x30000024, {40, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      const auto l = Load<KX_CFG_PRESET_SET>(in);
                      QxpPresetParam r;
                      r.num = l.preset;
                      r.name = Text(l.name);
                      return p.SetPreset(&r);
                    }}},
      {0x30000025, {8, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      const auto l = Load<KX_CFG_PRESET_SET>(in, 8);
                      QxpPresetParam r;
                      r.num = l.preset;
                      return p.ClearPreset(&r);
                    }}},
      {0x30000026, {8372, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto t = std::make_unique<QxpTourRecord>();
                      memcpy(t.get(), in + offsetof(KX_CFG_TOUR_SET, tour), sizeof *t);
                      return p.SetTour(t.get());
                    }}},
      {0x30000027, {32, true, &SetWhole<QxpEnccfgRecord, &CQxpProtocol::SetEncoder>}},
      {0x30000028, {72, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      return SetUserWith(&CQxpProtocol::AddUser, p, in);
                    }}},
      {0x30000029, {72, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      return SetUserWith(&CQxpProtocol::DeleteUser, p, in);
                    }}},
      {0x30000030, {72, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      return SetUserWith(&CQxpProtocol::ModifyUser, p, in);
                    }}},
      {0x30000031, {8, true, &SetWhole<QxpAuthenRecord, &CQxpProtocol::SetAuthen>}},
      {0x30000032, {712, false,
                    &SetConv<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &CQxpProtocol::SetVideoLoss, &VideoAlarmIn>}},
      {0x30000033, {2820, false,
                    &SetConv<KX_CFG_ALARM_INPUTS, QxpAlarmincfgRecord, &CQxpProtocol::SetAlarmIn, &AlarmInIn>}},
      {0x30000034, {24, false, &SetWhole<QxpPtzMaskRecord, &CQxpProtocol::PtzMask>}},
      {0x30000035, {48, false, &SetWhole<QxpPortcfgRecord, &CQxpProtocol::SetPorts>}},
      {0x30000036, {24, false, &SetWhole<QxpUpnpcfgRecord, &CQxpProtocol::SetUpnp>}},
      {0x30000037, {76, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpPppoecfgRecord>(in);
                      Terminate(r.pppoeuser);
                      Terminate(r.pppoepasswd);
                      return p.SetPppoe(&r);
                    }}},
      {0x30000038, {276, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpDdnscfgRecord>(in);
                      Terminate(r.ddnssupport0);
                      Terminate(r.ddnssupport1);
                      Terminate(r.ddnsuser);
                      Terminate(r.ddnspasswd);
                      Terminate(r.ddnsurl);
                      Terminate(r.user);
                      Terminate(r.password);
                      Terminate(r.maindomain);
                      return p.SetDdns(&r);
                    }}},
      {0x30000039, {56, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpTimecfgRecord>(in);
                      Terminate(r.ntphost);
                      return p.SetTime(&r);
                    }}},
      {0x30000040, {4, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      int32_t first = 0;  // only the first int chooses the command
                      memcpy(&first, in, sizeof first);
                      return p.Update(&first);
                    }}},
      {0x30000041, {40, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpEncryptstrRecord>(in);
                      Terminate(r.string);
                      return p.SetEncryptStr(&r);
                    }}},
      {0x30000042, {8, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      const auto l = Load<KX_CFG_TIME_SYNC>(in);
                      QxpTimecfgRecord r{};
                      r.time = l.time;
                      return p.PowerOnTimeSync(&r);
                    }}},
      {0x30000043, {28, false, &SetWhole<QxpDevvecfgChnsRecord, &CQxpProtocol::SetDevveChannels>}},
      {0x30000044, {712, false,
                    &SetConv<KX_CFG_VIDEO_ALARM, QxpVideoAlarmRecord, &CQxpProtocol::SetMaskAlarm, &VideoAlarmIn>}},
      {0x30000045, {328, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpSambarecordcfgRecord>(in);
                      Terminate(r.path);
                      Terminate(r.user);
                      Terminate(r.passwd);
                      return p.SetSamba(&r);
                    }}},
      {0x30000046, {8, true, +[](CQxpProtocol& p, const uint8_t* in) {
                      int32_t values[2];
                      memcpy(values, in, sizeof values);
                      return p.SetPtz20Type9Cmd17(values);
                    }}},
      {0x30000100, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::SetImageCtrl>}},
      {0x30000101, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::ResetImageCtrl>}},
      {0x30000102, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::SetImageCtrlMode>}},
      {0x30000103, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::SetShutterSpeed>}},
      {0x30000104, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::SetNorth>}},
      {0x30000105, {48, false, &SetWhole<QxpImageCtrlRecord, &CQxpProtocol::SetOsdStrEnable>}},
      {0x30000106, {52, false, +[](CQxpProtocol& p, const uint8_t* in) {
                      auto r = LoadWhole<QxpOsdStrRecord>(in);
                      Terminate(r.content);
                      return p.SetOsdStr(&r);
                    }}},
  };
  return table;
}

constexpr unsigned kAuthenGet = 0x20000029;

}  // namespace

int CConfigDispatch::Get(CQxpProtocol& protocol, unsigned id, void* buffer, int* length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // These write into the caller's record themselves and hand their result on.
  if (id == KX_CFG_RAW_GET || id == KX_CFG_RAW_SET) {
    return protocol.GenGet(static_cast<QxpGenericRecord*>(buffer));
  }
  if (id == kAuthenGet) {
    QxpAuthenRecord r{};
    const int rc = protocol.GetAuthen(&r);
    if (rc == 0) memcpy(bytes + offsetof(KX_CFG_AUTHEN, mode), &r.enable, sizeof r.enable);
    return rc;
  }
  const auto& table = GetTable();
  auto it = table.find(id);
  if (it == table.end()) return kUnknownId;
  const GetRow& row = it->second;
  std::vector<uint8_t> scratch(static_cast<size_t>(row.bytes), 0);
  if (row.run(protocol, bytes, scratch.data()) != 0) return kFailed;
  memcpy(bytes, scratch.data(), scratch.size());
  *length = row.bytes;
  return 0;
}

int CConfigDispatch::Set(CQxpProtocol& protocol, unsigned id, const void* buffer) {
  const auto& table = SetTable();
  auto it = table.find(id);
  if (it == table.end()) return kUnknownId;
  const int rc = it->second.run(protocol, static_cast<const uint8_t*>(buffer));
  if (it->second.passThrough) return rc;
  return rc == 0 ? 0 : kFailed;
}

int CConfigDispatch::GetRecordSize(unsigned id) {
  if (id == KX_CFG_RAW_GET || id == KX_CFG_RAW_SET) return static_cast<int>(sizeof(KX_CFG_RAW_TEXT));
  if (id == kAuthenGet) return static_cast<int>(sizeof(KX_CFG_AUTHEN));
  auto it = GetTable().find(id);
  return it == GetTable().end() ? -1 : it->second.bytes;
}

int CConfigDispatch::SetRecordSize(unsigned id) {
  auto it = SetTable().find(id);
  return it == SetTable().end() ? -1 : it->second.bytes;
}

}  // namespace kxnet
