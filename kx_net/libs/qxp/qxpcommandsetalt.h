#pragma once
// CQxpCommandSetAlt: the command set of camera text-command protocol 3.0. It
// keeps the 2.0 set's records, codes, success test and plain builders and
// overrides the builders whose texts differ; no command carries " -chn "
// unless its own text holds "-chn %s". Replies of the changed layouts are
// read by the 3.0 record readers, every other code by the 2.0 parser.
//
// Also made, for one operation, for 2.0 cameras of the new PELCO dialect
// (guard and presets).
#include "qxpcommandset.h"

namespace kxnet {

class CQxpCommandSetAlt : public CQxpCommandSet {
 public:
  CQxpCommandSetAlt() = default;
  ~CQxpCommandSetAlt() override = default;

  // "stream1" 0, "stream2" 1, anything else -1.
  static int StreamIndex(const CKxString& sel);

  void ParseReply(CKxString reply) override;

  void StartManualRecord(CKxString sel) override;
  void StopManualRecord(CKxString sel) override;
  void AddUser(CKxString sel, const QxpUserEntry& u) override;
  void ListGuarder(CKxString sel) override;
  void SetGuarder(CKxString sel, const QxpGuarderRecord& r) override;
  void SetDevveChannels(const QxpDevvecfgChnsRecord& r) override;
  void SetAlarmIn(CKxString sel, const QxpAlarmincfgRecord& r) override;
  void SetTime(CKxString sel, const QxpTimecfgRecord& r) override;
  void ListNtp() override;
  void SetNtp(const QxpTimecfgRecord& r) override;
  void ListVideoMask(CKxString sel, int maskid) override;
  void SetVideoMask(CKxString sel, int maskid, const QxpVideoMaskRecord& r) override;
  void SetPtzCfg(CKxString sel, const QxpPtzcfgRecord& r) override;
  void SetImage(CKxString sel, const QxpVicfgRecord& r) override;
  void ListAlarmAction(CKxString sel, int aisel) override;
  void SetAlarmAction(CKxString sel, int aisel, const QxpCa2aicfgRecord& r) override;
  void SetVideoLossAction(CKxString sel, const QxpCa2aicfgRecord& r) override;
  void ListAlarmRecord(CKxString sel) override;
  void SetAlarmRecord(CKxString sel, const QxpCarecordcfgRecord& r) override;
  void ListAlarmCenter(CKxString sel) override;
  void SetAlarmCenter(CKxString sel, const QxpCacentercfgRecord& r) override;
  void ListAlarmEmail(CKxString sel) override;
  void SetAlarmEmail(CKxString sel, const QxpCaemailcfgRecord& r) override;
  void ListAlarmFtp(CKxString sel) override;
  void SetAlarmFtp(CKxString sel, const QxpCaftpRecord& r) override;
  void ListEncoder(CKxString sel) override;
  void SetEncoder(CKxString sel, const QxpEnccfgRecord& r) override;
  void ListAuthen() override;
  void SetAuthen(const QxpAuthenRecord& r) override;
  void SearchFile(const QxpSearchfilecfgRecord& query) override;
  void ListPresets(CKxString sel) override;
  void SetPreset(CKxString sel, int unused, const QxpPresetParam& p) override;
  void ClearPreset(CKxString sel, int unused, const QxpPresetParam& p) override;
  void CallPreset(CKxString sel, int unused, const QxpPresetParam& p) override;
  void SetPresetName(CKxString sel, int unused, const QxpPresetParam& p) override;
  void SetOsdStr(CKxString sel, const QxpOsdStrRecord& r) override;
  void AppendChannel(CKxString) override {}

 private:
  CKxString m_streamName;    // ListEncoder's selector, for its reply
  int32_t m_selectedIndex = -1;  // ListAlarmAction's input (and ListVideoMask's id)
};

}  // namespace kxnet
