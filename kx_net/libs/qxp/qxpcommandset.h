/*
 * Turns typed settings records into camera command texts and turns the replies back into cached
 * records. A builder leaves a text in m_cmdText and a code in m_cmdCode, and that code later
 * decides which record a reply is read into, so a reply has to be parsed before another builder
 * runs on the same object. Builders whose wording can differ between protocol versions are
 * virtual, while the plain ones are shared. Ahead of the class stand the records it exchanges:
 * some own CKxString members and start from defaults, others are flat C structs whose sizes are
 * pinned by assertions.
 */
#pragma once
// CQxpCommandSet: the command set of camera text-command protocol 2.0. One
// builder stores one command text and its code; the channel takes the text,
// sends it and hands the camera's answer to ParseReply, which fills the
// cached record of that code; the operation then tests IsSuccess and copies
// the record out. A new set is made for every operation.
//
// A builder that refuses its arguments leaves no text pending: Sendable()
// is then false and the operation sends nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kxstring.h"
#include "qxpcommand.h"
#include "qxprecords.h"

namespace kxnet {

// --- Alarm linkage, audio, authentication, users, OSD text ---

struct QxpCasoundRecord {
  // The fields start at 0, so a flag that no reply mentions reads as off. The center, email, FTP
  // and record settings embed this struct as their trigger, so a field added here enlarges those
  // four too.
  int interval = 0, ai0en = 0, ai1en = 0, ai2en = 0, ai3en = 0, mden = 0, vlen = 0;
};
struct QxpCacentercfgRecord {
  QxpCasoundRecord trigger;
  CKxString achost;
  int acport = 0;
};
struct QxpCaemailcfgRecord {
  QxpCasoundRecord trigger;
  CKxString smtpserver, smtpuser, smtppasswd, toaddr;
};
struct QxpCaftpRecord {
  QxpCasoundRecord trigger;
  CKxString host, user, passwd, path;
  int type = 0;
};
struct QxpCarecordcfgRecord {
  QxpCasoundRecord trigger;
  int recordtime = 0;
};
struct QxpCa2aicfgRecord {
  // An interval left at 0 counts as not chosen: the 3.0 builders send 10 in its place.
  int interval = 0, acen = 0, emailen = 0, ao0en = 0, ao1en = 0, recorden = 0, sounden = 0, ftpen = 0,
      captureen = 0;
  // Not part of the 3.0 command; SetAlarmAction there sends the integer fields alone.
  CKxString preset;
};
struct QxpAlarmoutcfgRecord {
  int ao0 = 0, ao1 = 0, ao0alarm = 0, ao1alarm = 0, holdtime = 0;
};

extern "C" {
// The structs in this block hold only int32_t values and char arrays, which keeps their layout
// fixed for C callers. They carry no default values, so an instance must be filled or zeroed
// before it is read. A CKxString member would break both the layout and the size assertions below.
typedef struct QxpAudiocfgRecord {
  int32_t inenable, involume, outvolume, codetype, amrbps;
} QxpAudiocfgRecord;
typedef struct QxpAuthenRecord {
  int32_t size, enable;
} QxpAuthenRecord;
// A name or password may fill all 32 bytes and then has no terminating zero. Code that prints
// either one has to bound the read, as the 3.0 AddUser does with %.32s.
typedef struct QxpUserEntry {
  int32_t size;
  char user[32];
  char password[32];
  int32_t group;
} QxpUserEntry;
typedef struct QxpOsdStrRecord {
  int32_t size, index, enable, left, top;
  char content[32];
} QxpOsdStrRecord;
// A PTZ move: code 0-16, step, action (non-zero starts), speed 1-63.
typedef struct QxpPtzMove {
  int32_t code, step, action, speed;
} QxpPtzMove;
// A PTZ packet request: packet code, first and second value, packet text.
typedef struct QxpPtzPacketRequest {
  int32_t action, step, speed;
  char packet[256];
} QxpPtzPacketRequest;
typedef struct QxpPtzMaskRecord {
  int32_t size, action, maskid, maskcolor, maskwidth, maskheight;
} QxpPtzMaskRecord;
}
// Five int32_t fields of 4 bytes give 20. A failed assertion here or below means the layout has
// changed, and callers built against the old one would read wrong fields.
static_assert(sizeof(QxpAudiocfgRecord) == 20, "audio record");
static_assert(sizeof(QxpAuthenRecord) == 8, "authentication record");
// size takes 4 bytes and the two arrays 64, so group begins at 68 and the struct ends at 72.
// Checking the offset as well catches a reordering that leaves the total unchanged.
static_assert(sizeof(QxpUserEntry) == 72 && offsetof(QxpUserEntry, group) == 68, "user entry");
// Five int32_t fields take 20 bytes and content 32.
static_assert(sizeof(QxpOsdStrRecord) == 52, "OSD text record");
static_assert(sizeof(QxpPtzMove) == 16, "PTZ move");
// Three int32_t fields take 12 bytes and packet 256.
static_assert(sizeof(QxpPtzPacketRequest) == 268, "PTZ packet request");
static_assert(sizeof(QxpPtzMaskRecord) == 24, "PTZ mask record");

// Only the virtual builders can be replaced by a derived set. Redeclaring a plain builder in a
// derived class would merely hide it, and a call through a CQxpCommandSet pointer would still
// reach the one here. A command whose wording starts to depend on the protocol version must
// therefore be made virtual first.
class CQxpCommandSet : public CQxpCommand {
 public:
  CQxpCommandSet();
  // The override compiles only because the base destructor is virtual, so deleting a set through a
  // CQxpCommand pointer also destroys the cached records.
  ~CQxpCommandSet() override = default;

