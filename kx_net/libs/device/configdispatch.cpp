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

// A caller's text stops at its field's end, terminated or not.
template <size_t N>
CKxString Text(const char (&field)[N]) {
  return CKxString(std::string(field, strnlen(field, N)));
}

template <size_t N>
void Put(char (&field)[N], const CKxString& text) {
  QxpCopyArray(field, N, text.str().c_str());
}

// A text field of a record copied whole ends inside its field.
template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

void ToLayout(KX_CFG_SCHEDULE& out, const QxpTimeStrategy& s) {
  for (int d = 0; d < 7; ++d) {
    out.dayEnabled[d] = s.dayEnabled[d];
    for (int h = 0; h < 24; ++h) out.hourOn[d][h] = s.hourOn[d][h];
  }
}

void FromLayout(QxpTimeStrategy& s, const KX_CFG_SCHEDULE& in) {
  for (int d = 0; d < 7; ++d) {
    s.dayEnabled[d] = in.dayEnabled[d];
    for (int h = 0; h < 24; ++h) s.hourOn[d][h] = in.hourOn[d][h];
  }
}

void ToLayout(KX_CFG_TRIGGER& out, const QxpCasoundRecord& t) {
  out.ai0en = t.ai0en;
  out.ai1en = t.ai1en;
  out.ai2en = t.ai2en;
  out.ai3en = t.ai3en;
  out.mden = t.mden;
  out.vlen = t.vlen;
  out.interval = t.interval;
}

void FromLayout(QxpCasoundRecord& t, const KX_CFG_TRIGGER& in) {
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

// --- Conversions of the converted layouts ---

KX_CFG_AUDIO AudioOut(const QxpAudiocfgRecord& r) {
  KX_CFG_AUDIO l{};
  l.inenable = r.inenable;
  l.involume = r.involume;
  l.outvolume = r.outvolume;
  l.codetype = r.codetype;
  l.amrbps = r.amrbps;
  return l;
}
QxpAudiocfgRecord AudioIn(const KX_CFG_AUDIO& l) {
  QxpAudiocfgRecord r{};
  r.inenable = l.inenable;
  r.involume = l.involume;
  r.outvolume = l.outvolume;
  r.codetype = l.codetype;
  r.amrbps = l.amrbps;
  return r;
}

KX_CFG_ALARM_FTP FtpOut(const QxpCaftpRecord& r) {
  KX_CFG_ALARM_FTP l{};
  ToLayout(l.trigger, r.trigger);
  Put(l.host, r.host);
  Put(l.user, r.user);
  Put(l.passwd, r.passwd);
  Put(l.path, r.path);
  l.type = r.type;
  return l;
}
QxpCaftpRecord FtpIn(const KX_CFG_ALARM_FTP& l) {
  QxpCaftpRecord r;
  FromLayout(r.trigger, l.trigger);
  r.host = Text(l.host);
  r.user = Text(l.user);
  r.passwd = Text(l.passwd);
  r.path = Text(l.path);
  r.type = l.type;
  return r;
}

KX_CFG_ALARM_EMAIL EmailOut(const QxpCaemailcfgRecord& r) {
  KX_CFG_ALARM_EMAIL l{};
  ToLayout(l.trigger, r.trigger);
  Put(l.smtpserver, r.smtpserver);
  Put(l.smtpuser, r.smtpuser);
  Put(l.smtppasswd, r.smtppasswd);
  Put(l.toaddr, r.toaddr);
  return l;
}
QxpCaemailcfgRecord EmailIn(const KX_CFG_ALARM_EMAIL& l) {
  QxpCaemailcfgRecord r;
  FromLayout(r.trigger, l.trigger);
  r.smtpserver = Text(l.smtpserver);
  r.smtpuser = Text(l.smtpuser);
  r.smtppasswd = Text(l.smtppasswd);
  r.toaddr = Text(l.toaddr);
  return r;
}

KX_CFG_PTZ_PORT PtzPortOut(const QxpPtzcfgRecord& r) {
  KX_CFG_PTZ_PORT l{};
  l.type = r.type;
  l.baud = r.baud;
  l.data = r.data;
  l.stop = r.stop;
  l.parity = r.parity;
  l.addr = r.addr;
  l.hreverse = r.hreverse;
  l.vreverse = r.vreverse;
  Put(l.protocol, r.protocol);
  const size_t n = std::min<size_t>(r.protocols.size(), KX_CFG_PTZ_PROTOCOLS);
  l.protocolCount = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) Put(l.protocols[i], r.protocols[i]);
  return l;
}
QxpPtzcfgRecord PtzPortIn(const KX_CFG_PTZ_PORT& l) {
  QxpPtzcfgRecord r;
  r.type = l.type;
  r.baud = l.baud;
  r.data = l.data;
  r.stop = l.stop;
  // The parity indexes a table of four letters.
  r.parity = l.parity >= 0 && l.parity <= 3 ? l.parity : 3;
  r.addr = l.addr;
  r.hreverse = l.hreverse;
  r.vreverse = l.vreverse;
  r.protocol = Text(l.protocol);
  const uint32_t n = std::min<uint32_t>(l.protocolCount, KX_CFG_PTZ_PROTOCOLS);
  for (uint32_t i = 0; i < n; ++i) r.protocols.push_back(Text(l.protocols[i]));
  return r;
}

