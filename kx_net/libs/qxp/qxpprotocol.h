#pragma once
// CQxpProtocol: a camera session's text-command protocol object. Login opens
// the channel; every operation then runs one course: a fresh command set for
// the device's protocol version, its builder, one exchange, the success test
// and the copy of the cached record. Operations on one object must not
// overlap (the camera session serialises them).
#include <cstddef>
#include <functional>
#include <vector>

#include "kx_net/kx_net.h"
#include "qxpchannel.h"
#include "qxpcommandset.h"

namespace kxnet {

extern "C" {
// The caller's PTZ packet record: the request's three ints after the size,
// the packet text from byte 16 and the result text from byte 144.
typedef struct QxpPtzPacketRecord {
  uint32_t size;
  int32_t action, step, speed;
  char packet[128];
  char result[1024];
} QxpPtzPacketRecord;
// The caller's generic command record: the command text, then the result.
typedef struct QxpGenericRecord {
  char command[1024];
  char result[1024];
} QxpGenericRecord;
}
static_assert(sizeof(QxpPtzPacketRecord) == 1168 && offsetof(QxpPtzPacketRecord, result) == 144,
              "PTZ packet record");
static_assert(sizeof(QxpGenericRecord) == 2048, "generic command record");

class CQxpProtocol : public CQxpProtocolBase {
 public:
  static constexpr int kNotLoggedIn = 200;
  static constexpr int kFailed = 201;
  static constexpr int kResultSize = 1024;

  using Builder = std::function<void(CQxpCommandSet& set, const CKxString& channel)>;
  using Copier = std::function<void(CQxpCommandSet& set)>;

  CQxpProtocol() = default;
  ~CQxpProtocol() override;
  CQxpProtocol(const CQxpProtocol&) = delete;
  CQxpProtocol& operator=(const CQxpProtocol&) = delete;

  // The channel's login result (0 logged in), or 1 without a channel.
  int Login(KX_HANDLE session, const KX_LOGIN_INFO* login);
  // 0, or -1 without a channel: the channel text of the following operations.
  int SetChannel(CKxString channel);
  // The set for the device's version, replacing the previous one; null for
  // a version without a set.
  CQxpCommandSet* CreateCommandSet();

  // One operation: 200 before login, 201 when nothing was built, the text
  // cannot go out as one line, or the reply fails the test; else 0 after
  // copy. withChannel passes the channel text to the builder.
  int RunCommand(bool withChannel, const Builder& build, const Copier& copy = nullptr);
  // A kept result text into a caller's 1,024 bytes, cut to 1,023 characters.
  static void CopyResultText(char* out, const CKxString& text);

  // Makes the channel ahead of the login, so that another thread may cancel
  // the login through it: false when it cannot be made.
  bool EnsureChannel();
  CQxpChannelOverRtsp* Channel() { return m_qxpChannel; }
  // Protocol "3.0", or "2.0" with the channel's new-PELCO flag set.
  bool NewPelco();
  int NewPelcoFlag();

