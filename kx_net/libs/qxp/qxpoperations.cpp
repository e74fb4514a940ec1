// The protocol object's operations: each names its builder, whether it takes
// the channel text, and what a passed reply copies back.
#include <cstring>
#include <new>

#include "qxpcommandsetalt.h"
#include "qxpprotocol.h"

namespace kxnet {

namespace {

// The trigger block of the alarm-linkage listings comes from the shared
// "casound" values of the set.
template <class R>
void CopyWithTrigger(R* out, const R& cached, const QxpCasoundRecord& trigger) {
  *out = cached;
  // Has to follow the whole-record copy, which would otherwise put the cached record's own trigger
  // back over the shared one.
  out->trigger = trigger;
}

}  // namespace

// Reads one record with a builder that takes the channel text. R is deduced from both the output
// pointer and the cached member, so a listing paired with a cache of another record type does not
// compile. The first argument of RunCommand asks for the channel text; the second lambda is the
// step that copies the cached record out.
template <class R>
int CQxpProtocol::GetRecord(R* out, void (CQxpCommandSet::*list)(CKxString), R CQxpCommandSet::*kept) {
  return RunCommand(
      true, [list](CQxpCommandSet& s, const CKxString& c) { (s.*list)(c); },
      [&](CQxpCommandSet& s) { *out = s.*kept; });
}

// The same for a builder without a channel argument; the signature of the member pointer picks the
// overload. ListAuthen() takes nothing and lands here, while ListEncoder(CKxString) takes the one
// above.
template <class R>
int CQxpProtocol::GetRecord(R* out, void (CQxpCommandSet::*list)(), R CQxpCommandSet::*kept) {
  return RunCommand(
      false, [list](CQxpCommandSet& s, const CKxString&) { (s.*list)(); },
      [&](CQxpCommandSet& s) { *out = s.*kept; });
}

// Sends one record with a channel builder. The pointer names a CQxpCommandSet method, but the call
// through it is virtual, so a 3.0 set runs its own override. The record is read through r while
// the command is built, so r must not be null and must stay valid until RunCommand returns.
template <class R>
int CQxpProtocol::SetRecord(const R* r, void (CQxpCommandSet::*set)(CKxString, const R&)) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { (s.*set)(c, *r); });
}

// The same for settings whose builder takes the record alone, such as SetAuthen and
// SetDevveChannels.
template <class R>
int CQxpProtocol::SetRecord(const R* r, void (CQxpCommandSet::*set)(const R&)) {
  return RunCommand(false, [&](CQxpCommandSet& s, const CKxString&) { (s.*set)(*r); });
}

// Creates the channel on the first call and keeps it in m_qxpChannel; later calls find it there.
// The nothrow form turns a failed allocation into false instead of an exception.
bool CQxpProtocol::EnsureChannel() {
  if (m_qxpChannel == nullptr) m_qxpChannel = new (std::nothrow) CQxpChannelOverRtsp();
  return m_qxpChannel != nullptr;
}

// Returns 0 without a channel, so the preset and PTZ operations can ask for the flag before their
// login check has run.
int CQxpProtocol::NewPelcoFlag() { return m_qxpChannel != nullptr ? m_qxpChannel->GetNewPelcoFlag() : 0; }

// Tells whether guard and tour operations use the pelcod20 packet texts. "3.0" gives true whatever
// the flag is, "2.0" gives true with flag 1 and false with flag 0, and any other version gives
// false.
bool CQxpProtocol::NewPelco() {
  if (m_qxpChannel == nullptr) return false;
  const std::string v = m_qxpChannel->GetProtocolVersion();
  return v == "3.0" || (v == "2.0" && m_qxpChannel->GetNewPelcoFlag() == 1);
}

// The command field may be filled to its last byte without a zero, so its length is bounded by the
// field size before it becomes a string.
int CQxpProtocol::GenGet(QxpGenericRecord* r) {
  const CKxString text(std::string(r->command, strnlen(r->command, sizeof r->command)));
  return RunCommand(
      false, [&](CQxpCommandSet& s, const CKxString&) { s.GenGet(text); },
      [&](CQxpCommandSet& s) { CopyResultText(r->result, s.m_genResult); });
}

int CQxpProtocol::Update(const int32_t* record) {
  return RunCommand(false, [&](CQxpCommandSet& s, const CKxString&) { s.Update(record); });
}

// The record carries the query in and the result out. The command is built from a copy, so writing
// the result into *r cannot disturb the query.
int CQxpProtocol::SearchFile(QxpSearchfilecfgRecord* r) {
  const QxpSearchfilecfgRecord query = *r;
  return RunCommand(
      false, [&](CQxpCommandSet& s, const CKxString&) { s.SearchFile(query); },
      [&](CQxpCommandSet& s) { *r = s.m_search; });
}

// One listing fills two caches, the centre values and the shared trigger, and the caller's record
// is put together from both. The e-mail, FTP and alarm record listings work the same way.
int CQxpProtocol::GetAlarmCenter(QxpCacentercfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListAlarmCenter(c); },
      [&](CQxpCommandSet& s) { CopyWithTrigger(r, s.m_center, s.m_trigger); });
}
int CQxpProtocol::SetAlarmCenter(const QxpCacentercfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmCenter);
}

