#pragma once
// Conversions between the parameter records of the text-command protocol
// and the callers' fixed layouts (kx_net/kx_config.h), field by field: texts
// are cut to their fields on the way out and read up to their field's end on
// the way in; lists are cut to their layouts' caps. Pure functions.
#include <cstring>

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

inline void ToLayout(KX_CFG_SCHEDULE& out, const QxpTimeStrategy& s) {
  for (int d = 0; d < 7; ++d) {
    out.dayEnabled[d] = s.dayEnabled[d];
    for (int h = 0; h < 24; ++h) out.hourOn[d][h] = s.hourOn[d][h];
  }
}

inline void FromLayout(QxpTimeStrategy& s, const KX_CFG_SCHEDULE& in) {
  for (int d = 0; d < 7; ++d) {
    s.dayEnabled[d] = in.dayEnabled[d];
    for (int h = 0; h < 24; ++h) s.hourOn[d][h] = in.hourOn[d][h];
  }
}

inline void ToLayout(KX_CFG_TRIGGER& out, const QxpCasoundRecord& t) {
  out.ai0en = t.ai0en;
  out.ai1en = t.ai1en;
  out.ai2en = t.ai2en;
  out.ai3en = t.ai3en;
  out.mden = t.mden;
  out.vlen = t.vlen;
  out.interval = t.interval;
}

inline void FromLayout(QxpCasoundRecord& t, const KX_CFG_TRIGGER& in) {
  t.ai0en = in.ai0en;
  t.ai1en = in.ai1en;
  t.ai2en = in.ai2en;
  t.ai3en = in.ai3en;
  t.mden = in.mden;
  t.vlen = in.vlen;
  t.interval = in.interval;
}

// The action fields share their names in both layouts.
template <class L>
void ActionToLayout(L& out, const QxpCa2aicfgRecord& a) {
  out.acen = a.acen;
  out.emailen = a.emailen;
  out.ao0en = a.ao0en;
  out.ao1en = a.ao1en;
  out.recorden = a.recorden;
  out.sounden = a.sounden;
  out.interval = a.interval;
  out.ftpen = a.ftpen;
  out.captureen = a.captureen;
}

template <class L>
void ActionFromLayout(QxpCa2aicfgRecord& a, const L& in) {
  a.acen = in.acen;
  a.emailen = in.emailen;
  a.ao0en = in.ao0en;
  a.ao1en = in.ao1en;
  a.recorden = in.recorden;
  a.sounden = in.sounden;
  a.interval = in.interval;
  a.ftpen = in.ftpen;
  a.captureen = in.captureen;
}


KX_CFG_AUDIO AudioOut(const QxpAudiocfgRecord&);
QxpAudiocfgRecord AudioIn(const KX_CFG_AUDIO&);
KX_CFG_ALARM_FTP FtpOut(const QxpCaftpRecord&);
QxpCaftpRecord FtpIn(const KX_CFG_ALARM_FTP&);
KX_CFG_ALARM_EMAIL EmailOut(const QxpCaemailcfgRecord&);
QxpCaemailcfgRecord EmailIn(const KX_CFG_ALARM_EMAIL&);
KX_CFG_PTZ_PORT PtzPortOut(const QxpPtzcfgRecord&);
QxpPtzcfgRecord PtzPortIn(const KX_CFG_PTZ_PORT&);
KX_CFG_DEV_RECORD DevRecordOut(const QxpDevrecordcfgRecord&);
QxpDevrecordcfgRecord DevRecordIn(const KX_CFG_DEV_RECORD&);
KX_CFG_MOTION MotionOut(const QxpMdmbcfgRecord&);
QxpMdmbcfgRecord MotionIn(const KX_CFG_MOTION&);
KX_CFG_NET3G Net3gOut(const QxpNet3gcfgRecord&);
QxpNet3gcfgRecord Net3gIn(const KX_CFG_NET3G&);
KX_CFG_WIFI WifiOut(const QxpWificfgRecord&);
QxpWificfgRecord WifiIn(const KX_CFG_WIFI&);
KX_CFG_ETHERNET EthOut(const QxpEthcfgRecord&);
QxpEthcfgRecord EthIn(const KX_CFG_ETHERNET&);
KX_CFG_OSD OsdOut(const QxpOsdcfgRecord&);
QxpOsdcfgRecord OsdIn(const KX_CFG_OSD&);
KX_CFG_ALARM_HOST AlarmHostOut(const QxpAlarmhostRecord&);
QxpAlarmhostRecord AlarmHostIn(const KX_CFG_ALARM_HOST&);
KX_CFG_VIDEO_ALARM VideoAlarmOut(const QxpVideoAlarmRecord&);
QxpVideoAlarmRecord VideoAlarmIn(const KX_CFG_VIDEO_ALARM&);
KX_CFG_ALARM_INPUTS AlarmInOut(const QxpAlarmincfgRecord&);
QxpAlarmincfgRecord AlarmInIn(const KX_CFG_ALARM_INPUTS&);
KX_CFG_IMAGE ImageOut(const QxpVicfgRecord&);
QxpVicfgRecord ImageIn(const KX_CFG_IMAGE&);
KX_CFG_ALARM_OUT AlarmOutOut(const QxpAlarmoutcfgRecord&);
QxpAlarmoutcfgRecord AlarmOutIn(const KX_CFG_ALARM_OUT&);
QxpCasoundRecord SoundIn(const KX_CFG_ALARM_SOUND&);
QxpCacentercfgRecord CenterIn(const KX_CFG_ALARM_CENTER&);
QxpCarecordcfgRecord RecordIn(const KX_CFG_ALARM_RECORD&);
QxpCa2aicfgRecord ActionIn(const KX_CFG_ALARM_ACTION&);
QxpGuarderRecord GuardIn(const KX_CFG_GUARD&);

// The lists: counts cut to the caps of their layouts; `l` starts cleared.
void ChannelListOut(const QxpVersionRecord& r, KX_CHANNEL_LIST& l);
void PresetListOut(const QxpPresetList& r, KX_CFG_PRESET_LIST& l);
void TourListOut(const QxpTourList& r, KX_CFG_TOUR_LIST& l);
void UserListOut(const QxpUserList& r, KX_CFG_USER_LIST& l);

}  // namespace kxnet