  CKxString GetCommandText() override;
  // Virtual because the reply layout changes with the protocol too. The 3.0 set handles the codes
  // whose replies differ and passes the rest to this version.
  void ParseReply(CKxString reply) override;
  int GetCommandCode() override { return m_cmdCode; }
  // The 5 in the parameter is not enforced, since an array parameter is just a pointer. The caller
  // must supply room for five values.
  virtual void ParseAudioReply(int code, CKxString reply, int32_t out[5]);

  // Slot builders (the 3.0 set overrides some of them).
  virtual void StartManualRecord(CKxString sel);
  virtual void StopManualRecord(CKxString sel);
  virtual void AddUser(CKxString sel, const QxpUserEntry& u);
  virtual void ListGuarder(CKxString sel);
  virtual void SetGuarder(CKxString sel, const QxpGuarderRecord& r);
  virtual void SetDevveChannels(const QxpDevvecfgChnsRecord& r);
  virtual void ListMotion(CKxString sel);
  virtual void SetMotion(CKxString sel, const QxpMdmbcfgRecord& r);
  virtual void SetAlarmIn(CKxString sel, const QxpAlarmincfgRecord& r);
  virtual void SetTime(CKxString sel, const QxpTimecfgRecord& r);
  // The empty bodies of ListNtp and SetNtp mean that this set has no separate NTP command. Calling
  // them leaves text and code as they were, so on a new set nothing becomes pending. The 3.0 set
  // supplies real ones with codes 88 and 89.
  virtual void ListNtp() {}
  virtual void SetNtp(const QxpTimecfgRecord&) {}
  virtual void ListVideoMask(CKxString sel, int maskid);
  virtual void SetVideoMask(CKxString sel, int maskid, const QxpVideoMaskRecord& r);
  virtual void SetPtzCfg(CKxString sel, const QxpPtzcfgRecord& r);
  virtual void SetImage(CKxString sel, const QxpVicfgRecord& r);
  virtual void ListAlarmAction(CKxString sel, int aisel);
  virtual void SetAlarmAction(CKxString sel, int aisel, const QxpCa2aicfgRecord& r);
  virtual void SetVideoLossAction(CKxString sel, const QxpCa2aicfgRecord& r);
  virtual void ListAlarmRecord(CKxString sel);
  virtual void SetAlarmRecord(CKxString sel, const QxpCarecordcfgRecord& r);
  virtual void ListAlarmCenter(CKxString sel);
  virtual void SetAlarmCenter(CKxString sel, const QxpCacentercfgRecord& r);
  virtual void ListAlarmEmail(CKxString sel);
  virtual void SetAlarmEmail(CKxString sel, const QxpCaemailcfgRecord& r);
  virtual void ListAlarmFtp(CKxString sel);
  virtual void SetAlarmFtp(CKxString sel, const QxpCaftpRecord& r);
  virtual void ListEncoder(CKxString sel);
  virtual void SetEncoder(CKxString sel, const QxpEnccfgRecord& r);
  // The caller must pass at least two values; the compiler does not check the 2.
  virtual void SetPtz20Type9Cmd17(CKxString sel, const int32_t values[2]);
  virtual void ListAuthen();
  virtual void SetAuthen(const QxpAuthenRecord& r);
  virtual void SearchFile(const QxpSearchfilecfgRecord& query);
  virtual void ListPresets(CKxString sel);
  virtual void SetPreset(CKxString sel, int unused, const QxpPresetParam& p);
  virtual void ClearPreset(CKxString sel, int unused, const QxpPresetParam& p);
  virtual void CallPreset(CKxString sel, int unused, const QxpPresetParam& p);
  // Does nothing here and leaves the pending text alone; in the 3.0 set it names a preset.
  virtual void SetPresetName(CKxString, int, const QxpPresetParam&) {}
  virtual void ListEncryptStr(int id);
  virtual void SetEncryptStr(const QxpEncryptstrRecord& r);
  virtual void PowerOnTimeSync(const QxpTimecfgRecord& r);
  virtual void ListImageCtrl();
  virtual void InquireStatus();
  virtual void ListCameraInfo();
  virtual void SetImageCtrl(const QxpImageCtrlRecord& r);
  virtual void ResetImageCtrl(const QxpImageCtrlRecord& r);
  virtual void SetImageCtrlMode(const QxpImageCtrlRecord& r);
  virtual void SetShutterSpeed(const QxpImageCtrlRecord& r);
  virtual void SetNorth(const QxpImageCtrlRecord& r);
  virtual void SetOsdStrEnable(CKxString sel, const QxpImageCtrlRecord& r);
  virtual void SetOsdStr(CKxString sel, const QxpOsdStrRecord& r);
  virtual void AppendChannel(CKxString sel);