int CQxpProtocol::GetAlarmEmail(QxpCaemailcfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListAlarmEmail(c); },
      [&](CQxpCommandSet& s) { CopyWithTrigger(r, s.m_email, s.m_trigger); });
}
int CQxpProtocol::SetAlarmEmail(const QxpCaemailcfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmEmail);
}

int CQxpProtocol::GetAlarmFtp(QxpCaftpRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListAlarmFtp(c); },
      [&](CQxpCommandSet& s) { CopyWithTrigger(r, s.m_ftp, s.m_trigger); });
}
int CQxpProtocol::SetAlarmFtp(const QxpCaftpRecord* r) { return SetRecord(r, &CQxpCommandSet::SetAlarmFtp); }

// Here the trigger cache is the whole answer: m_trigger is the same member that the alarm-linkage
// getters copy into their records.
int CQxpProtocol::GetAlarmSound(QxpCasoundRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAlarmSound, &CQxpCommandSet::m_trigger);
}
int CQxpProtocol::SetAlarmSound(const QxpCasoundRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmSound);
}

int CQxpProtocol::GetAlarmRecord(QxpCarecordcfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListAlarmRecord(c); },
      [&](CQxpCommandSet& s) { CopyWithTrigger(r, s.m_record, s.m_trigger); });
}
int CQxpProtocol::SetAlarmRecord(const QxpCarecordcfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmRecord);
}

int CQxpProtocol::GetVideoLossAction(QxpCa2aicfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListVideoLossAction(c); },
      [&](CQxpCommandSet& s) {
        // Fields not assigned below, ftpen and captureen among them, keep what the caller's record
        // held. m_action is shared with the motion and alarm input getters, so it has to be copied
        // out before another listing uses it.
        const QxpCa2aicfgRecord& a = s.m_action;  // the first seven fields only
        r->interval = a.interval;
        r->acen = a.acen;
        r->emailen = a.emailen;
        r->ao0en = a.ao0en;
        r->ao1en = a.ao1en;
        r->recorden = a.recorden;
        r->sounden = a.sounden;
      });
}
int CQxpProtocol::SetVideoLossAction(const QxpCa2aicfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetVideoLossAction);
}

int CQxpProtocol::GetMotionAction(QxpCa2aicfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListMotionAction(c); },
      [&](CQxpCommandSet& s) {
        // Field by field as for video loss, with ftpen and captureen added; a plain assignment
        // would also overwrite the caller's remaining fields.
        const QxpCa2aicfgRecord& a = s.m_action;  // the first nine fields only
        r->interval = a.interval;
        r->acen = a.acen;
        r->emailen = a.emailen;
        r->ao0en = a.ao0en;
        r->ao1en = a.ao1en;
        r->recorden = a.recorden;
        r->sounden = a.sounden;
        r->ftpen = a.ftpen;
        r->captureen = a.captureen;
      });
}
int CQxpProtocol::SetMotionAction(const QxpCa2aicfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetMotionAction);
}

// The alarm input number goes to the builder beside the channel text, and the 3.0 set keeps it for
// reading the reply. Unlike the video loss and motion getters, this one replaces the whole record.
int CQxpProtocol::GetAlarmAction(int input, QxpCa2aicfgRecord* r) {
  return RunCommand(
      true, [&](CQxpCommandSet& s, const CKxString& c) { s.ListAlarmAction(c, input); },
      [&](CQxpCommandSet& s) { *r = s.m_action; });
}
// Two arguments beside the channel do not fit the SetRecord templates, so the builder is called
// from a lambda.
int CQxpProtocol::SetAlarmAction(int input, const QxpCa2aicfgRecord* r) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.SetAlarmAction(c, input, *r); });
}

int CQxpProtocol::GetAlarmOut(QxpAlarmoutcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAlarmOut, &CQxpCommandSet::m_alarmOut);
}
int CQxpProtocol::SetAlarmOut(const QxpAlarmoutcfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmOut);
}

// The settings and the protocol names are kept in separate members of the set, and both are filled
// by this one listing.
int CQxpProtocol::GetPtzCfg(QxpPtzcfgRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListPtzCfg(c); },
      [&](CQxpCommandSet& s) {
        *r = s.m_ptz;
        // Assigned after the whole record, since the copy above would replace the list.
        r->protocols = s.m_ptzProtocols;
      });
}

// Sends the same PTZ listing as GetPtzCfg and takes just the names from it; *list is replaced, not
// appended to.
int CQxpProtocol::GetPtzProtocols(std::vector<CKxString>* list) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListPtzCfg(c); },
      [&](CQxpCommandSet& s) { *list = s.m_ptzProtocols; });
}

int CQxpProtocol::GetVersion(QxpVersionRecord* r) {
  return RunCommand(
      true, [](CQxpCommandSet& s, const CKxString& c) { s.ListVersion(c); },
      [&](CQxpCommandSet& s) {
        *r = s.m_version;
        // The channel list comes from the channel object, not from the cached version record, so
        // it is added after the record has been copied.
        r->SetChannels(CKxString(m_qxpChannel->GetChannelList()));
      });
}

