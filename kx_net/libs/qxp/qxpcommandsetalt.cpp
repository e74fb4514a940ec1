/*
 * Words the camera commands for protocol 3.0 and reads the replies whose layout differs from 2.0.
 * The builders ignore the stream or channel selector except for the encoder pair, since 3.0 texts
 * carry numeric ids or cover the whole device. Some list commands ask for everything, so the
 * builder remembers what was wanted in m_streamName or m_selectedIndex and ParseReply uses that to
 * pick its part. Replies to other codes go on to the base parser.
 */
#include "qxpcommandsetalt.h"

#include <cstring>
#include <string>

#include "qxpreader.h"

namespace kxnet {

namespace {
// Replaces 0 with 10 and passes other values through, so 0 gives 10 and 30 stays 30.
int Or10(int v) { return v != 0 ? v : 10; }
// Gives the variadic Setf a plain pointer. For a temporary such as C(r.FormatV3()) it stays valid
// until the full Setf statement ends, so it must not be stored.
const char* C(const CKxString& s) { return s; }
}  // namespace

// The match is exact and case-sensitive: "stream1" gives 0, "stream2" gives 1 and any other name,
// an empty one included, gives -1.
int CQxpCommandSetAlt::StreamIndex(const CKxString& sel) {
  if (sel.str() == "stream1") return 0;
  if (sel.str() == "stream2") return 1;
  return -1;
}

void CQxpCommandSetAlt::ParseReply(CKxString reply) {
  const CKxString& r = reply;
  switch (m_cmdCode) {
    case 5: m_presets.ParseV3(r); break;
    case 10: m_guarder.ParseV3(r); break;
    case 30: m_alarmIn.ParseV3(r); break;
    case 55: {
      // Every input's settings in one reply: only the asked input's section.
      CKxString section;
      // The semicolon in the key keeps input 1 from matching aisel=10. The qualified call is
      // needed: m_cmdCode is still 55, so a virtual call would come back to this case. If the
      // section is not found, nothing is parsed and the cached record keeps its values.
      if (QxpReadBlock(r, QxpKey("aisel=%d;", m_selectedIndex), section)) CQxpCommandSet::ParseReply(section);
      break;
    }
    // The reply covers the streams together, and the name saved by ListEncoder selects one:
    // "stream2" reads index 1.
    case 71: ParseV3(m_enc, r, StreamIndex(m_streamName)); break;
    case 73: ParseV3(m_devve, r); break;
    case 74: m_users.ParseV3(r); break;
    case 80: QxpReadIntKeep(r, "mode=", kQxpTerm, m_authen.enable); break;
    case 82:
      // One reply describes all masks, so each slot is read from the same text by its own index.
      for (int i = 0; i < 8; ++i) ParseV3(m_masks[i], r, i);
      break;
    case 84: ParseV3(m_search, r); break;
    case 88: ParseNtpV3(m_time, r); break;
    case 98: ParseV3(m_devveChns, r); break;
    default: CQxpCommandSet::ParseReply(reply); break;
  }
}

void CQxpCommandSetAlt::StartManualRecord(CKxString) { Set(78, "devrecordcfg -act set  -recorden 1"); }
void CQxpCommandSetAlt::StopManualRecord(CKxString) { Set(79, "devrecordcfg -act set  -recorden 0"); }

void CQxpCommandSetAlt::AddUser(CKxString, const QxpUserEntry& u) {
  // %.32s stops at 32 characters, because a full user or password array has no terminating zero.
  Setf(7, "userpasswd -act add -user %.32s -password %.32s -group %d", u.user, u.password, u.group);
}

void CQxpCommandSetAlt::ListGuarder(CKxString) { Set(10, "pelcod20cfg -act list -cmd 6"); }
void CQxpCommandSetAlt::SetGuarder(CKxString, const QxpGuarderRecord& r) {
  Setf(11, "pelcod20ctrl -type 6 -cmd 5 -data2 %d", r.preset);
}

void CQxpCommandSetAlt::SetDevveChannels(const QxpDevvecfgChnsRecord& r) {
  // Both streams go out in one text, so the caller must fill both halves of the record even to
  // change one.
  Setf(99, "devvecfg -act set  -id 0 -enable %d -codec %d -vencsize %d  -id 1 -enable %d -codec %d -vencsize %d ",
       r.enable0, r.codec0, r.vencsize0, r.enable1, r.codec1, r.vencsize1);
}

void CQxpCommandSetAlt::SetAlarmIn(CKxString, const QxpAlarmincfgRecord& r) {
  Setf(31, "alarmincfg -act set  %s ", C(r.FormatV3()));
}

void CQxpCommandSetAlt::SetTime(CKxString, const QxpTimecfgRecord& r) {
  Setf(41, "timecfg  -act set  %s ", C(FormatTimeV3(r)));
}
void CQxpCommandSetAlt::ListNtp() { Set(88, "ntpcfg   -act list"); }
void CQxpCommandSetAlt::SetNtp(const QxpTimecfgRecord& r) { Setf(89, "ntpcfg -act set  %s ", C(FormatNtpV3(r))); }

void CQxpCommandSetAlt::ListVideoMask(CKxString, int maskid) {
  m_selectedIndex = maskid;
  Set(82, "videomaskcfg  -act list");
}
void CQxpCommandSetAlt::SetVideoMask(CKxString, int maskid, const QxpVideoMaskRecord& r) {
  Setf(83, "videomaskcfg -act set  -maskid %d %s ", maskid, C(Format(r)));
}

void CQxpCommandSetAlt::SetPtzCfg(CKxString, const QxpPtzcfgRecord& r) {
  Setf(50, "ptzcfg -act set  %s", C(r.FormatV3()));
}
void CQxpCommandSetAlt::SetImage(CKxString, const QxpVicfgRecord& r) { Setf(52, "vicfg -act set  %s", C(r.FormatV3())); }

void CQxpCommandSetAlt::ListAlarmAction(CKxString, int aisel) {
  // The text asks for all inputs, so the index is kept here for ParseReply to cut out the right
  // section.
  m_selectedIndex = aisel;
  Set(55, "ca2aicfg  -act list");
}
void CQxpCommandSetAlt::SetAlarmAction(CKxString, int aisel, const QxpCa2aicfgRecord& r) {
  Setf(56,
       "ca2aicfg -act set  -aisel %d -acen %d -emailen %d -ao0en %d -ao1en %d -recorden %d -sounden %d  -interval "
       "%d  -ftpen %d  -captureen %d ",
       aisel, r.acen, r.emailen, r.ao0en, r.ao1en, r.recorden, r.sounden, Or10(r.interval), r.ftpen, r.captureen);
}
void CQxpCommandSetAlt::SetVideoLossAction(CKxString, const QxpCa2aicfgRecord& r) {
  // Sends fewer switches than SetAlarmAction: recorden, ftpen and captureen of the record are not
  // used.
  Setf(58, "ca2vlcfg -act set  -acen %d -emailen %d -ao0en %d -ao1en %d  -sounden %d  -interval %d ", r.acen,
       r.emailen, r.ao0en, r.ao1en, r.sounden, Or10(r.interval));
}

void CQxpCommandSetAlt::ListAlarmRecord(CKxString) { Set(61, "devrecordcfg  -act list"); }
void CQxpCommandSetAlt::SetAlarmRecord(CKxString, const QxpCarecordcfgRecord& r) {
  // Only recordtime is sent; the trigger part of the record is ignored, as it is in the center,
  // email and FTP setters below.
  Setf(62, "devrecordcfg -act set -recordtime %d", r.recordtime);
}
void CQxpCommandSetAlt::ListAlarmCenter(CKxString) { Set(63, "accfg -act list"); }
void CQxpCommandSetAlt::SetAlarmCenter(CKxString, const QxpCacentercfgRecord& r) {
  Setf(64, "accfg -act set -achost %s -acport %d ", C(r.achost), r.acport);
}
void CQxpCommandSetAlt::ListAlarmEmail(CKxString) { Set(65, "emailcfg  -act list"); }
void CQxpCommandSetAlt::SetAlarmEmail(CKxString, const QxpCaemailcfgRecord& r) {
  Setf(66, "emailcfg -act set -smtpserver %s -smtpuser %s -smtppasswd %s -toaddr %s", C(r.smtpserver),
       C(r.smtpuser), C(r.smtppasswd), C(r.toaddr));
}
void CQxpCommandSetAlt::ListAlarmFtp(CKxString) { Set(67, "ftpclicfg  -act list"); }
void CQxpCommandSetAlt::SetAlarmFtp(CKxString, const QxpCaftpRecord& r) {
  Setf(68, "ftpclicfg -act set -host %s -user %s -passwd %s -path %s -type %d", C(r.host), C(r.user), C(r.passwd),
       C(r.path), r.type);
}

void CQxpCommandSetAlt::ListEncoder(CKxString sel) {
  // Saved because the text names no stream; without it ParseReply could not tell which one to
  // read.
  m_streamName = sel;
  Set(71, "devvecfg -act list");
}
void CQxpCommandSetAlt::SetEncoder(CKxString sel, const QxpEnccfgRecord& r) {
  // For "stream2" the command begins with devvecfg -id 1.
  Setf(72, "devvecfg -id %d -act set %s ", StreamIndex(sel), C(FormatV3(r)));
}

void CQxpCommandSetAlt::ListAuthen() { Set(80, "authmode  -act list"); }
// enable is sent as the mode number itself, matching how the code 80 reply is read back.
void CQxpCommandSetAlt::SetAuthen(const QxpAuthenRecord& r) { Setf(81, "authmode  -act set -mode %d", r.enable); }

void CQxpCommandSetAlt::SearchFile(const QxpSearchfilecfgRecord& q) {
  Setf(84, "searchfilecfg  %s ", C(FormatV3(q)));
}

void CQxpCommandSetAlt::ListPresets(CKxString) { Set(5, "pelcod20cfg -act list -cmd 8"); }
void CQxpCommandSetAlt::SetPreset(CKxString, int, const QxpPresetParam& p) {
  // Set, clear, call and name share code 6 and differ only in the text: here -cmd 1 sets, 3 clears
  // and 2 calls.
  Setf(6, "pelcod20ctrl -type 2 -cmd 1 -data2 %d", p.num);
}
void CQxpCommandSetAlt::ClearPreset(CKxString, int, const QxpPresetParam& p) {
  Setf(6, "pelcod20ctrl -type 2 -cmd 3 -data2 %d", p.num);
}
void CQxpCommandSetAlt::CallPreset(CKxString, int, const QxpPresetParam& p) {
  Setf(6, "pelcod20ctrl -type 2 -cmd 2 -data2 %d", p.num);
}
void CQxpCommandSetAlt::SetPresetName(CKxString, int, const QxpPresetParam& p) {
  // Number and name travel as one value joined by a hyphen: preset 5 named gate gives 5-gate.
  Setf(6, "pelcod20ctrl -type 14 -cmd 7 -packet %d-%s", p.num, C(p.name));
}

void CQxpCommandSetAlt::SetOsdStr(CKxString, const QxpOsdStrRecord& r) {
  // content may fill its 32 bytes without a terminating zero, so the length is bounded before
  // c_str() supplies one.
  const std::string content(r.content, strnlen(r.content, sizeof r.content));
  // Any non-zero enable is sent as 1.
  Setf(93, "osdstrcfg -act set -index %d -enable %d -left %d -top %d -content %s", r.index, r.enable != 0 ? 1 : 0,
       r.left, r.top, content.c_str());
}

}  // namespace kxnet