KX_CFG_DEV_RECORD DevRecordOut(const QxpDevrecordcfgRecord& r) {
  KX_CFG_DEV_RECORD l{};
  l.recordtime = r.recordtime;
  l.diskreserve = r.diskreserve;
  l.diskstrategy = r.diskstrategy;
  l.filetime = r.filetime;
  l.filestrategy = r.filestrategy;
  l.rcrdchn = r.rcrdchn;
  l.prerecorden = r.prerecorden;
  l.recordstatus0 = r.recordstatus0;
  ToLayout(l.schedule, r.schedule);
  const size_t n = std::min<size_t>(r.disks.size(), KX_CFG_DISKS);
  l.diskCount = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    QxpCopyArray(l.disks[i].name, sizeof l.disks[i].name, r.disks[i].diskname);
    l.disks[i].total = r.disks[i].disktotal;
    l.disks[i].free = r.disks[i].diskfree;
  }
  return l;
}
QxpDevrecordcfgRecord DevRecordIn(const KX_CFG_DEV_RECORD& l) {
  QxpDevrecordcfgRecord r;
  r.recordtime = l.recordtime;
  r.diskreserve = l.diskreserve;
  r.diskstrategy = l.diskstrategy;
  r.filetime = l.filetime;
  r.filestrategy = l.filestrategy;
  r.rcrdchn = l.rcrdchn;
  r.prerecorden = l.prerecorden;
  r.recordstatus0 = l.recordstatus0;
  FromLayout(r.schedule, l.schedule);
  const uint32_t n = std::min<uint32_t>(l.diskCount, KX_CFG_DISKS);
  for (uint32_t i = 0; i < n; ++i) {
    QxpDiskInfo d;
    QxpCopyArray(d.diskname, sizeof d.diskname, Text(l.disks[i].name).str().c_str());
    d.disktotal = l.disks[i].total;
    d.diskfree = l.disks[i].free;
    r.disks.push_back(d);
  }
  return r;
}

KX_CFG_MOTION MotionOut(const QxpMdmbcfgRecord& r) {
  KX_CFG_MOTION l{};
  l.enable = r.enable;
  l.thresh = r.thresh;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 22; ++x) l.blocks[y][x] = r.mbdesc[y][x];
  ToLayout(l.schedule, r.timestrategy);
  return l;
}
QxpMdmbcfgRecord MotionIn(const KX_CFG_MOTION& l) {
  QxpMdmbcfgRecord r;
  r.enable = l.enable;
  r.thresh = l.thresh;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 22; ++x) r.mbdesc[y][x] = l.blocks[y][x];
  FromLayout(r.timestrategy, l.schedule);
  return r;
}

KX_CFG_NET3G Net3gOut(const QxpNet3gcfgRecord& r) {
  KX_CFG_NET3G l{};
  Put(l.szname, r.szname);
  Put(l.apn, r.apn);
  Put(l.account, r.account);
  Put(l.password, r.password);
  Put(l.onlineaddr, r.onlineaddr);
  l.signal = r.signal;
  l.pppstatus = r.pppstatus;
  l.hardwardstatus = r.hardwardstatus;
  l.initfailure = r.initfailure;
  l.ben = r.ben;
  l.rebooten = r.rebooten;
  for (int i = 0; i < 8; ++i) l.unused[i] = r.unused[i];
  l.onlinetype = r.onlinetype;
  ToLayout(l.schedule, r.timestrategy);
  return l;
}
QxpNet3gcfgRecord Net3gIn(const KX_CFG_NET3G& l) {
  QxpNet3gcfgRecord r;
  r.szname = Text(l.szname);
  r.apn = Text(l.apn);
  r.account = Text(l.account);
  r.password = Text(l.password);
  r.onlineaddr = Text(l.onlineaddr);
  r.signal = l.signal;
  r.pppstatus = l.pppstatus;
  r.hardwardstatus = l.hardwardstatus;
  r.initfailure = l.initfailure;
  r.ben = l.ben;
  r.rebooten = l.rebooten;
  for (int i = 0; i < 8; ++i) r.unused[i] = l.unused[i];
  r.onlinetype = l.onlinetype;
  FromLayout(r.timestrategy, l.schedule);
  return r;
}