int CQxpProtocol::SysCtrl0() {
  return RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.SysCtrl0(); });
}
int CQxpProtocol::SysCtrl1() {
  return RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.SysCtrl1(); });
}
int CQxpProtocol::SysCtrl2() {
  return RunCommand(false, [](CQxpCommandSet& s, const CKxString&) { s.SysCtrl2(); });
}
int CQxpProtocol::StartManualRecord() {
  return RunCommand(true, [](CQxpCommandSet& s, const CKxString& c) { s.StartManualRecord(c); });
}
int CQxpProtocol::StopManualRecord() {
  return RunCommand(true, [](CQxpCommandSet& s, const CKxString& c) { s.StopManualRecord(c); });
}

int CQxpProtocol::GetAudio(QxpAudiocfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAudio, &CQxpCommandSet::m_audio);
}
int CQxpProtocol::SetAudio(const QxpAudiocfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetAudio); }

// ListAuthen has no channel argument, which selects the second GetRecord overload and sends the
// listing without the channel text.
int CQxpProtocol::GetAuthen(QxpAuthenRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAuthen, &CQxpCommandSet::m_authen);
}
int CQxpProtocol::SetAuthen(const QxpAuthenRecord* r) { return SetRecord(r, &CQxpCommandSet::SetAuthen); }

int CQxpProtocol::AddUser(const QxpUserEntry* u) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.AddUser(c, *u); });
}
int CQxpProtocol::DeleteUser(const QxpUserEntry* u) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.DeleteUser(c, *u); });
}
int CQxpProtocol::ModifyUser(const QxpUserEntry* u) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.ModifyUser(c, *u); });
}
int CQxpProtocol::GetUsers(QxpUserList* r) {
  return GetRecord(r, &CQxpCommandSet::ListUsers, &CQxpCommandSet::m_users);
}

// --- Plain settings and listings ---

int CQxpProtocol::GetImage(QxpVicfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListImage, &CQxpCommandSet::m_image);
}

int CQxpProtocol::SetImage(const QxpVicfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetImage); }

int CQxpProtocol::SetPtzCfg(const QxpPtzcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetPtzCfg); }

int CQxpProtocol::GetDevRecord(QxpDevrecordcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListDevRecord, &CQxpCommandSet::m_devRecord);
}

int CQxpProtocol::SetDevRecord(const QxpDevrecordcfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetDevRecord);
}

int CQxpProtocol::GetMotion(QxpMdmbcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListMotion, &CQxpCommandSet::m_motion);
}

int CQxpProtocol::SetMotion(const QxpMdmbcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetMotion); }

int CQxpProtocol::GetVideoLoss(QxpVideoAlarmRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListVideoLoss, &CQxpCommandSet::m_videoLoss);
}

int CQxpProtocol::SetVideoLoss(const QxpVideoAlarmRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetVideoLoss);
}

int CQxpProtocol::GetMaskAlarm(QxpVideoAlarmRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListMaskAlarm, &CQxpCommandSet::m_maskAlarm);
}

int CQxpProtocol::SetMaskAlarm(const QxpVideoAlarmRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetMaskAlarm);
}

int CQxpProtocol::GetAlarmIn(QxpAlarmincfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAlarmIn, &CQxpCommandSet::m_alarmIn);
}

int CQxpProtocol::SetAlarmIn(const QxpAlarmincfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmIn);
}

int CQxpProtocol::GetPorts(QxpPortcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListPort, &CQxpCommandSet::m_port);
}

int CQxpProtocol::SetPorts(const QxpPortcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetPort); }

int CQxpProtocol::GetUpnp(QxpUpnpcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListUpnp, &CQxpCommandSet::m_upnp);
}

int CQxpProtocol::SetUpnp(const QxpUpnpcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetUpnp); }

int CQxpProtocol::GetPppoe(QxpPppoecfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListPppoe, &CQxpCommandSet::m_pppoe);
}

int CQxpProtocol::SetPppoe(const QxpPppoecfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetPppoe); }

int CQxpProtocol::GetSamba(QxpSambarecordcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListSamba, &CQxpCommandSet::m_samba);
}

int CQxpProtocol::SetSamba(const QxpSambarecordcfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetSamba);
}

int CQxpProtocol::PtzMask(const QxpPtzMaskRecord* r) { return SetRecord(r, &CQxpCommandSet::PtzMask); }

int CQxpProtocol::GetEthernet(QxpEthcfgRecord* r) {
  // Reading takes one listing, but SetEthernet writes the same record with two commands.
  return GetRecord(r, &CQxpCommandSet::ListEth, &CQxpCommandSet::m_eth);
}

int CQxpProtocol::GetWifi(QxpWificfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListWifi, &CQxpCommandSet::m_wifi);
}

int CQxpProtocol::SetWifi(const QxpWificfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetWifi); }