  // Plain builders.
  void ListVersion(CKxString sel);
  void SetDeviceName(CKxString sel, const QxpVersionRecord& r);
  void SysCtrl0();
  void SysCtrl1();
  void SysCtrl2();
  // Takes a bare pointer with no length, so the caller is responsible for passing a complete
  // record.
  void Update(const int32_t* record);
  void ListTime(CKxString sel);
  void ListSamba(CKxString sel);
  void SetSamba(CKxString sel, const QxpSambarecordcfgRecord& r);
  void ListAudio(CKxString sel);
  void SetAudio(CKxString sel, const QxpAudiocfgRecord& r);
  void ModifyUser(CKxString sel, const QxpUserEntry& u);
  void DeleteUser(CKxString sel, const QxpUserEntry& u);
  void ListUsers();
  void ListEth(CKxString sel);
  void SetEth(CKxString sel, const QxpEthcfgRecord& r);
  void SetIpAdapt(CKxString sel, const QxpEthcfgRecord& r);
  void ListWifi(CKxString sel);
  void SetWifi(CKxString sel, const QxpWificfgRecord& r);
  void ListNet3g(CKxString sel);
  void SetNet3g(CKxString sel, const QxpNet3gcfgRecord& r);
  void ListPort(CKxString sel);
  void SetPort(CKxString sel, const QxpPortcfgRecord& r);
  void ListUpnp(CKxString sel);
  void SetUpnp(CKxString sel, const QxpUpnpcfgRecord& r);
  void ListDdns(CKxString sel);
  void SetDdns(CKxString sel, const QxpDdnscfgRecord& r);
  void ListPppoe(CKxString sel);
  void SetPppoe(CKxString sel, const QxpPppoecfgRecord& r);
  void ListImage(CKxString sel);
  void ListImagePlain(CKxString sel);
  void ListOsd(CKxString sel);
  void SetOsd(CKxString sel, const QxpOsdcfgRecord& r);
  void ListVideoLoss(CKxString sel);
  void SetVideoLoss(CKxString sel, const QxpVideoAlarmRecord& r);
  void ListMaskAlarm(CKxString sel);
  void SetMaskAlarm(CKxString sel, const QxpVideoAlarmRecord& r);
  void ListAlarmIn(CKxString sel);
  void ListAlarmHost(CKxString sel);
  void SetAlarmHost(CKxString sel, const QxpAlarmhostRecord& r);
  void ListDevRecord(CKxString sel);
  void SetDevRecord(CKxString sel, const QxpDevrecordcfgRecord& r);
  void ListDevve();
  void ListDevveChannels(const QxpDevvecfgChnsRecord& unused);
  void ListAlarmOut(CKxString sel);
  void SetAlarmOut(CKxString sel, const QxpAlarmoutcfgRecord& r);
  void ListVideoLossAction(CKxString sel);
  void ListMotionAction(CKxString sel);
  void SetMotionAction(CKxString sel, const QxpCa2aicfgRecord& r);
  void ListAlarmSound(CKxString sel);
  void SetAlarmSound(CKxString sel, const QxpCasoundRecord& r);
  void GenGet(const CKxString& text);
  void GenSet(const CKxString& text);
  // Replaces the text but not the code. A reply is then still parsed under the code of the last
  // builder, or under 0 on a new set.
  void SetCommandText(const CKxString& text) { m_cmdText = text; }