KX_CFG_WIFI WifiOut(const QxpWificfgRecord& r) {
  KX_CFG_WIFI l{};
  Put(l.wifiname, r.wifiname);
  Put(l.wifiip, r.wifiip);
  Put(l.wifimask, r.wifimask);
  Put(l.wifimac, r.wifimac);
  Put(l.wifigw, r.wifigw);
  Put(l.unused, r.unused);
  Put(l.wifissid, r.wifissid);
  Put(l.apmacaddr, r.apmacaddr);
  Put(l.wifiweppass, r.wifiweppass);
  l.wifiexist = r.wifiexist;
  l.wifidhcp = r.wifidhcp;
  l.wifien = r.wifien;
  l.wifimode = r.wifimode;
  l.apstrategy = r.apstrategy;
  l.apchannel = r.apchannel;
  l.wifisecen = r.wifisecen;
  l.wifiauthtype = r.wifiauthtype;
  l.wifisectype = r.wifisectype;
  l.wifiwepindex = r.wifiwepindex;
  l.wifiweptype = r.wifiweptype;
  return l;
}
QxpWificfgRecord WifiIn(const KX_CFG_WIFI& l) {
  QxpWificfgRecord r;
  r.wifiname = Text(l.wifiname);
  r.wifiip = Text(l.wifiip);
  r.wifimask = Text(l.wifimask);
  r.wifimac = Text(l.wifimac);
  r.wifigw = Text(l.wifigw);
  r.unused = Text(l.unused);
  r.wifissid = Text(l.wifissid);
  r.apmacaddr = Text(l.apmacaddr);
  r.wifiweppass = Text(l.wifiweppass);
  r.wifiexist = l.wifiexist;
  r.wifidhcp = l.wifidhcp;
  r.wifien = l.wifien;
  r.wifimode = l.wifimode;
  r.apstrategy = l.apstrategy;
  r.apchannel = l.apchannel;
  r.wifisecen = l.wifisecen;
  r.wifiauthtype = l.wifiauthtype;
  r.wifisectype = l.wifisectype;
  r.wifiwepindex = l.wifiwepindex;
  r.wifiweptype = l.wifiweptype;
  return r;
}

KX_CFG_ETHERNET EthOut(const QxpEthcfgRecord& r) {
  KX_CFG_ETHERNET l{};
  Put(l.eth0, r.eth0);
  Put(l.ethip, r.ethip);
  Put(l.ethmask, r.ethmask);
  Put(l.ethgw, r.ethgw);
  Put(l.dns, r.dns);
  Put(l.ethmac, r.ethmac);
  l.ethdhcp = r.ethdhcp;
  l.ipadaen = r.ipadaen;
  return l;
}
QxpEthcfgRecord EthIn(const KX_CFG_ETHERNET& l) {
  QxpEthcfgRecord r;
  r.eth0 = Text(l.eth0);
  r.ethip = Text(l.ethip);
  r.ethmask = Text(l.ethmask);
  r.ethgw = Text(l.ethgw);
  r.dns = Text(l.dns);
  r.ethmac = Text(l.ethmac);
  r.ethdhcp = l.ethdhcp;
  r.ipadaen = l.ipadaen;
  return r;
}

KX_CFG_OSD OsdOut(const QxpOsdcfgRecord& r) {
  KX_CFG_OSD l{};
  Put(l.name, r.name);
  l.timeen = r.timeen;
  l.timeleft = r.timeleft;
  l.timetop = r.timetop;
  l.bpsen = r.bpsen;
  l.bpsleft = r.bpsleft;
  l.bpstop = r.bpstop;
  l.nameen = r.nameen;
  l.nameleft = r.nameleft;
  l.nametop = r.nametop;
  l.gpsen = r.gpsen;
  l.gpsleft = r.gpsleft;
  l.gpstop = r.gpstop;
  l.osdcolormode = r.osdcolormode;
  return l;
}
QxpOsdcfgRecord OsdIn(const KX_CFG_OSD& l) {
  QxpOsdcfgRecord r;
  r.name = Text(l.name);
  r.timeen = l.timeen;
  r.timeleft = l.timeleft;
  r.timetop = l.timetop;
  r.bpsen = l.bpsen;
  r.bpsleft = l.bpsleft;
  r.bpstop = l.bpstop;
  r.nameen = l.nameen;
  r.nameleft = l.nameleft;
  r.nametop = l.nametop;
  r.gpsen = l.gpsen;
  r.gpsleft = l.gpsleft;
  r.gpstop = l.gpstop;
  r.osdcolormode = l.osdcolormode;
  return r;
}