// The caller's record goes into the listing command and is then replaced as a whole by
// m_devveChns, so it must be filled in before the call.
int CQxpProtocol::GetDevveChannels(QxpDevvecfgChnsRecord* r) {
  return RunCommand(
      false, [&](CQxpCommandSet& s, const CKxString&) { s.ListDevveChannels(*r); },
      [&](CQxpCommandSet& s) { *r = s.m_devveChns; });
}

int CQxpProtocol::SetDevveChannels(const QxpDevvecfgChnsRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetDevveChannels);
}

int CQxpProtocol::GetNet3g(QxpNet3gcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListNet3g, &CQxpCommandSet::m_net3g);
}

int CQxpProtocol::SetNet3g(const QxpNet3gcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetNet3g); }

int CQxpProtocol::GetOsd(QxpOsdcfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListOsd, &CQxpCommandSet::m_osd);
}

int CQxpProtocol::SetOsd(const QxpOsdcfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetOsd); }

int CQxpProtocol::GetAlarmHost(QxpAlarmhostRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListAlarmHost, &CQxpCommandSet::m_alarmHost);
}

int CQxpProtocol::SetAlarmHost(const QxpAlarmhostRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetAlarmHost);
}

int CQxpProtocol::SetDeviceName(const QxpVersionRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetDeviceName);
}

int CQxpProtocol::GetEncoder(QxpEnccfgRecord* r) {
  // The channel text matters twice here: it selects the stream in the command, and the 3.0 set
  // remembers it to read the reply.
  return GetRecord(r, &CQxpCommandSet::ListEncoder, &CQxpCommandSet::m_enc);
}

int CQxpProtocol::SetEncoder(const QxpEnccfgRecord* r) { return SetRecord(r, &CQxpCommandSet::SetEncoder); }

int CQxpProtocol::GetDevve(QxpDevvecfgRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListDevve, &CQxpCommandSet::m_devve);
}

int CQxpProtocol::GetImageCtrl(QxpImageCtrlRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListImageCtrl, &CQxpCommandSet::m_imageCtrl);
}

// Uses another command than GetImageCtrl but the same cache, m_imageCtrl, so each of the two
// overwrites what the other left there.
int CQxpProtocol::InquireStatus(QxpImageCtrlRecord* r) {
  return GetRecord(r, &CQxpCommandSet::InquireStatus, &CQxpCommandSet::m_imageCtrl);
}

int CQxpProtocol::GetCameraInfo(QxpCamerainfoRecord* r) {
  return GetRecord(r, &CQxpCommandSet::ListCameraInfo, &CQxpCommandSet::m_cameraInfo);
}

int CQxpProtocol::SetImageCtrl(const QxpImageCtrlRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetImageCtrl);
}

// The image control setters below share one record type and differ in the builder they name; the
// builder decides what is sent from the record.
int CQxpProtocol::ResetImageCtrl(const QxpImageCtrlRecord* r) {
  return SetRecord(r, &CQxpCommandSet::ResetImageCtrl);
}

int CQxpProtocol::SetImageCtrlMode(const QxpImageCtrlRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetImageCtrlMode);
}

int CQxpProtocol::SetShutterSpeed(const QxpImageCtrlRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetShutterSpeed);
}

int CQxpProtocol::SetNorth(const QxpImageCtrlRecord* r) { return SetRecord(r, &CQxpCommandSet::SetNorth); }

int CQxpProtocol::SetOsdStrEnable(const QxpImageCtrlRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetOsdStrEnable);
}

int CQxpProtocol::SetOsdStr(const QxpOsdStrRecord* r) { return SetRecord(r, &CQxpCommandSet::SetOsdStr); }

int CQxpProtocol::SetEncryptStr(const QxpEncryptstrRecord* r) {
  return SetRecord(r, &CQxpCommandSet::SetEncryptStr);
}

// Takes the same record as SetTime but is a single command, with no NTP exchange after it.
int CQxpProtocol::PowerOnTimeSync(const QxpTimecfgRecord* r) {
  return SetRecord(r, &CQxpCommandSet::PowerOnTimeSync);
}

int CQxpProtocol::GetEncryptStr(QxpEncryptstrRecord* r) {
  // The id is the one input taken from the record. It is read out first because the whole record,
  // id included, is replaced by m_encryptStr.
  const int id = r->id;
  return RunCommand(
      false, [&](CQxpCommandSet& s, const CKxString&) { s.ListEncryptStr(id); },
      [&](CQxpCommandSet& s) { *r = s.m_encryptStr; });
}

int CQxpProtocol::SetPtz20Type9Cmd17(const int32_t values[2]) {
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.SetPtz20Type9Cmd17(c, values); });
}

// --- Several exchanges ---

int CQxpProtocol::Exchange(CQxpCommandSet* set) {
  // One step of an operation with several commands; the caller has already started the operation
  // and built the command in the set. A command that its builder refused is reported as failed and
  // nothing is sent.
  if (!set->Sendable()) return kFailed;
  std::string reply;
  m_qxpChannel->SendQxpCmd(set, &reply, 1);
  // IsSuccess uses nonzero for success, while the operations return 0 for it, so the sense is
  // turned round here. The result is either 0 or kFailed, which lets callers combine results with
  // |=.
  return set->IsSuccess(CKxString(reply)) != 0 ? 0 : kFailed;
}

