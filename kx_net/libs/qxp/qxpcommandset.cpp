/*
 * Builds the text commands sent to a QXP device and sorts its replies into records. A builder
 * stores a command text together with a numeric code, and ParseReply later uses that code to
 * choose the record to fill. The order is therefore build, send, parse: another builder in between
 * would change where the reply goes. Builders that refuse their input store an empty text, which
 * Sendable rejects and IsSuccess counts as done. Channel options are added to the finished text,
 * so they come last.
 */
#include "qxpcommandset.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base64.h"
#include "kxtrace.h"
#include "platform/secrets.h"
#include "qxpreader.h"

namespace kxnet {
namespace {

constexpr const char* T = kQxpTerm;

// Numbers of the packet request: which values a packet code carries.
enum Carry { kNone, kD1, kD2, kD12, kPacket };

// A run of packet codes that share one type; their commands count up from firstCmd.
struct PacketBlock {
  int first, last, type, firstCmd;
};

// Type and command of a packet code, 0/0 for an unknown one.
void PacketTypeCmd(int code, int& type, int& cmd) {
  // Code 50 falls in the block 48 to 76, which gives type 11 and command 1 + (50 - 48) = 3. Codes
  // 130 and 131 need a block of their own because their commands are 18 and 19, while 129 ends at
  // 16.
  static constexpr PacketBlock kBlocks[] = {
      {1, 8, 3, 1},      {9, 15, 4, 1},    {16, 21, 5, 1},   {22, 27, 6, 1},   {28, 31, 7, 1},
      {32, 47, 8, 1},    {48, 76, 11, 1},  {77, 92, 12, 1},  {93, 113, 13, 1}, {114, 129, 14, 1},
      {130, 131, 14, 18}, {132, 140, 15, 1}, {1000, 1014, 9, 1},
  };
  // The outputs are written only on a match, so an unknown code leaves whatever the caller put
  // there.
  for (const PacketBlock& b : kBlocks) {
    if (code >= b.first && code <= b.last) {
      type = b.type;
      cmd = b.firstCmd + (code - b.first);
      return;
    }
  }
}

// Tells which request values belong to a code: kD1 takes the step as data1, kD2 the speed as
// data2, kD12 both and kPacket the packet text. The ranges do not overlap, so the order of the
// tests is free. Codes 1000 to 1006 have a type but match no test, and so carry nothing.
Carry PacketCarry(int c) {
  auto in = [c](int a, int b) { return c >= a && c <= b; };
  if (in(1, 3)) return kD2;
  if (c == 4) return kNone;
  if (in(5, 8)) return kD12;
  if (in(9, 13)) return kD2;
  if (c == 14) return kNone;
  if (c == 15) return kD12;
  if (in(16, 20)) return kD2;
  if (c == 21 || c == 22) return kNone;
  if (in(23, 27)) return kD2;
  if (in(28, 30)) return kD2;
  if (c == 31) return kNone;
  if (in(32, 47)) return kD2;
  if (in(48, 49)) return kD1;
  if (c == 50) return kNone;
  if (in(51, 71)) return kD2;
  if (in(72, 73) || c == 75) return kD12;
  if (c == 74) return kNone;
  if (c == 76) return kD2;
  if (c == 77 || c == 82) return kNone;
  if (in(78, 79)) return kD2;
  if (in(80, 81) || in(83, 92)) return kD12;
  if (in(93, 102) || c == 113) return kNone;
  if (in(103, 112)) return kD2;
  if (in(114, 131)) return kPacket;
  if (in(132, 133) || in(137, 138)) return kD2;
  if (in(134, 136) || in(139, 140)) return kD12;
  if (in(1007, 1010)) return kD2;
  if (c == 1011) return kD12;
  return kNone;
}

// Used for hold times and intervals, where 0 is sent as 10.
int Or10(int v) { return v != 0 ? v : 10; }

}  // namespace

CQxpCommandSet::CQxpCommandSet() {
  // Clearing bytes suits flat records only. One with CKxString members, such as QxpVersionRecord,
  // must not join this list, because memset would overwrite the insides of its strings.
  memset(&m_search, 0, sizeof m_search);
  memset(&m_time, 0, sizeof m_time);
  memset(&m_samba, 0, sizeof m_samba);
  memset(&m_pppoe, 0, sizeof m_pppoe);
  memset(&m_ddns, 0, sizeof m_ddns);
  memset(&m_upnp, 0, sizeof m_upnp);
  memset(&m_port, 0, sizeof m_port);
  memset(&m_mask, 0, sizeof m_mask);
  memset(m_masks, 0, sizeof m_masks);
  memset(&m_authen, 0, sizeof m_authen);
  memset(&m_devve, 0, sizeof m_devve);
  memset(&m_enc, 0, sizeof m_enc);
  memset(&m_audio, 0, sizeof m_audio);
  memset(&m_encryptStr, 0, sizeof m_encryptStr);
  memset(&m_devveChns, 0, sizeof m_devveChns);
  memset(&m_imageCtrl, 0, sizeof m_imageCtrl);
  memset(&m_cameraInfo, 0, sizeof m_cameraInfo);
}

void CQxpCommandSet::Setf(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves ap for the real
  // one.
  va_copy(copy, ap);
  const int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A formatting error gives n below 0 and so an empty text, which Sendable refuses.
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte lets vsnprintf write its terminator onto the one that std::string already keeps
  // at its end.
  if (n > 0) vsnprintf(s.data(), s.size() + 1, fmt, ap);
  va_end(ap);
  Set(code, CKxString(s));
}

CKxString CQxpCommandSet::GetCommandText() {
  // The trace gets the text after QxpMaskCommand, while the caller gets the command as built,
  // passwords included.
  KX_TRACE(kTraceInfo)("QXP command\n %s \n", QxpMaskCommand(m_cmdText).str().c_str());
  return m_cmdText;
}

int CQxpCommandSet::IsSuccess(CKxString reply) const {
  // With no command there is no reply to judge, so a refused builder call counts as success here.
  if (m_cmdText.IsEmpty()) return 1;
  return reply.str().find("[Success]") != std::string::npos ? 1 : 0;
}

bool CQxpCommandSet::Sendable() const {
  const std::string& s = m_cmdText.str();
  // The explicit length 3 puts the zero byte into the set; without it the literal would end before
  // that byte. Values inserted by callers can bring such characters in.
  return !s.empty() && s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Must run after Set or Setf, which replace the whole text. An empty selection leaves the command
// without a -chn option.
void CQxpCommandSet::AppendChannel(CKxString sel) {
  if (sel.IsEmpty()) return;
  m_cmdText += CKxString(" -chn ");
  m_cmdText += sel;
}

// One reader serves the linkage codes 53 to 70: it looks for the keys of all the linkage records
// whatever the command was, so a reply is not limited to the record its command names.
void CQxpCommandSet::ParseAlarmLinkage(const CKxString& r) {
  QxpReadText(r, "achost=", T, m_center.achost);
  QxpReadIntZero(r, "acport=", T, m_center.acport);
  QxpReadText(r, "smtpserver=", T, m_email.smtpserver);
  QxpReadText(r, "smtpuser=", T, m_email.smtpuser);
  QxpReadText(r, "smtppasswd=", T, m_email.smtppasswd);
  QxpReadText(r, "toaddr=", T, m_email.toaddr);
  QxpReadText(r, "host=", T, m_ftp.host);
  QxpReadText(r, "passwd=", T, m_ftp.passwd);
  QxpReadText(r, "user=", T, m_ftp.user);
  QxpReadText(r, "path=", T, m_ftp.path);
  QxpReadIntZero(r, "type=", T, m_ftp.type);
  QxpReadIntZero(r, "recordtime=", T, m_record.recordtime);
  QxpReadIntZero(r, "ao0=", T, m_alarmOut.ao0);
  QxpReadIntZero(r, "ao1=", T, m_alarmOut.ao1);
  QxpReadIntZero(r, "ao0alarm=", T, m_alarmOut.ao0alarm);
  QxpReadIntZero(r, "ao1alarm=", T, m_alarmOut.ao1alarm);
  QxpReadIntZero(r, "holdtime=", T, m_alarmOut.holdtime);
  QxpReadIntZero(r, "interval=", T, m_action.interval);
  QxpReadIntZero(r, "acen=", T, m_action.acen);
  QxpReadIntZero(r, "emailen=", T, m_action.emailen);
  QxpReadIntZero(r, "ao0en=", T, m_action.ao0en);
  QxpReadIntZero(r, "ao1en=", T, m_action.ao1en);
  QxpReadIntZero(r, "recorden=", T, m_action.recorden);
  QxpReadIntZero(r, "sounden=", T, m_action.sounden);
  QxpReadIntZero(r, "ftpen=", T, m_action.ftpen);
  QxpReadIntZero(r, "captureen=", T, m_action.captureen);
  QxpReadText(r, "preset=", T, m_action.preset);
  // The interval is read a second time because action and trigger records each have one and the
  // key is the same.
  QxpReadIntZero(r, "interval=", T, m_trigger.interval);
  QxpReadIntZero(r, "ai0en=", T, m_trigger.ai0en);
  QxpReadIntZero(r, "ai1en=", T, m_trigger.ai1en);
  QxpReadIntZero(r, "ai2en=", T, m_trigger.ai2en);
  QxpReadIntZero(r, "ai3en=", T, m_trigger.ai3en);
  QxpReadIntZero(r, "mden=", T, m_trigger.mden);
  QxpReadIntZero(r, "vlen=", T, m_trigger.vlen);
}

void CQxpCommandSet::ParseReply(CKxString reply) {
  const CKxString& r = reply;
  // For commands whose answer is kept as text. A reply "x[Success]ok" is stored as "[Success]ok";
  // without the marker the stored text is the failure message with the command in brackets.
  auto result = [&](CKxString& out, const char* failure) {
    const size_t p = r.str().find("[Success]");
    if (p != std::string::npos) {
      out = CKxString(r.str().substr(p));
    } else {
      out.Format(failure, m_cmdText.str().c_str());
    }
  };
  // The code is the one the last builder stored. Codes without a case, such as 19 from SetEth,
  // change no record.
  switch (m_cmdCode) {
    case 0: m_version.Parse(r); break;
    case 2:
      QxpReadIntZero(r, "inenable=", T, m_audio.inenable);
      QxpReadIntKeep(r, "involume=", T, m_audio.involume);
      QxpReadIntKeep(r, "outvolume=", T, m_audio.outvolume);
      QxpReadIntZero(r, "codetype=", T, m_audio.codetype);
      QxpReadIntZero(r, "amrbps=", T, m_audio.amrbps);
      break;
    case 5: m_presets.Parse(r); break;
    case 10: m_guarder.Parse(r); break;
    case 12: m_tours.ParseTracks(r); break;
    case 14: m_alarmHost.Parse(r); break;
    case 16: m_osd.Parse(r); break;
    case 18: m_eth.Parse(r); break;
    case 20: m_wifi.Parse(r); break;
    case 22: m_net3g.Parse(r); break;
    case 24: m_motion.Parse(r); break;
    case 26: m_videoLoss.Parse(r); break;
    case 28: m_maskAlarm.Parse(r); break;
    case 30: m_alarmIn.Parse(r); break;
    case 32: Parse(m_port, r); break;
    case 34: Parse(m_upnp, r); break;
    case 36: Parse(m_ddns, r); break;
    case 38: Parse(m_pppoe, r); break;
    case 40: Parse(m_time, r); break;
    case 42: Parse(m_samba, r); break;
    case 47: m_devRecord.Parse(r); break;
    case 49: {
      m_ptz.Parse(r);
      // The names are collected afresh from ps0, ps1 and so on up to the first missing number;
      // clearing first keeps a second listing from doubling them.
      m_ptzProtocols.clear();
      for (int n = 0;; ++n) {
        CKxString name;
        if (!QxpReadText(r, QxpKey("ps%d=", n), T, name)) break;
        m_ptzProtocols.push_back(name);
      }
      break;
    }
    case 51: m_image.Parse(r); break;
    case 71: Parse(m_enc, r); break;
    case 73: Parse(m_devve, r); break;
    case 74: m_users.Parse(r); break;
    // ListAuthen and SetAuthen share code 80, so the reply to either one is read here.
    case 80: QxpReadIntKeep(r, "enable=", T, m_authen.enable); break;
    case 82: Parse(m_mask, r); break;
    case 84: Parse(m_search, r); break;
    case 87: result(m_ptz20Result, "PTZ20 命令失败\r\n(%s)"); break;
    // Code 90 comes from both ListImageCtrl and InquireStatus, and both replies land in
    // m_imageCtrl.
    case 90: Parse(m_imageCtrl, r); break;
    case 94: Parse(m_cameraInfo, r); break;
    case 95: Parse(m_encryptStr, r); break;
    case 98: Parse(m_devveChns, r); break;
    case 100: result(m_genResult, "GenGet failed\r\n(%s)"); break;
    case 101: result(m_genResult, "GenSet failed\r\n(%s)"); break;
    default:
      if (m_cmdCode >= 53 && m_cmdCode <= 70) ParseAlarmLinkage(r);
      break;
  }
}

void CQxpCommandSet::ParseAudioReply(int code, CKxString reply, int32_t out[5]) {
  // The caller's code replaces the stored one. Only code 2 reads the audio fields; with another
  // code out receives the values already held.
  m_cmdCode = code;
  ParseReply(reply);  // virtual: a derived set's parser runs
  out[0] = m_audio.inenable;
  out[1] = m_audio.involume;
  out[2] = m_audio.outvolume;
  out[3] = m_audio.codetype;
  out[4] = m_audio.amrbps;
}

// --- Device, version, maintenance ---

void CQxpCommandSet::ListVersion(CKxString) { Set(0, "version -act list"); }
// The quotes keep a name with spaces together as one value.
void CQxpCommandSet::SetDeviceName(CKxString, const QxpVersionRecord& r) {
  Setf(1, "version -act set  -devname \"%s\"", r.devname.str().c_str());
}
void CQxpCommandSet::SysCtrl0() { Set(75, "sysctrl -act set -cmd 0"); }
void CQxpCommandSet::SysCtrl1() { Set(76, "sysctrl -act set -cmd 1"); }
void CQxpCommandSet::SysCtrl2() { Set(77, "sysctrl -act set -cmd 2"); }
// Uses the same device command as SetDevRecord under a code of its own; the start and stop texts
// differ only in the -manual value.
void CQxpCommandSet::StartManualRecord(CKxString sel) {
  Set(78, "devrecordcfg -act set  -manual 1");
  AppendChannel(sel);
}
void CQxpCommandSet::StopManualRecord(CKxString sel) {
  Set(79, "devrecordcfg -act set  -manual 0");
  AppendChannel(sel);
}
void CQxpCommandSet::Update(const int32_t* record) {
  // Only the first number of the record is looked at. A null record gets the short form, as does a
  // first number other than 3.
  Set(85, record != nullptr && record[0] == 3 ? "update -act set -type 3 -progressbar 0" : "update -cmd 0");
}
void CQxpCommandSet::ListTime(CKxString) { Set(40, "timecfg   -act list"); }
void CQxpCommandSet::SetTime(CKxString, const QxpTimecfgRecord& r) {
  Setf(41, "timecfg  -act set  %s ", Format(r).str().c_str());
}
// Has its own formatter because this action sends a different form of the time record from
// SetTime.
void CQxpCommandSet::PowerOnTimeSync(const QxpTimecfgRecord& r) {
  Setf(97, "timecfg -act poweron_sync %s ", FormatPowerOnSync(r).str().c_str());
}
void CQxpCommandSet::ListSamba(CKxString) { Set(42, "sambarecordcfg   -act list"); }
void CQxpCommandSet::SetSamba(CKxString, const QxpSambarecordcfgRecord& r) {
  Setf(43, "sambarecordcfg  -act set  %s ", Format(r).str().c_str());
}
void CQxpCommandSet::SearchFile(const QxpSearchfilecfgRecord& q) {
  Setf(84, "searchfilecfg  %s ", Format(q).str().c_str());
}
void CQxpCommandSet::ListAuthen() { Set(80, "authen  -act list"); }
void CQxpCommandSet::SetAuthen(const QxpAuthenRecord& r) { Setf(80, "authen  -act set -enable %d", r.enable); }
void CQxpCommandSet::ListAudio(CKxString sel) {
  Set(2, "audiocfg -act list");
  AppendChannel(sel);
}
void CQxpCommandSet::SetAudio(CKxString sel, const QxpAudiocfgRecord& r) {
  Setf(3, "audiocfg -act set -inenable %d -involume %d -outvolume %d  -codetype %d -amrbps %d", r.inenable,
       r.involume, r.outvolume, r.codetype, r.amrbps);
  AppendChannel(sel);
}

// --- Users ---

void CQxpCommandSet::AddUser(CKxString, const QxpUserEntry& u) {
  // The precision stops the copy at 32 characters, even in a field that is full and has no
  // terminator.
  Setf(7, "userpasswd -act add -user %.32s -passwd %.32s -group %d", u.user, u.password, u.group);
}
void CQxpCommandSet::ModifyUser(CKxString, const QxpUserEntry& u) {
  Setf(8, "userpasswd -act set -user %.32s -passwd %.32s -group %d", u.user, u.password, u.group);
}
void CQxpCommandSet::DeleteUser(CKxString, const QxpUserEntry& u) {
  Setf(9, "userpasswd -act del -user %.32s", u.user);
}
void CQxpCommandSet::ListUsers() { Set(74, "userpasswd  -act list"); }

// --- Network ---

void CQxpCommandSet::ListEth(CKxString) { Set(18, "ethcfg  -act list"); }
void CQxpCommandSet::SetEth(CKxString, const QxpEthcfgRecord& r) {
  Setf(19, "ethcfg -act set  %s ", r.Format().str().c_str());
}
// Sends one option of the ethcfg command under SetEth's code 19, so the other network settings are
// not part of the text.
void CQxpCommandSet::SetIpAdapt(CKxString, const QxpEthcfgRecord& r) {
  Setf(19, "ethcfg -act set  -ipadaen %d ", r.ipadaen);
}
void CQxpCommandSet::ListWifi(CKxString) { Set(20, "wificfg  -act list"); }
void CQxpCommandSet::SetWifi(CKxString, const QxpWificfgRecord& r) {
  Setf(21, "wificfg -act set  %s ", r.Format().str().c_str());
}
void CQxpCommandSet::ListNet3g(CKxString) { Set(22, "net3gcfg  -act list"); }
void CQxpCommandSet::SetNet3g(CKxString, const QxpNet3gcfgRecord& r) {
  Setf(23, "net3gcfg -act set  %s ", r.Format().str().c_str());
}
void CQxpCommandSet::ListPort(CKxString) { Set(32, "portcfg   -act list"); }
void CQxpCommandSet::SetPort(CKxString, const QxpPortcfgRecord& r) {
  Setf(33, "portcfg  -act set  %s ", Format(r).str().c_str());
}
void CQxpCommandSet::ListUpnp(CKxString) { Set(34, "upnpcfg   -act list"); }
void CQxpCommandSet::SetUpnp(CKxString, const QxpUpnpcfgRecord& r) {
  Setf(35, "upnpcfg  -act set  %s ", Format(r).str().c_str());
}
void CQxpCommandSet::ListDdns(CKxString) { Set(36, "ddnscfg   -act list"); }
void CQxpCommandSet::SetDdns(CKxString, const QxpDdnscfgRecord& r) {
  Setf(37, "ddnscfg  -act set  %s ", Format(r).str().c_str());
}
void CQxpCommandSet::ListPppoe(CKxString) { Set(38, "pppoecfg   -act list"); }
void CQxpCommandSet::SetPppoe(CKxString, const QxpPppoecfgRecord& r) {
  Setf(39, "pppoecfg  -act set  %s ", Format(r).str().c_str());
}

// --- Video, image, OSD, detection ---

#define KX_LIST_CHN(name, code, text) \
  void CQxpCommandSet::name(CKxString sel) {   \
    Set(code, text);                            \
    AppendChannel(sel);                         \
  }
// The format must hold exactly one %s, and expr must name the record r, as the macro's parameter
// is called. The formatted temporary lives until Setf returns, which is long enough because Setf
// copies the text.
#define KX_SET_CHN(name, code, fmt, type, expr)           \
  void CQxpCommandSet::name(CKxString sel, const type& r) { \
    Setf(code, fmt, (expr).str().c_str());                  \
    AppendChannel(sel);                                     \
  }

// In the list and set pairs the setter has the list code plus one, as with 51 and 52. A new list
// code also needs a case in ParseReply before its reply is stored; code 45 has none, so that
// listing leaves m_image alone.
KX_LIST_CHN(ListImage, 51, "vicfg -act list")
KX_SET_CHN(SetImage, 52, "vicfg -act set  %s", QxpVicfgRecord, r.Format())
KX_LIST_CHN(ListImagePlain, 45, "vicfg  -act list")
KX_LIST_CHN(ListOsd, 16, "osdcfg   -act list")
KX_SET_CHN(SetOsd, 17, "osdcfg  -act set  %s ", QxpOsdcfgRecord, r.Format())
KX_LIST_CHN(ListEncoder, 71, "enccfg -act list")
KX_SET_CHN(SetEncoder, 72, "enccfg -act set %s ", QxpEnccfgRecord, Format(r))
KX_LIST_CHN(ListMotion, 24, "mdmbcfg  -act list")
KX_SET_CHN(SetMotion, 25, "mdmbcfg -act set  %s ", QxpMdmbcfgRecord, r.Format())
KX_LIST_CHN(ListVideoLoss, 26, "vlcfg  -act list")
KX_SET_CHN(SetVideoLoss, 27, "vlcfg -act set  %s ", QxpVideoAlarmRecord, r.Format())
KX_LIST_CHN(ListAlarmIn, 30, "alarmincfg  -act list")
KX_SET_CHN(SetAlarmIn, 31, "alarmincfg -act set  %s ", QxpAlarmincfgRecord, r.Format())
KX_LIST_CHN(ListAlarmHost, 14, "alarmhost   -act list")
KX_SET_CHN(SetAlarmHost, 15, "alarmhost  -act set  %s ", QxpAlarmhostRecord, r.Format())
KX_LIST_CHN(ListGuarder, 10, "guarder   -act list")
KX_SET_CHN(SetGuarder, 11, "guarder  -act set  %s ", QxpGuarderRecord, r.Format())
KX_LIST_CHN(ListDevRecord, 47, "devrecordcfg  -act list")
KX_SET_CHN(SetDevRecord, 48, "devrecordcfg -act set   %s", QxpDevrecordcfgRecord, r.Format())
KX_LIST_CHN(ListPtzCfg, 49, "ptzcfg -act list")
KX_SET_CHN(SetPtzCfg, 50, "ptzcfg -act set  %s", QxpPtzcfgRecord, r.Format())
KX_LIST_CHN(ListPresets, 5, "ptz -cmd 34")
KX_LIST_CHN(ListTours, 12, "ptz -cmd 47 ")
KX_LIST_CHN(ListAlarmOut, 53, "alarmoutcfg -act list")
KX_LIST_CHN(ListVideoLossAction, 57, "ca2vlcfg  -act list")
KX_LIST_CHN(ListMotionAction, 59, "ca2mdcfg  -act list")
KX_LIST_CHN(ListAlarmRecord, 61, "carecordcfg  -act list")
KX_LIST_CHN(ListAlarmCenter, 63, "cacentercfg -act list")
KX_LIST_CHN(ListAlarmEmail, 65, "caemailcfg  -act list")
KX_LIST_CHN(ListAlarmFtp, 67, "caftp  -act list")
KX_LIST_CHN(ListAlarmSound, 69, "casound  -act list")
#undef KX_LIST_CHN
#undef KX_SET_CHN

void CQxpCommandSet::ListMaskAlarm(CKxString) { Set(28, "vmaskalarmcfg  -act list"); }
// The channel selection is unnamed and unused: this alarm is set without a -chn option.
void CQxpCommandSet::SetMaskAlarm(CKxString, const QxpVideoAlarmRecord& r) {
  Setf(29, "vmaskalarmcfg -act set  %s ", r.Format().str().c_str());
}

// --- Encoder channels, lens and image control ---

void CQxpCommandSet::ListDevve() { Set(73, "devvecfg -act list"); }
// Lists with the same options as ListDevve, but code 98 makes ParseReply fill m_devveChns and code
// 73 fills m_devve.
void CQxpCommandSet::ListDevveChannels(const QxpDevvecfgChnsRecord&) { Set(98, "devvecfg   -act list"); }
void CQxpCommandSet::SetDevveChannels(const QxpDevvecfgChnsRecord& r) {
  // The stream values follow the option, as the listing reports them.
  std::string text = "devvecfg -act set  -chns ";
  // Two numbers of at most 11 characters with their separators need 30 bytes at most, terminator
  // included.
  char pair[64];
  // Codec 1 with size 5 adds "1,5,0,0,;". A stream that is switched off adds nothing.
  if (r.enable0 != 0) {
    snprintf(pair, sizeof pair, "%d,%d,0,0,;", r.codec0, r.vencsize0);
    text += pair;
  }
  if (r.enable1 != 0) {
    snprintf(pair, sizeof pair, "%d,%d,0,0,;", r.codec1, r.vencsize1);
    text += pair;
  }
  Set(99, CKxString(text));
}
void CQxpCommandSet::ListImageCtrl() { Set(90, "image_ctrl -act list"); }
void CQxpCommandSet::InquireStatus() { Set(90, "inquire_status -act list"); }
void CQxpCommandSet::ListCameraInfo() { Set(94, "camerainfo -act list "); }
void CQxpCommandSet::SetImageCtrl(const QxpImageCtrlRecord& r) {
  Setf(91, "image_ctrl -act set %s ", Format(r).str().c_str());
}
void CQxpCommandSet::ResetImageCtrl(const QxpImageCtrlRecord&) { Set(91, "image_ctrl -act set -reset 1"); }
void CQxpCommandSet::SetImageCtrlMode(const QxpImageCtrlRecord& r) {
  // The shuttermode field serves as a selector for what is sent: 0 sends the mode itself, 1 only
  // the shutter speed, 2 only the iris, 5 all four values, and 6 or 7 a focus mode. So in cases 1
  // and 2 the number itself does not go out.
  switch (r.shuttermode) {
    case 0: Setf(91, "image_ctrl -act set -shuttermode %d", r.shuttermode); break;
    case 1: Setf(91, "image_ctrl -act set -shutterspeed %d", r.shutterspeed); break;
    case 2: Setf(91, "image_ctrl -act set -iris %d", r.iris); break;
    case 5:
      Setf(91, "image_ctrl -act set -shuttermode %d  -shutterspeed %d  -iris %d -gain %d", r.shuttermode,
           r.shutterspeed, r.iris, r.gain);
      break;
    case 6: Set(91, "image_ctrl -act set -focusmode 0"); break;
    case 7: Set(91, "image_ctrl -act set -focusmode 1"); break;
    // The empty text replaces the previous command, so an unlisted mode cannot send that one
    // again.
    default: Set(91, CKxString()); break;
  }
}
void CQxpCommandSet::SetShutterSpeed(const QxpImageCtrlRecord& r) {
  Setf(91, "image_ctrl -act set -shutterspeed %d ", r.shutterspeed);
}
void CQxpCommandSet::SetNorth(const QxpImageCtrlRecord&) { Set(91, "setnorth -act set -north 1 "); }
void CQxpCommandSet::SetOsdStrEnable(CKxString sel, const QxpImageCtrlRecord& r) {
  // The switch travels in the record's reserved2 field, reduced to 0 or 1, and applies to text
  // index 4 only.
  Setf(91, "osdstrcfg -act set -chn %s -index 4 -enable %d", sel.str().c_str(), r.reserved2 != 0 ? 1 : 0);
}
void CQxpCommandSet::SetOsdStr(CKxString sel, const QxpOsdStrRecord& r) {
  // strnlen keeps the read inside the array when the text fills it without a terminator.
  const CKxString content(std::string(r.content, strnlen(r.content, sizeof r.content)));
  // Base64 turns the content into characters without spaces, so a text of several words stays one
  // option value.
  Setf(93, "osdstrcfg -act set -chn %s -index %d -enable %d -left %d -top %d -content %s", sel.str().c_str(),
       r.index, r.enable != 0 ? 1 : 0, r.left, r.top, Base64EncodeString(content).str().c_str());
}
void CQxpCommandSet::ListEncryptStr(int id) { Setf(95, "encryptstr -act list -id %d", id); }
void CQxpCommandSet::SetEncryptStr(const QxpEncryptstrRecord& r) {
  Setf(96, "encryptstr -act set %s ", Format(r).str().c_str());
}
void CQxpCommandSet::SetPtz20Type9Cmd17(CKxString, const int32_t values[2]) {
  // Only the second value is sent; the array must still hold two entries.
  Setf(102, "pelcod20ctrl -type 9 -cmd 17 -data2 %d", values[1]);
}

// --- Alarm linkage ---

void CQxpCommandSet::SetAlarmOut(CKxString sel, const QxpAlarmoutcfgRecord& r) {
  // A hold time of 0 goes out as 10 through Or10; the four output values go out unchanged.
  Setf(54, "alarmoutcfg -act set  -ao0 %d -ao1 %d -ao0alarm %d -ao1alarm %d -holdtime %d ", r.ao0, r.ao1,
       r.ao0alarm, r.ao1alarm, Or10(r.holdtime));
  AppendChannel(sel);
}
// The alarm input is chosen by -aisel, separately from the channel, so both can be given.
void CQxpCommandSet::ListAlarmAction(CKxString sel, int aisel) {
  Setf(55, "ca2aicfg  -act list -aisel %d", aisel);
  AppendChannel(sel);
}
// The three action setters take the same record but send different parts of it. This one sends all
// of them plus the input number, SetMotionAction leaves out the preset, and SetVideoLossAction
// also leaves out ftpen and captureen.
void CQxpCommandSet::SetAlarmAction(CKxString sel, int aisel, const QxpCa2aicfgRecord& r) {
  Setf(56,
       "ca2aicfg -act set  -acen %d -emailen %d -ao0en %d -ao1en %d -recorden %d -sounden %d  -interval %d  "
       "-ftpen %d  -captureen %d -preset %s -aisel %d",
       r.acen, r.emailen, r.ao0en, r.ao1en, r.recorden, r.sounden, Or10(r.interval), r.ftpen, r.captureen,
       r.preset.str().c_str(), aisel);
  AppendChannel(sel);
}
void CQxpCommandSet::SetVideoLossAction(CKxString sel, const QxpCa2aicfgRecord& r) {
  Setf(58, "ca2vlcfg -act set  -acen %d -emailen %d -ao0en %d -ao1en %d -recorden %d -sounden %d  -interval %d ",
       r.acen, r.emailen, r.ao0en, r.ao1en, r.recorden, r.sounden, Or10(r.interval));
  AppendChannel(sel);
}
void CQxpCommandSet::SetMotionAction(CKxString sel, const QxpCa2aicfgRecord& r) {
  Setf(60,
       "ca2mdcfg -act set  -acen %d -emailen %d -ao0en %d -ao1en %d -recorden %d -sounden %d  -interval %d  "
       "-ftpen %d  -captureen %d ",
       r.acen, r.emailen, r.ao0en, r.ao1en, r.recorden, r.sounden, Or10(r.interval), r.ftpen, r.captureen);
  AppendChannel(sel);
}
void CQxpCommandSet::SetAlarmRecord(CKxString sel, const QxpCarecordcfgRecord& r) {
  // The trigger part is a QxpCasoundRecord, the type SetAlarmSound takes directly. The five
  // setters from here to SetAlarmSound send the same six trigger flags and an interval, where 0
  // becomes 10.
  const QxpCasoundRecord& t = r.trigger;
  Setf(62,
       "carecordcfg -act set  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -mden %d -vlen %d  -interval %d "
       "-recordtime %d",
       t.ai0en, t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, Or10(t.interval), r.recordtime);
  AppendChannel(sel);
}
void CQxpCommandSet::SetAlarmCenter(CKxString sel, const QxpCacentercfgRecord& r) {
  const QxpCasoundRecord& t = r.trigger;
  // Here -interval stands last, after the host and port, so the arguments follow that order and
  // not the order of the neighbouring setters.
  Setf(64,
       "cacentercfg -act set  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -mden %d -vlen %d -achost %s -acport %d "
       "-interval %d",
       t.ai0en, t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, r.achost.str().c_str(), r.acport, Or10(t.interval));
  AppendChannel(sel);
}
void CQxpCommandSet::SetAlarmEmail(CKxString sel, const QxpCaemailcfgRecord& r) {
  const QxpCasoundRecord& t = r.trigger;
  // Arguments are matched to the format by position alone, so an option added to the text needs
  // its value at the same place in the list.
  Setf(66,
       "caemailcfg -act set  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -mden %d -vlen %d  -interval %d "
       "-smtpserver %s -smtpuser %s -smtppasswd %s -toaddr %s",
       t.ai0en, t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, Or10(t.interval), r.smtpserver.str().c_str(),
       r.smtpuser.str().c_str(), r.smtppasswd.str().c_str(), r.toaddr.str().c_str());
  AppendChannel(sel);
}
void CQxpCommandSet::SetAlarmFtp(CKxString sel, const QxpCaftpRecord& r) {
  const QxpCasoundRecord& t = r.trigger;
  Setf(68,
       "caftp -act set  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -mden %d -vlen %d  -interval %d -host %s "
       "-user %s -passwd %s -path %s -type %d",
       t.ai0en, t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, Or10(t.interval), r.host.str().c_str(),
       r.user.str().c_str(), r.passwd.str().c_str(), r.path.str().c_str(), r.type);
  AppendChannel(sel);
}
void CQxpCommandSet::SetAlarmSound(CKxString sel, const QxpCasoundRecord& t) {
  Setf(70, "casound -act set  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -mden %d -vlen %d  -interval %d ", t.ai0en,
       t.ai1en, t.ai2en, t.ai3en, t.mden, t.vlen, Or10(t.interval));
  AppendChannel(sel);
}

// The caller's text goes out as it stands. The code 100 or 101 only decides which failure message
// ParseReply stores in m_genResult.
void CQxpCommandSet::GenGet(const CKxString& text) { Set(100, text); }
void CQxpCommandSet::GenSet(const CKxString& text) { Set(101, text); }

// --- PTZ ---

void CQxpCommandSet::PtzControl(CKxString sel, int mode, const QxpPtzMove& m) {
  // Mode 0 builds a ptz or ptzcmb text for the selected channel; mode 1 translates the same move
  // codes into a pelcod20ctrl packet, which does not use the selection.
  if (mode == 0) {
    BuildPtzMove(sel, m.code, m.step, m.action, m.speed);
    return;
  }
  if (mode != 1) return;
  QxpPelcod20ctrlRecord p;
  const bool start = m.action != 0;
  const int s = m.speed;
  struct Row {
    int type, cmd, d1, d2;  // -2: the speed
  };
  // Indexed by move code, with -1 passed on as it stands. Code 2 at speed 30 gives type 1, command
  // 3, data1 30 and data2 -1. Code 4 does not follow the speed: its data2 is fixed at 220.
  static constexpr Row kStart[17] = {
      {1, 1, -1, -2}, {1, 2, -1, -2},  {1, 3, -2, -1},  {1, 4, -2, -1},  {2, 2, -1, 220}, {1, 16, -1, -1},
      {1, 17, -1, -1}, {1, 13, -1, -1}, {1, 14, -1, -1}, {1, 10, -1, -1}, {1, 11, -1, -1}, {0, 0, -1, -1},
      {0, 0, -1, -1}, {1, 7, -2, -2},  {1, 8, -2, -2},  {1, 5, -2, -2},  {1, 6, -2, -2},
  };
  // Several moves share a stop command: codes 0 to 4 and 13 to 16 use 9, 5 and 6 use 18, 7 and 8
  // use 15, and 9 and 10 use 12. Stops are sent as type 1, also for code 4, whose start has type
  // 2.
  static constexpr int kStopCmd[17] = {9, 9, 9, 9, 9, 18, 18, 15, 15, 12, 12, 0, 0, 9, 9, 9, 9};
  // Keeps the index inside both 17-entry tables and leaves out codes 11 and 12, whose rows are
  // only placeholders. For those the packet keeps its default values.
  if (m.code >= 0 && m.code <= 16 && m.code != 11 && m.code != 12) {
    if (start) {
      const Row& r = kStart[m.code];
      p.type = r.type;
      p.cmd = r.cmd;
      p.data1 = r.d1 == -2 ? s : r.d1;
      p.data2 = r.d2 == -2 ? s : r.d2;
    } else {
      p.type = 1;
      p.cmd = kStopCmd[m.code];
    }
  }
  BuildPtz20(p);
}

void CQxpCommandSet::BuildPtzMove(CKxString sel, int code, int step, int action, int speed) {
  // Stored before the checks, so a refused move also leaves code 4 behind.
  m_cmdCode = 4;
  if (speed < 1 || speed > 63 || code < 0 || code > 16) {
    // Refused: nothing may go out, not even a text left from before.
    m_cmdText = CKxString();
    return;
  }
  if (code <= 12) {
    // Each code owns two device commands, the odd one to start and the next one to stop: code 3
    // sends 7 to start and 8 to stop.
    Setf(4, "ptz -cmd %d -step %d -speed %d ", action != 0 ? 2 * code + 1 : 2 * code + 2, step, speed);
  } else if (action == 0) {
    // The diagonal moves 13 to 16 share one stop text, which needs neither direction nor speed.
    Set(4, "ptzcmb -stop 1");
  } else {
    static constexpr const char* kCmb[4] = {"ptzcmb -cmd1 u -cmd2 l -speedh %d -speedv %d",
                                            "ptzcmb -cmd1 d -cmd2 l -speedh %d -speedv %d",
                                            "ptzcmb -cmd1 u -cmd2 r -speedh %d -speedv %d",
                                            "ptzcmb -cmd1 d -cmd2 r -speedh %d -speedv %d"};
    char text[96];
    // The check above limits code to 16, so the index runs from 0 to 3; code 14 picks "d" with
    // "l". Both axes get the same speed.
    snprintf(text, sizeof text, kCmb[code - 13], speed, speed);
    Set(4, text);
  }
  AppendChannel(sel);
}

void CQxpCommandSet::PtzControlByCode(CKxString, int mode, const QxpPtzPacketRequest& req) {
  if (mode != 1) {
    // Not a command for the camera: the caller gets the text, nothing is sent.
    m_cmdText = CKxString();
    m_ptz20Result = "wrong device type";
    return;
  }
  QxpPelcod20ctrlRecord p;
  PacketTypeCmd(req.action, p.type, p.cmd);
  // PacketTypeCmd writes nothing for an unknown code, so this test depends on the record's type
  // starting at 0.
  if (p.type != 0) {
    // Action 23 with speed 40 has type 6 and command 2 and carries kD2, so data2 becomes 40 and
    // the step is not used.
    switch (PacketCarry(req.action)) {
      case kD1: p.data1 = req.step; break;
      case kD2: p.data2 = req.speed; break;
      case kD12:
        p.data1 = req.step;
        p.data2 = req.speed;
        break;
      // The packet array may be full without a terminator, so its length is bounded by the array
      // size.
      case kPacket: p.packet = CKxString(std::string(req.packet, strnlen(req.packet, sizeof req.packet))); break;
      case kNone: break;
    }
  }
  BuildPtz20(p);
}

// The common end of both packet paths. Code 87 makes ParseReply store the answer in m_ptz20Result.
void CQxpCommandSet::BuildPtz20(const QxpPelcod20ctrlRecord& r) {
  Setf(87, "pelcod20ctrl %s", r.Format().str().c_str());
}

// The preset builders share code 6 and leave their int argument unused. Setting sends the whole
// parameter record, while clearing and calling send only the preset number.
void CQxpCommandSet::SetPreset(CKxString sel, int, const QxpPresetParam& p) {
  Setf(6, "ptz -cmd 31  %s", p.Format().str().c_str());
  AppendChannel(sel);
}
void CQxpCommandSet::ClearPreset(CKxString sel, int, const QxpPresetParam& p) {
  Setf(6, "ptz -cmd 33  -preset %d", p.num);
  AppendChannel(sel);
}
void CQxpCommandSet::CallPreset(CKxString sel, int, const QxpPresetParam& p) {
  Setf(6, "ptz -cmd 32  -preset %d", p.num);
  AppendChannel(sel);
}
// A tour is built up over several commands: BeginTour, one AddTourPoint for each point, then
// EndTour. Five points take seven commands, and each must be sent before the next builder replaces
// the text.
void CQxpCommandSet::BeginTour(CKxString sel, const QxpTourRecord& t) {
  Setf(13, "ptz -cmd 43  -tid %d", t.tid);
  AppendChannel(sel);
}
void CQxpCommandSet::AddTourPoint(CKxString sel, int tid, const QxpTourPoint& p) {
  Setf(13, "ptz -cmd 44   -tid %d  -preset %d  -ttime %d", tid, p.preset, p.ttime);
  AppendChannel(sel);
}
void CQxpCommandSet::EndTour(CKxString sel, const QxpTourRecord& t) {
  Setf(13, "ptz -cmd 45  -tid %d", t.tid);
  AppendChannel(sel);
}
// Refers to the tour by its number only; the points are not sent again.
void CQxpCommandSet::CallTour(CKxString sel, const QxpTourRecord& t) {
  Setf(13, "ptz -cmd 46  -tid %d", t.tid);
  AppendChannel(sel);
}

void CQxpCommandSet::PtzMask(CKxString sel, const QxpPtzMaskRecord& r) {
  // The action decides which fields are used: only 0 sends width and height, and only 2 sends the
  // colour, without a mask number.
  switch (r.action) {
    case 0:
      Setf(44, "ptzmask -act set -maskid %d  -maskwidth %d -maskheight %d ", r.maskid, r.maskwidth, r.maskheight);
      break;
    case 1: Setf(44, "ptzmask -act del -maskid %d ", r.maskid); break;
    case 2: Setf(44, "ptzmask -act color -maskcolor %d ", r.maskcolor); break;
    case 3: Setf(44, "ptzmask -act show -maskid %d ", r.maskid); break;
    case 4: Setf(44, "ptzmask -act hide -maskid %d", r.maskid); break;
    default:
      // An unknown action would send the channel option alone.
      Set(44, CKxString());
      // Returning here skips AppendChannel, which would otherwise make the empty text sendable.
      return;
  }
  AppendChannel(sel);
}

void CQxpCommandSet::ListVideoMask(CKxString sel, int maskid) {
  Setf(82, "vicfg  -act list -maskid %d", maskid);
  AppendChannel(sel);
}
// The mask number is sent from the argument, ahead of the formatted record.
void CQxpCommandSet::SetVideoMask(CKxString sel, int maskid, const QxpVideoMaskRecord& r) {
  Setf(83, "vicfg -act set  -maskid %d %s ", maskid, Format(r).str().c_str());
  AppendChannel(sel);
}

void CQxpCommandSet::PtzPositionToRect(CKxString sel, int mode, int zoom, uint32_t sw, uint32_t sh, uint32_t vw,
                                       uint32_t vh, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Without a picture size there is no position to compute.
  Set(86, CKxString());
  // The empty text set above is what remains after this return and for a mode other than 0 or 1.
  // The check also protects the divisions by vw and vh below.
  if (vw == 0 || vh == 0) return;
  if (mode == 0) {
    uint32_t multiple = 1;
    // The zoom factor is the picture's area divided by the rectangle's: 1920x1080 with a 480x270
    // rectangle gives 16. A rectangle without width or height keeps factor 1, which also avoids
    // dividing by zero.
    if (w != 0 && h != 0) {
      // The 64-bit product keeps large picture sizes from overflowing before the division.
      multiple = static_cast<uint32_t>(static_cast<uint64_t>(vw) * vh / w / h);
      if (multiple > 35) multiple = 35;
    }
    // Takes the rectangle's centre from the vw by vh picture to the sw by sh grid: x 400, w 200,
    // vw 1920 and sw 704 give 500 * 704 / 1920 = 183. The size sw x sh goes along as -vmode.
    const uint32_t xpos = static_cast<uint32_t>((static_cast<uint64_t>(x) + w / 2) * sw / vw);
    const uint32_t ypos = static_cast<uint32_t>((static_cast<uint64_t>(y) + h / 2) * sh / vh);
    Setf(86, "ptz -chn %s -cmd 52 -xpos %d -ypos %d -multiple %d -zoom %d -vmode %dx%d", sel.str().c_str(),
         static_cast<int>(xpos), static_cast<int>(ypos), static_cast<int>(multiple), zoom, static_cast<int>(sw),
         static_cast<int>(sh));
  } else if (mode == 1) {
    // Here the corners are scaled to 0 to 255 with the fraction cut: x 480 and w 960 in a width of
    // 1920 give 63 for the left edge and 191 for the right.
    const int p1 = static_cast<int>(static_cast<double>(x) / vw * 255.0);
    const int p2 = static_cast<int>(static_cast<double>(y) / vh * 255.0);
    const int p3 = static_cast<int>((static_cast<double>(x) + w) / vw * 255.0);
    const int p4 = static_cast<int>((static_cast<double>(y) + h) / vh * 255.0);
    // A rectangle reaching past the picture stays on its edge.
    auto edge = [](int v) { return v > 255 ? 255 : v; };
    // The order of the corners carries the direction: a non-zero zoom sends the top left corner
    // first, zero sends the bottom right one first. The reply is not stored as a PTZ 2.0 result,
    // because the code stays 86 and not 87.
    if (zoom != 0) {
      Setf(86, "pelcod20ctrl  -type 14 -cmd 13 -packet %d-%d-%d-%d;", edge(p1), edge(p2), edge(p3), edge(p4));
    } else {
      Setf(86, "pelcod20ctrl  -type 14 -cmd 13 -packet %d-%d-%d-%d;", edge(p3), edge(p4), edge(p1), edge(p2));
    }
    KX_TRACE(kTraceInfo)("x=%d, y=%d, w=%d, h=%d, vw=%d, vh=%d", static_cast<int>(x), static_cast<int>(y),
                         static_cast<int>(w), static_cast<int>(h), static_cast<int>(vw), static_cast<int>(vh));
    KX_TRACE(kTraceInfo)("%s", m_cmdText.str().c_str());
  }
}

}  // namespace kxnet