KX_CFG_ALARM_HOST AlarmHostOut(const QxpAlarmhostRecord& r) {
  KX_CFG_ALARM_HOST l{};
  l.hostnum = r.hostnum;
  for (int i = 0; i < QxpAlarmhostRecord::kHosts; ++i) {
    l.hosts[i].en = r.hosts[i].en;
    Put(l.hosts[i].desc, r.hosts[i].desc);
  }
  ToLayout(l.schedule, r.timestrategy);
  return l;
}
QxpAlarmhostRecord AlarmHostIn(const KX_CFG_ALARM_HOST& l) {
  QxpAlarmhostRecord r;
  r.hostnum = l.hostnum;
  for (int i = 0; i < QxpAlarmhostRecord::kHosts; ++i) {
    r.hosts[i].en = l.hosts[i].en;
    r.hosts[i].desc = Text(l.hosts[i].desc);
  }
  FromLayout(r.timestrategy, l.schedule);
  return r;
}

KX_CFG_VIDEO_ALARM VideoAlarmOut(const QxpVideoAlarmRecord& r) {
  KX_CFG_VIDEO_ALARM l{};
  l.enable = r.enable;
  l.thresh = r.thresh;
  ToLayout(l.schedule, r.timestrategy);
  return l;
}
QxpVideoAlarmRecord VideoAlarmIn(const KX_CFG_VIDEO_ALARM& l) {
  QxpVideoAlarmRecord r;
  r.enable = l.enable;
  r.thresh = l.thresh;
  FromLayout(r.timestrategy, l.schedule);
  return r;
}

KX_CFG_ALARM_INPUTS AlarmInOut(const QxpAlarmincfgRecord& r) {
  KX_CFG_ALARM_INPUTS l{};
  l.ai0en = r.ai0en;
  l.ai1en = r.ai1en;
  l.ai2en = r.ai2en;
  l.ai3en = r.ai3en;
  ToLayout(l.schedule[0], r.timestrategy0);
  ToLayout(l.schedule[1], r.timestrategy1);
  ToLayout(l.schedule[2], r.timestrategy2);
  ToLayout(l.schedule[3], r.timestrategy3);
  return l;
}
QxpAlarmincfgRecord AlarmInIn(const KX_CFG_ALARM_INPUTS& l) {
  QxpAlarmincfgRecord r;
  r.ai0en = l.ai0en;
  r.ai1en = l.ai1en;
  r.ai2en = l.ai2en;
  r.ai3en = l.ai3en;
  FromLayout(r.timestrategy0, l.schedule[0]);
  FromLayout(r.timestrategy1, l.schedule[1]);
  FromLayout(r.timestrategy2, l.schedule[2]);
  FromLayout(r.timestrategy3, l.schedule[3]);
  return r;
}

KX_CFG_IMAGE ImageOut(const QxpVicfgRecord& r) {
  KX_CFG_IMAGE l{};
  l.bright = r.bright;
  l.contrast = r.contrast;
  l.hue = r.hue;
  l.saturation = r.saturation;
  l.lampfrequency = r.lampfrequency;
  l.reverse = r.reverse;
  l.gain = r.gain;
  return l;
}
QxpVicfgRecord ImageIn(const KX_CFG_IMAGE& l) {
  QxpVicfgRecord r;
  r.bright = l.bright;
  r.contrast = l.contrast;
  r.hue = l.hue;
  r.saturation = l.saturation;
  r.lampfrequency = l.lampfrequency;
  r.reverse = l.reverse;
  r.gain = l.gain;
  r.save = 1;  // the camera keeps the values over a restart
  return r;
}