// For commands written out as text instead of by a builder; the text replaces whatever command the
// set held.
int CQxpProtocol::ExchangeText(CQxpCommandSet* set, const char* text) {
  set->SetCommandText(CKxString(text));
  return Exchange(set);
}

int CQxpProtocol::GetTime(QxpTimecfgRecord* r) {
  CQxpCommandSet* set = nullptr;
  // This r is the start code and lives inside the if statement alone; after it, r is the record
  // pointer again. The same pattern recurs in the operations below.
  if (const int r = StartOperation(&set); r != 0) return r;
  set->ListTime(CKxString(m_qxpChannel->GetStreamName()));
  if (Exchange(set) != 0) return kFailed;
  // The 2.0 set has no NTP listing: the time listing goes out again.
  set->ListNtp();
  // Both exchanges use the same set, so m_time can gather values from the two replies. The
  // caller's record is written after both have passed and stays as it was on any failure.
  if (Exchange(set) != 0) return kFailed;
  *r = set->m_time;
  return 0;
}

int CQxpProtocol::SetTime(const QxpTimecfgRecord* r) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  set->SetTime(CKxString(m_qxpChannel->GetStreamName()), *r);
  // A refused time ends the operation before the NTP command is sent. If the time passes and NTP
  // is refused, the call fails although the time has already been accepted.
  if (Exchange(set) != 0) return kFailed;
  set->SetNtp(*r);
  return Exchange(set);
}

// Without a channel the general path is taken too, so RunCommand deals with that case and the code
// below can use m_qxpChannel directly.
int CQxpProtocol::GetDdns(QxpDdnscfgRecord* r) {
  if (m_qxpChannel == nullptr || m_qxpChannel->GetProtocolVersion() != "3.0") {
    return RunCommand(
        true, [](CQxpCommandSet& s, const CKxString& c) { s.ListDdns(c); },
        [&](CQxpCommandSet& s) { *r = s.m_ddns; });
  }
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  // One listing per provider; the second enabled one is the chosen one.
  auto list = [&](const char* text, void (*parse)(QxpDdnscfgRecord&, const CKxString&)) {
    set->SetCommandText(CKxString(text));
    std::string reply;
    m_qxpChannel->SendQxpCmd(set, &reply, 1);
    if (set->IsSuccess(CKxString(reply)) == 0) return false;
    // The parser runs after the success test, so a refused listing leaves the record as it was.
    // Each parser is a plain function that writes straight into the caller's record.
    parse(*r, CKxString(reply));
    return true;
  };
  const bool first = list("ddnszamp -act list", ParseZamp);
  // Taken out before the second listing, whose parser works on the same record and may overwrite
  // ddnsen.
  const int32_t firstEnabled = r->ddnsen;
  r->ddnsprovider = 0;
  const bool second = list("ddnsvexo -act list", ParseVexo);
  const int32_t secondEnabled = r->ddnsen;
  if (secondEnabled != 0) r->ddnsprovider = 1;
  // The record has a single enable field for two providers, so the values are joined: 1 and 0 give
  // 1, and so do 0 and 1.
  r->ddnsen = firstEnabled | secondEnabled;
  // Nothing read is not a reading.
  return first || second ? 0 : kFailed;
}

int CQxpProtocol::SetDdns(const QxpDdnscfgRecord* r) {
  if (m_qxpChannel == nullptr || m_qxpChannel->GetProtocolVersion() != "3.0")
    return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.SetDdns(c, *r); });
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  // The three texts are fixed arrays that may be full without a zero byte; strnlen stops at the
  // array's end, and the string made from it is safe to print with %s.
  auto text = [](const char* a, size_t n) { return std::string(a, strnlen(a, n)); };
  const std::string url = text(r->ddnsurl, sizeof r->ddnsurl);
  const std::string user = text(r->ddnsuser, sizeof r->ddnsuser);
  const std::string pass = text(r->ddnspasswd, sizeof r->ddnspasswd);
  CKxString command;
  // Provider 0 is the ddnszamp command and any other value is ddnsvexo, matching the 0 and 1 that
  // GetDdns stores. The same three texts go out under different option names: ddnsurl is
  // -ddnsprovider in the first and -maindomain in the second.
  if (r->ddnsprovider == 0) {
    command.Format("ddnszamp -act set -ddnsen %d -ddnsprovider %s -ddnsuser %s -ddnspasswd %s", r->ddnsen,
                   url.c_str(), user.c_str(), pass.c_str());
  } else {
    command.Format("ddnsvexo -act set -ddnsen %d -maindomain %s -user %s -password %s", r->ddnsen, url.c_str(),
                   user.c_str(), pass.c_str());
  }
  set->SetCommandText(command);
  return Exchange(set);  // a refused setting is reported
}