  // --- Operations (0 passed, 200 not logged in, 201 failed) ---
  int GenGet(QxpGenericRecord* r);
  int GenSet(QxpGenericRecord* r) { return GenGet(r); }
  int Update(const int32_t* record);
  int SearchFile(QxpSearchfilecfgRecord* r);
  int GetAlarmCenter(QxpCacentercfgRecord* r);
  int SetAlarmCenter(const QxpCacentercfgRecord* r);
  int GetAlarmEmail(QxpCaemailcfgRecord* r);
  int SetAlarmEmail(const QxpCaemailcfgRecord* r);
  int GetAlarmFtp(QxpCaftpRecord* r);
  int SetAlarmFtp(const QxpCaftpRecord* r);
  int GetAlarmSound(QxpCasoundRecord* r);
  int SetAlarmSound(const QxpCasoundRecord* r);
  int GetAlarmRecord(QxpCarecordcfgRecord* r);
  int SetAlarmRecord(const QxpCarecordcfgRecord* r);
  int GetVideoLossAction(QxpCa2aicfgRecord* r);
  int SetVideoLossAction(const QxpCa2aicfgRecord* r);
  int GetMotionAction(QxpCa2aicfgRecord* r);
  int SetMotionAction(const QxpCa2aicfgRecord* r);
  int GetAlarmAction(int input, QxpCa2aicfgRecord* r);
  int SetAlarmAction(int input, const QxpCa2aicfgRecord* r);
  int GetAlarmOut(QxpAlarmoutcfgRecord* r);
  int SetAlarmOut(const QxpAlarmoutcfgRecord* r);
  int GetPtzCfg(QxpPtzcfgRecord* r);
  int GetPtzProtocols(std::vector<CKxString>* list);
  int GetVersion(QxpVersionRecord* r);
  int SysCtrl0();
  int SysCtrl1();
  int SysCtrl2();
  int StartManualRecord();
  int StopManualRecord();
  int GetAudio(QxpAudiocfgRecord* r);
  int SetAudio(const QxpAudiocfgRecord* r);
  int GetAuthen(QxpAuthenRecord* r);
  int SetAuthen(const QxpAuthenRecord* r);
  int AddUser(const QxpUserEntry* u);
  int DeleteUser(const QxpUserEntry* u);
  int ModifyUser(const QxpUserEntry* u);
  int GetUsers(QxpUserList* r);
  int GetImage(QxpVicfgRecord* r);
  int SetImage(const QxpVicfgRecord* r);
  int SetPtzCfg(const QxpPtzcfgRecord* r);
  int GetDevRecord(QxpDevrecordcfgRecord* r);
  int SetDevRecord(const QxpDevrecordcfgRecord* r);
  int GetMotion(QxpMdmbcfgRecord* r);
  int SetMotion(const QxpMdmbcfgRecord* r);
  int GetVideoLoss(QxpVideoAlarmRecord* r);
  int SetVideoLoss(const QxpVideoAlarmRecord* r);
  int GetMaskAlarm(QxpVideoAlarmRecord* r);
  int SetMaskAlarm(const QxpVideoAlarmRecord* r);
  int GetAlarmIn(QxpAlarmincfgRecord* r);
  int SetAlarmIn(const QxpAlarmincfgRecord* r);
  int GetPorts(QxpPortcfgRecord* r);
  int SetPorts(const QxpPortcfgRecord* r);
  int GetUpnp(QxpUpnpcfgRecord* r);
  int SetUpnp(const QxpUpnpcfgRecord* r);
  int GetPppoe(QxpPppoecfgRecord* r);
  int SetPppoe(const QxpPppoecfgRecord* r);
  int GetSamba(QxpSambarecordcfgRecord* r);
  int SetSamba(const QxpSambarecordcfgRecord* r);
  int PtzMask(const QxpPtzMaskRecord* r);
  int GetEthernet(QxpEthcfgRecord* r);
  int GetWifi(QxpWificfgRecord* r);
  int SetWifi(const QxpWificfgRecord* r);
  int GetDevveChannels(QxpDevvecfgChnsRecord* r);
  int SetDevveChannels(const QxpDevvecfgChnsRecord* r);
  int GetNet3g(QxpNet3gcfgRecord* r);
  int SetNet3g(const QxpNet3gcfgRecord* r);
  int GetOsd(QxpOsdcfgRecord* r);
  int SetOsd(const QxpOsdcfgRecord* r);
  int GetAlarmHost(QxpAlarmhostRecord* r);
  int SetAlarmHost(const QxpAlarmhostRecord* r);
  int SetDeviceName(const QxpVersionRecord* r);
  int GetEncoder(QxpEnccfgRecord* r);
  int SetEncoder(const QxpEnccfgRecord* r);
  int GetDevve(QxpDevvecfgRecord* r);
  int GetImageCtrl(QxpImageCtrlRecord* r);
  int InquireStatus(QxpImageCtrlRecord* r);
  int GetCameraInfo(QxpCamerainfoRecord* r);
  int SetImageCtrl(const QxpImageCtrlRecord* r);
  int ResetImageCtrl(const QxpImageCtrlRecord* r);
  int SetImageCtrlMode(const QxpImageCtrlRecord* r);
  int SetShutterSpeed(const QxpImageCtrlRecord* r);
  int SetNorth(const QxpImageCtrlRecord* r);
  int SetOsdStrEnable(const QxpImageCtrlRecord* r);
  int SetOsdStr(const QxpOsdStrRecord* r);
  int SetEncryptStr(const QxpEncryptstrRecord* r);
  int PowerOnTimeSync(const QxpTimecfgRecord* r);
  int GetEncryptStr(QxpEncryptstrRecord* r);
  int SetPtz20Type9Cmd17(const int32_t values[2]);