  // PTZ, presets, tours, masks, positioning.
  void PtzControl(CKxString sel, int mode, const QxpPtzMove& move);
  void BuildPtzMove(CKxString sel, int code, int step, int action, int speed);
  void PtzControlByCode(CKxString sel, int mode, const QxpPtzPacketRequest& req);
  void BuildPtz20(const QxpPelcod20ctrlRecord& r);
  void ListPtzCfg(CKxString sel);
  void ListTours(CKxString sel);
  void BeginTour(CKxString sel, const QxpTourRecord& t);
  void AddTourPoint(CKxString sel, int tid, const QxpTourPoint& p);
  void EndTour(CKxString sel, const QxpTourRecord& t);
  void CallTour(CKxString sel, const QxpTourRecord& t);
  void PtzMask(CKxString sel, const QxpPtzMaskRecord& r);
  // Sizes and coordinates are unsigned: a negative value would arrive as a huge one, -1 as
  // 4294967295, so callers must bring them into range first.
  void PtzPositionToRect(CKxString sel, int mode, int zoom, uint32_t streamW, uint32_t streamH, uint32_t vw,
                         uint32_t vh, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

  int IsSuccess(CKxString reply) const;
  // A text is pending and is one line (CR, LF would add lines to the body).
  bool Sendable() const;
  // Returns a reference to the member, so the next builder changes what the caller sees. Copy it
  // if it has to outlive this object or that call.
  const CKxString& PendingText() const { return m_cmdText; }

  // Cached records, filled by ParseReply by code.
  QxpSearchfilecfgRecord m_search;
  // The 3.0 set reads NTP replies (code 88) into this same record, so it can hold clock or NTP
  // settings depending on which list command was sent.
  QxpTimecfgRecord m_time;
  QxpSambarecordcfgRecord m_samba;
  QxpPppoecfgRecord m_pppoe;
  QxpDdnscfgRecord m_ddns;
  QxpUpnpcfgRecord m_upnp;
  QxpPortcfgRecord m_port;
  QxpVideoMaskRecord m_mask;
  // The 3.0 parser fills all eight entries from one reply, whichever mask was asked for. Valid
  // indexes are 0 to 7.
  QxpVideoMaskRecord m_masks[8];
  QxpAlarmincfgRecord m_alarmIn;
  QxpVideoAlarmRecord m_videoLoss;
  QxpVideoAlarmRecord m_maskAlarm;
  // For a 3.0 camera, enable holds the number from the mode= field of the reply.
  QxpAuthenRecord m_authen;
  QxpUserList m_users;
  QxpDevvecfgRecord m_devve;
  // Holds one stream at a time. The 3.0 parser picks it by the name given to ListEncoder.
  QxpEnccfgRecord m_enc;
  QxpVersionRecord m_version;
  QxpAudiocfgRecord m_audio;
  QxpCasoundRecord m_trigger;
  QxpCacentercfgRecord m_center;
  QxpCaemailcfgRecord m_email;
  QxpCaftpRecord m_ftp;
  QxpCarecordcfgRecord m_record;
  QxpCa2aicfgRecord m_action;
  QxpAlarmoutcfgRecord m_alarmOut;
  QxpVicfgRecord m_image;
  QxpPtzcfgRecord m_ptz;
  std::vector<CKxString> m_ptzProtocols;
  QxpDevrecordcfgRecord m_devRecord;
  QxpMdmbcfgRecord m_motion;
  QxpEthcfgRecord m_eth;
  QxpWificfgRecord m_wifi;
  QxpNet3gcfgRecord m_net3g;
  QxpOsdcfgRecord m_osd;
  QxpAlarmhostRecord m_alarmHost;
  QxpGuarderRecord m_guarder;
  QxpPresetList m_presets;
  QxpTourList m_tours;
  QxpEncryptstrRecord m_encryptStr;
  QxpDevvecfgChnsRecord m_devveChns;
  QxpImageCtrlRecord m_imageCtrl;
  QxpCamerainfoRecord m_cameraInfo;
  CKxString m_ptz20Result;
  CKxString m_genResult;

 protected:
  // Replaces the pending text and code.
  void Set(int code, const CKxString& text) {
    // Text and code change together, because a text paired with an older code would have its reply
    // read into the wrong record.
    m_cmdCode = code;
    m_cmdText = text;
  }
  // The printf form of Set. The format is argument 3 and the values begin at 4 because the hidden
  // this pointer counts as argument 1. Only plain values may follow the format, so a CKxString has
  // to be turned into a const char* first.
  void Setf(int code, const char* fmt, ...) VYR_PRINTF(3, 4);
  void ParseAlarmLinkage(const CKxString& reply);

  CKxString m_cmdText;
  // 0 until a builder runs; the 3.0 parser has no case for it and hands it to the base parser.
  int32_t m_cmdCode = 0;
};

}  // namespace kxnet