int CQxpProtocol::GetVideoMasks(uint8_t* table) {
  // A null table gets the same code as a missing login, before any command is sent.
  if (table == nullptr) return kNotLoggedIn;
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  const CKxString channel(m_qxpChannel->GetStreamName());
  // The records start 8 bytes into the caller's table and those first 8 bytes are not written
  // here. The 2.0 path fills eight entries, so the table needs at least 8 bytes plus eight
  // records.
  QxpVideoMaskRecord* entries = reinterpret_cast<QxpVideoMaskRecord*>(table + 8);
  if (m_qxpChannel->GetProtocolVersion() == "3.0") {
    set->ListVideoMask(channel, 0);  // one listing of all masks, as reported
    if (Exchange(set) != 0) return kFailed;
    // Copies the set's whole mask array at once, so the table must have room for all of m_masks
    // after its first 8 bytes.
    memcpy(entries, set->m_masks, sizeof set->m_masks);
    return 0;
  }
  for (int id = 0; id < 8; ++id) {
    // Before 3.0 each mask has its own listing, for ids 0 to 7. Every reply lands in the single
    // m_mask, which must be copied out before the next one is requested.
    set->ListVideoMask(channel, id);
    if (Exchange(set) != 0) return kFailed;  // the masks already read stay
    memcpy(&entries[id], &set->m_mask, sizeof set->m_mask);
  }
  return 0;
}

int CQxpProtocol::SetVideoMask(int maskid, const QxpVideoMaskRecord* r) {
  // Checked here and not left to RunCommand, because the scales are read from the channel before
  // RunCommand is called.
  if (m_loggedIn == 0) return kNotLoggedIn;
  double h = m_qxpChannel->GetHorizontalScale();
  double v = m_qxpChannel->GetVerticalScale();
  // Before the first stream a camera may have no scale yet: no division by 0.
  if (!(h > 0.0)) h = 1.0;
  // Written as "not greater than 0" so that a negative scale or a NaN is replaced by 1 as well as
  // a zero.
  if (!(v > 0.0)) v = 1.0;
  // The caller's record is const and keeps its unscaled corners; the command is built from this
  // copy.
  QxpVideoMaskRecord m = *r;
  // Divides by the scale and drops the fraction: with a scale of 0.5 a left edge of 100 becomes
  // 200, and with a scale of 2.0 an edge of 101 becomes 50.
  m.left = static_cast<int32_t>(m.left / h);
  m.right = static_cast<int32_t>(m.right / h);
  m.top = static_cast<int32_t>(m.top / v);
  m.bottom = static_cast<int32_t>(m.bottom / v);
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.SetVideoMask(c, maskid, m); });
}

int CQxpProtocol::SetEthernet(const QxpEthcfgRecord* r) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  const CKxString channel(m_qxpChannel->GetStreamName());
  set->SetIpAdapt(channel, *r);
  // The result is held back and not acted on yet: the second command goes out even when this one
  // is refused, unlike in SetTime, where a refused first step ends the operation.
  const int first = Exchange(set);
  set->SetEth(channel, *r);
  const int second = Exchange(set);
  // Either refused setting is a failed setting.
  return first == 0 && second == 0 ? 0 : kFailed;
}

// Runs a guard or preset operation on the command set that fits the camera's PELCO dialect.
// StartOperation comes first, since the version and flag are read from the channel without a null
// test.
int CQxpProtocol::RunPelco(const Builder& build, const Copier& copy) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  if (m_qxpChannel->GetProtocolVersion() == "2.0" && m_qxpChannel->GetNewPelcoFlag() == 1) {
    // This set lives for the one call, and its cached records go with it. The copier therefore has
    // to read from the set it is handed, not from the one StartOperation returned.
    CQxpCommandSetAlt temporary;
    return RunOn(&temporary, true, build, copy);
  }
  return RunOn(set, true, build, copy);
}

int CQxpProtocol::GetGuarder(QxpGuarderRecord* r) {
  return RunPelco([](CQxpCommandSet& s, const CKxString& c) { s.ListGuarder(c); },
                  [&](CQxpCommandSet& s) { *r = s.m_guarder; });
}

int CQxpProtocol::SetGuarder(const QxpGuarderRecord* r) {
  // The builder path serves cameras without the new dialect, and also the case of no channel, for
  // which NewPelco returns false.
  if (!NewPelco())
    return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) { s.SetGuarder(c, *r); });
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  char text[64];
  // Preset 3, time 10 and enable 0 give three commands: -cmd 5 with -data2 3, -cmd 6 with -data2
  // 10, and then -cmd 1. The fixed part is 35 characters and an int at most 11, so 64 bytes are
  // enough.
  snprintf(text, sizeof text, "pelcod20ctrl -type 6 -cmd 5 -data2 %d", r->preset);
  int failed = ExchangeText(set, text);
  snprintf(text, sizeof text, "pelcod20ctrl -type 6 -cmd 6 -data2 %d", r->time);
  // The steps are joined with |= and not stopped at the first refusal, so the time is sent even
  // when the preset was refused.
  failed |= ExchangeText(set, text);
  // Sent last and just for a disabled guard; with any other enable value the operation ends after
  // preset and time.
  if (r->enable == 0) failed |= ExchangeText(set, "pelcod20ctrl -type 6 -cmd 1");
  return failed == 0 ? 0 : kFailed;  // any refused step fails the setting
}

