#include "configlayouts.h"

#include <algorithm>

#include "kxtrace.h"

namespace kxnet {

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


void ChannelListOut(const QxpVersionRecord& r, KX_CHANNEL_LIST& l) {
  memset(&l, 0, sizeof l);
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
}

void PresetListOut(const QxpPresetList& r, KX_CFG_PRESET_LIST& l) {
  memset(&l, 0, sizeof l);
  const size_t n = std::min<size_t>(r.presets.size(), KX_CFG_PRESETS);
  l.count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    l.presets[i].num = r.presets[i].num;
    l.presets[i].reserved = r.presets[i].reserved;
    Put(l.presets[i].name, r.presets[i].name);
  }
}

void TourListOut(const QxpTourList& r, KX_CFG_TOUR_LIST& l) {
  memset(&l, 0, sizeof l);
  const size_t n = std::min<size_t>(r.tours.size(), KX_CFG_TOURS);
  l.count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const QxpTourRecord& t = r.tours[i];
    QxpTourRecord& o = l.tours[i];
    o.tid = t.tid;
    o.pointcount = std::clamp(t.pointcount, 0, QXP_TOUR_POINTS);
    for (int k = 0; k < o.pointcount; ++k) o.points[k] = t.points[k];
  }
}

void UserListOut(const QxpUserList& r, KX_CFG_USER_LIST& l) {
  memset(&l, 0, sizeof l);
  const size_t n = std::min<size_t>(r.users.size(), KX_CFG_USERS);
  l.count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; ++i) {
    QxpCopyArray(l.users[i].user, sizeof l.users[i].user, r.users[i].user);
    QxpCopyArray(l.users[i].passwd, sizeof l.users[i].passwd, r.users[i].passwd);
    l.users[i].group = r.users[i].group;
  }
}

}  // namespace kxnet