KX_CFG_ALARM_OUT AlarmOutOut(const QxpAlarmoutcfgRecord& r) {
  KX_CFG_ALARM_OUT l{};
  l.ao0 = r.ao0;
  l.ao1 = r.ao1;
  l.ao0alarm = r.ao0alarm;
  l.ao1alarm = r.ao1alarm;
  l.holdtime = r.holdtime;
  return l;
}
QxpAlarmoutcfgRecord AlarmOutIn(const KX_CFG_ALARM_OUT& l) {
  QxpAlarmoutcfgRecord r;
  r.ao0 = l.ao0;
  r.ao1 = l.ao1;
  r.ao0alarm = l.ao0alarm;
  r.ao1alarm = l.ao1alarm;
  r.holdtime = l.holdtime;
  return r;
}

// --- Special layouts ---

int GetChannels(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpVersionRecord r;
  const int rc = p.GetVersion(&r);
  if (rc != 0) return rc;
  KX_CHANNEL_LIST l{};
  Put(l.devid, r.devid);
  Put(l.devtype, r.devtype);
  Put(l.devname, r.devname);
  Put(l.kernelver, r.kernelver);
  Put(l.serverver, r.serverver);
  Put(l.webver, r.webver);
  const size_t n = std::min<size_t>(r.channels.size(), 4);
  for (size_t i = 0; i < n; ++i) {
    Put(l.channels[i], r.channels[i]);
    KX_TRACE(kTraceInfo)("p->channels = %s\n", l.channels[i]);
  }
  l.channelCount = static_cast<uint32_t>(n);
  Emit(out, l, sizeof l, false);  // offset 0 stays 0
  return 0;
}

int GetPresetList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpPresetList r;
  const int rc = p.GetPresets(&r);
  if (rc != 0) return rc;
  auto l = std::make_unique<KX_CFG_PRESET_LIST>();
  memset(l.get(), 0, sizeof *l);
  const size_t n = std::min<size_t>(r.presets.size(), KX_CFG_PRESETS);
  l->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    l->presets[i].num = r.presets[i].num;
    l->presets[i].reserved = r.presets[i].reserved;
    Put(l->presets[i].name, r.presets[i].name);
  }
  Emit(out, *l);
  return 0;
}

int GetTourList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpTourList r;
  const int rc = p.GetTours(&r);
  if (rc != 0) return rc;
  auto l = std::make_unique<KX_CFG_TOUR_LIST>();
  memset(l.get(), 0, sizeof *l);
  const size_t n = std::min<size_t>(r.tours.size(), KX_CFG_TOURS);
  l->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const QxpTourRecord& t = r.tours[i];
    QxpTourRecord& o = l->tours[i];
    o.tid = t.tid;
    o.pointcount = std::clamp(t.pointcount, 0, QXP_TOUR_POINTS);
    for (int k = 0; k < o.pointcount; ++k) o.points[k] = t.points[k];
  }
  Emit(out, *l);
  return 0;
}

int GetUserList(CQxpProtocol& p, const uint8_t*, uint8_t* out) {
  QxpUserList r;
  const int rc = p.GetUsers(&r);
  if (rc != 0) return rc;
  KX_CFG_USER_LIST l{};
  const size_t n = std::min<size_t>(r.users.size(), KX_CFG_USERS);
  l.count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    QxpCopyArray(l.users[i].user, sizeof l.users[i].user, r.users[i].user);
    QxpCopyArray(l.users[i].passwd, sizeof l.users[i].passwd, r.users[i].passwd);
    l.users[i].group = r.users[i].group;
  }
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

QxpCasoundRecord SoundIn(const KX_CFG_ALARM_SOUND& l) {
  QxpCasoundRecord r;
  FromLayout(r, l.trigger);
  return r;
}
QxpCacentercfgRecord CenterIn(const KX_CFG_ALARM_CENTER& l) {
  QxpCacentercfgRecord r;
  FromLayout(r.trigger, l.trigger);
  r.achost = Text(l.achost);
  r.acport = l.acport;
  return r;
}
QxpCarecordcfgRecord RecordIn(const KX_CFG_ALARM_RECORD& l) {
  QxpCarecordcfgRecord r;
  FromLayout(r.trigger, l.trigger);
  r.recordtime = l.recordtime;
  return r;
}
QxpCa2aicfgRecord ActionIn(const KX_CFG_ALARM_ACTION& l) {
  QxpCa2aicfgRecord r;
  ActionFromLayout(r, l);
  return r;
}
QxpGuarderRecord GuardIn(const KX_CFG_GUARD& l) {
  QxpGuarderRecord r;
  r.enable = l.enable;
  r.time = l.time;
  r.preset = l.preset;
  return r;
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