// Replaces the presets member alone; other members of the caller's list are left as they are.
int CQxpProtocol::GetPresets(QxpPresetList* r) {
  return RunPelco([](CQxpCommandSet& s, const CKxString& c) { s.ListPresets(c); },
                  [&](CQxpCommandSet& s) { r->presets = s.m_presets.presets; });
}

int CQxpProtocol::SetPreset(const QxpPresetParam* p) {
  const int flag = NewPelcoFlag();
  // The separate name packet belongs to 3.0. A 2.0 camera with the new PELCO flag also runs on the
  // 3.0 set through RunPelco, but gets the preset command without it.
  const bool named = m_qxpChannel != nullptr && m_qxpChannel->GetProtocolVersion() == "3.0";
  // For 3.0 the build step does more than build: it sends the preset command itself and then
  // leaves the name command in the set for RunPelco to send. The order matters, since both
  // commands are built in the same set and the second replaces the first.
  return RunPelco([&](CQxpCommandSet& s, const CKxString& c) {
    s.SetPreset(c, flag, *p);
    if (!named) return;
    // The name goes in a packet of its own; the last reply decides.
    std::string reply;
    if (s.Sendable()) m_qxpChannel->SendQxpCmd(&s, &reply, 1);
    s.SetPresetName(c, flag, *p);
  });
}

int CQxpProtocol::ClearPreset(const QxpPresetParam* p) {
  const int flag = NewPelcoFlag();
  return RunPelco([&](CQxpCommandSet& s, const CKxString& c) { s.ClearPreset(c, flag, *p); });
}

int CQxpProtocol::GetTours(QxpTourList* r) {
  // Older cameras answer with all tours in one listing; the others are asked for one tour at a
  // time below.
  if (!NewPelco()) {
    return RunCommand(
        true, [](CQxpCommandSet& s, const CKxString& c) { s.ListTours(c); },
        [&](CQxpCommandSet& s) { r->tours = s.m_tours.tours; });
  }
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  int passed = 0;
  // The packet counts tours from 0 and the record from 1: -id 0 is stored as tour 1 and -id 3 as
  // tour 4. The texts are set directly, so no 3.0 set is needed for a 2.0 camera of the new
  // dialect.
  for (int id = 0; id < 4; ++id) {
    char text[64];
    snprintf(text, sizeof text, "pelcod20cfg -act list -cmd 9 -id %d", id);
    set->SetCommandText(CKxString(text));
    std::string reply;
    m_qxpChannel->SendQxpCmd(set, &reply, 1);
    if (set->IsSuccess(CKxString(reply)) == 0) continue;  // a failed tour is skipped
    // The sequence is parsed straight into the caller's list, so the tours read so far remain
    // there when a later one fails.
    r->ParseSequence(id + 1, CKxString(reply));
    ++passed;
  }
  return passed > 0 ? 0 : kFailed;  // nothing read is not a reading
}

int CQxpProtocol::SetTour(const QxpTourRecord* t) {
  static constexpr int kBadTour = 3;
  static constexpr int kPacketPoints = 32;
  // Also guards the loops below, which use pointcount to index t->points. A count of 0 is
  // accepted.
  if (t->pointcount < 0 || t->pointcount > QXP_TOUR_POINTS) return kBadTour;
  if (NewPelco()) {
    // The packet announces 32 points of tour 1-4: more would break the count.
    if (t->tid < 1 || t->tid > 4 || t->pointcount > kPacketPoints) return kBadTour;
    CQxpCommandSet* set = nullptr;
    if (const int r = StartOperation(&set); r != 0) return r;
    char part[64];
    // Tour 1 goes out as 0, so its text begins "pelcod20ctrl -type 14 -cmd 21 -packet 0-120-32".
    snprintf(part, sizeof part, "pelcod20ctrl -type 14 -cmd 21 -packet %d-120-%d", t->tid - 1, kPacketPoints);
    std::string text = part;
    for (int i = 0; i < kPacketPoints; ++i) {
      // Slots past the tour's own points are filled up with preset 0 and time 3 to reach the
      // announced 32. A tour with the single point 5 for 10 becomes "-5-10" followed by 31 times
      // "-0-3".
      const bool real = i < t->pointcount;
      snprintf(part, sizeof part, "-%d-%d", real ? t->points[i].preset : 0, real ? t->points[i].ttime : 3);
      text += part;
    }
    return ExchangeText(set, text.c_str());
  }
  // Checked before the first command: a refused tour leaves no tour edit open.
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  const CKxString channel(m_qxpChannel->GetStreamName());
  // The builder path is a sequence: begin, one command per point in order, end. With no points,
  // begin and end follow each other directly.
  set->BeginTour(channel, *t);
  if (Exchange(set) != 0) return kFailed;
  for (int i = 0; i < t->pointcount; ++i) {
    set->AddTourPoint(channel, t->tid, t->points[i]);
    if (Exchange(set) != 0) return kFailed;
  }
  set->EndTour(channel, *t);
  return Exchange(set);
}