  // Several exchanges.
  int GetTime(QxpTimecfgRecord* r);
  int SetTime(const QxpTimecfgRecord* r);
  int GetDdns(QxpDdnscfgRecord* r);
  int SetDdns(const QxpDdnscfgRecord* r);
  // The caller's 200-byte table: eight masks from byte 8.
  int GetVideoMasks(uint8_t* table);
  int SetVideoMask(int maskid, const QxpVideoMaskRecord* r);
  int SetEthernet(const QxpEthcfgRecord* r);
  int GetGuarder(QxpGuarderRecord* r);
  int SetGuarder(const QxpGuarderRecord* r);
  int GetPresets(QxpPresetList* r);
  int SetPreset(const QxpPresetParam* p);
  int ClearPreset(const QxpPresetParam* p);
  int GetTours(QxpTourList* r);
  int SetTour(const QxpTourRecord* t);
  int RequestAudio(ChannelReplyCallback callback, void* user);
  int ParseAudioReply(int code, const CKxString& reply, int32_t out[5]);
  // Reserved, grain type and PTZ control flag.
  int GetCapabilities(int32_t out[3]);

  // PTZ: the session's operations.
  int CallPreset(const QxpPresetParam* p);
  int CallTour(const QxpTourRecord* t);
  int PtzDirectTo(int v1, int v2, int v3, int v4, int v5, int v6, int v7);
  // Sent without waiting for the answer.
  int PtzControl(const QxpPtzMove* move);
  int PtzControlByCode(QxpPtzPacketRecord* r);
  bool LoggedIn() const { return m_loggedIn != 0; }

 private:
  // The set for an operation: 0 with *set, 200 before login, 201 when the
  // version has no set.
  int StartOperation(CQxpCommandSet** set);
  // The plain operations, with the channel text when the set's builder takes
  // it: a listing whose passed reply copies the record the set keeps, and a
  // setting of one record.
  template <class R>
  int GetRecord(R* out, void (CQxpCommandSet::*list)(CKxString), R CQxpCommandSet::*kept);
  template <class R>
  int GetRecord(R* out, void (CQxpCommandSet::*list)(), R CQxpCommandSet::*kept);
  template <class R>
  int SetRecord(const R* r, void (CQxpCommandSet::*set)(CKxString, const R&));
  template <class R>
  int SetRecord(const R* r, void (CQxpCommandSet::*set)(const R&));
  // The course of RunCommand on a given set.
  int RunOn(CQxpCommandSet* set, bool withChannel, const Builder& build, const Copier& copy);
  // Guard and preset operations: a 2.0 camera of the new PELCO dialect is
  // served by a 3.0 set made for this operation only.
  int RunPelco(const Builder& build, const Copier& copy = nullptr);
  // One exchange of the set's pending text: 0 passed, 201 otherwise.
  int Exchange(CQxpCommandSet* set);
  // A text of the operation's own, sent through the set: 0 or 201.
  int ExchangeText(CQxpCommandSet* set, const char* text);

  CQxpCommandSet* m_commandSet = nullptr;  // owned
};

}  // namespace kxnet