int CQxpProtocol::RequestAudio(ChannelReplyCallback callback, void* user) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  set->ListAudio(CKxString(m_qxpChannel->GetStreamName()));
  // Returns what SendQxpCmdAsync returns, which is not a verdict on the camera's reply; the
  // callback and its user pointer are handed on unchanged.
  return m_qxpChannel->SendQxpCmdAsync(set, callback, user);
}

int CQxpProtocol::ParseAudioReply(int code, const CKxString& reply, int32_t out[5]) {
  // Works on a reply that has already arrived, so it needs a command set for its parser but sends
  // nothing. The caller provides room for five values, and 0 means the parser was run, not that
  // the camera agreed.
  CQxpCommandSet* set = CreateCommandSet();
  if (set == nullptr) return kNotLoggedIn;
  set->ParseAudioReply(code, reply, out);
  return 0;
}

// Answers from the channel's stored capability record without asking the camera. Exactly three
// values are copied, so out must hold three; without a login, a buffer or a record, nothing is
// written.
int CQxpProtocol::GetCapabilities(int32_t out[3]) {
  if (m_loggedIn == 0 || out == nullptr || m_qxpChannel == nullptr) return kNotLoggedIn;
  const int* caps = m_qxpChannel->GetCapabilityRecord();
  if (caps == nullptr) return kNotLoggedIn;
  memcpy(out, caps, 3 * sizeof(int32_t));
  return 0;
}

// --- PTZ ---

int CQxpProtocol::CallPreset(const QxpPresetParam* p) {
  const int flag = NewPelcoFlag();
  return RunPelco([&](CQxpCommandSet& s, const CKxString& c) { s.CallPreset(c, flag, *p); });
}

int CQxpProtocol::CallTour(const QxpTourRecord* t) {
  // Decided once before the command is built. The packet text is set inside the builder, so both
  // forms are sent and judged by the same RunCommand path.
  const bool packet = NewPelco();
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) {
    if (packet) {
      char text[64];
      // Counts the tour from 0 as SetTour does: tour 1 is sent as -data2 0.
      snprintf(text, sizeof text, "pelcod20ctrl -type 3 -cmd 1 -data2 %d", t->tid - 1);
      s.SetCommandText(CKxString(text));
    } else {
      s.CallTour(c, *t);
    }
  });
}

int CQxpProtocol::PtzDirectTo(int v1, int v2, int v3, int v4, int v5, int v6, int v7) {
  // The login test comes before RunCommand's own because the video size is read from the channel
  // first.
  if (m_loggedIn == 0) return kNotLoggedIn;
  const int flag = NewPelcoFlag();
  const uint32_t w = static_cast<uint32_t>(m_qxpChannel->GetVideoWidth());
  const uint32_t h = static_cast<uint32_t>(m_qxpChannel->GetVideoHeight());
  return RunCommand(true, [&](CQxpCommandSet& s, const CKxString& c) {
    // v1 is passed on signed, while the other six become unsigned: a negative value wraps, so -1
    // arrives as 4294967295.
    s.PtzPositionToRect(c, flag, v1, w, h, static_cast<uint32_t>(v2), static_cast<uint32_t>(v3),
                        static_cast<uint32_t>(v4), static_cast<uint32_t>(v5), static_cast<uint32_t>(v6),
                        static_cast<uint32_t>(v7));
  });
}

int CQxpProtocol::PtzControl(const QxpPtzMove* move) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  set->PtzControl(CKxString(m_qxpChannel->GetStreamName()), NewPelcoFlag(), *move);
  // A refused move (speed outside 1-63, unknown code) is reported, not sent.
  if (!set->Sendable()) return kFailed;
  // Sent without a reply buffer, unlike the other commands, so 0 means the move was handed to the
  // channel and says nothing of the camera's answer.
  m_qxpChannel->SendQxpCmd(set, nullptr, 0);
  return 0;
}

int CQxpProtocol::PtzControlByCode(QxpPtzPacketRecord* r) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  QxpPtzPacketRequest req;
  // Clears the packet before the copy below, which brings no zero byte of its own; the bytes after
  // a shorter text stay zero.
  memset(&req, 0, sizeof req);
  req.action = r->action;
  req.step = r->step;
  req.speed = r->speed;
  memcpy(req.packet, r->packet, strnlen(r->packet, sizeof r->packet));
  set->PtzControlByCode(CKxString(m_qxpChannel->GetStreamName()), NewPelcoFlag(), req);
  std::string reply;
  // An unsendable command is not sent and reply stays empty. The function goes on from here
  // instead of returning, so that the result text is still copied back.
  if (set->Sendable()) m_qxpChannel->SendQxpCmd(set, &reply, 1);
  // The result text goes back whatever the reply said.
  CopyResultText(r->result, set->m_ptz20Result);
  // Sendable is tested again before the reply is looked at, so a command that was not sent counts
  // as failed whatever IsSuccess would make of an empty text.
  if (!set->Sendable() || set->IsSuccess(CKxString(reply)) == 0) return kFailed;
  return 0;
}

}  // namespace kxnet
