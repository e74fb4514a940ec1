#pragma once
// The QXP parameter records: each fills itself from the "key=value;" reply of
// its listing ("vicfg -act list" …) with Parse and, where the camera takes
// the setting back, writes the options of its "-act set" command with
// Format, byte for byte. Records that callers fill themselves have fixed
// layouts in kx_net/qxp_records.h; their Parse and Format are the free
// functions below. Parse never fails: missing keys leave or set fields as
// each record says, and nothing is written past a field or an array.
#include <string>
#include <vector>

#include "kx_net/qxp_records.h"
#include "kxstring.h"
#include "qxpreader.h"

namespace kxnet {

// --- Image, OSD, encoder, video channels, version ---

struct QxpVicfgRecord {
  int bright = 0, contrast = 0, hue = 0, saturation = 0, lampfrequency = 0, reverse = 0, gain = 0, save = 0;
  QxpVicfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
  CKxString FormatV3() const;  // "-reverse" and no "-save"
};

struct QxpOsdcfgRecord {
  CKxString name;
  int timeen = 0, timeleft = 0, timetop = 0;
  int bpsen = 0, bpsleft = 0, bpstop = 0;
  int nameen = 0, nameleft = 0, nametop = 0;
  int gpsen = 0, gpsleft = 0, gpstop = 0;
  int osdcolormode = 0;
  QxpOsdcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

void Parse(QxpEnccfgRecord& r, const CKxString& reply);
CKxString Format(const QxpEnccfgRecord& r);
// Protocol 3.0: the block of stream `index` ("id=%d"); without it the record
// stays as it was. The fix flags are the opposite of brmode and preferfps.
void ParseV3(QxpEnccfgRecord& r, const CKxString& reply, int index);
CKxString FormatV3(const QxpEnccfgRecord& r);
void Parse(QxpDevvecfgRecord& r, const CKxString& reply);
// Protocol 3.0: "gnum=N;" then one "id=i;…#" block per channel.
void ParseV3(QxpDevvecfgRecord& r, const CKxString& reply);

struct QxpVersionRecord {
  CKxString qxpver, kernelver, serverver, webver, devname;
  int platform = 0;
  CKxString devid, devtype;
  std::vector<CKxString> channels;
  QxpVersionRecord& Parse(const CKxString& reply);
  // Appends the lower-cased pieces of text that end with a comma.
  void SetChannels(const CKxString& text);
};

// --- Ethernet, Wi-Fi, 3G ---

struct QxpEthcfgRecord {
  CKxString eth0, ethip, ethmask, ethgw;
  int ethdhcp = 0;
  CKxString dns, ethmac;
  int ipadaen = 0;
  QxpEthcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpWificfgRecord {
  CKxString wifiname, wifiip, wifimask, wifimac, wifigw, unused, wifissid, apmacaddr, wifiweppass;
  int wifiexist = 0, wifidhcp = 0, wifien = 0, wifimode = 0, apstrategy = 0, apchannel = 0;
  int wifisecen = 0, wifiauthtype = 0, wifisectype = 0, wifiwepindex = 0, wifiweptype = 0;
  QxpWificfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpNet3gcfgRecord {
  CKxString szname, apn, account, password, onlineaddr;
  int signal = 0, pppstatus = 0, hardwardstatus = 0, initfailure = 0, ben = 0, rebooten = 0;
  int unused[8] = {};
  int onlinetype = 0;
  QxpTimeStrategy timestrategy;
  QxpNet3gcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

// --- Recording, motion, alarms, guard ---

struct QxpDiskInfo {
  char diskname[32] = {};
  int disktotal = 0;
  int diskfree = 0;
};

struct QxpDevrecordcfgRecord {
  int recordtime = 0, diskreserve = 0, diskstrategy = 0, filetime = 0, filestrategy = 0, rcrdchn = 0;
  int prerecorden = 0, recordstatus0 = 0;
  QxpTimeStrategy schedule;
  std::vector<QxpDiskInfo> disks;
  QxpDevrecordcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpMdmbcfgRecord {
  static constexpr int kRows = 18;
  static constexpr int kColumns = 22;
  int enable = 0, thresh = 0;
  signed char mbdesc[kRows][kColumns] = {};
  QxpTimeStrategy timestrategy;
  QxpMdmbcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpVideoAlarmRecord {
  int enable = 0, thresh = 0;
  QxpTimeStrategy timestrategy;
  QxpVideoAlarmRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpAlarmincfgRecord {
  int ai0en = 0, ai1en = 0, ai2en = 0, ai3en = 0;
  QxpTimeStrategy timestrategy0, timestrategy1, timestrategy2, timestrategy3;
  QxpAlarmincfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
  // Protocol 3.0: one schedule per input ("timestrategy0=" …).
  QxpAlarmincfgRecord& ParseV3(const CKxString& reply);
  CKxString FormatV3() const;
};

struct QxpAlarmhostRecord {
  static constexpr int kHosts = 10;
  struct Host {
    int en = 0;
    CKxString desc;
  };
  int hostnum = 0;
  Host hosts[kHosts];
  QxpTimeStrategy timestrategy;
  QxpAlarmhostRecord& Parse(const CKxString& reply);
  CKxString Format() const;
};

struct QxpGuarderRecord {
  int enable = 0, time = 0, preset = 0;
  QxpGuarderRecord& Parse(const CKxString& reply);
  CKxString Format() const;
  QxpGuarderRecord& ParseV3(const CKxString& reply);
};

// --- PTZ port, presets, tours, users ---

struct QxpPtzcfgRecord {
  int type = 0, baud = 0, data = 0, stop = 0;
  int parity = 0;  // 0 N, 1 O, 2 E, 3 S
  int addr = 0, hreverse = 0, vreverse = 0;
  CKxString protocol = CKxString("PELCO_D(QIV)");
  std::vector<CKxString> protocols;
  QxpPtzcfgRecord& Parse(const CKxString& reply);
  CKxString Format() const;
  CKxString FormatV3() const;  // without "-type"
};

// The parity letters by index, shared with the 3.0 serial formatter.
extern const char kQxpParityLetters[4];

struct QxpPresetParam {
  int num = 0;
  int reserved = 0;
  CKxString name;
  CKxString Format() const;  // "-preset %d -pname %s"
};

struct QxpPresetList {
  std::vector<QxpPresetParam> presets;
  QxpPresetList& Parse(const CKxString& reply);
  // "num=N;1:name;2:name;…": presets 1-256 of the items present.
  QxpPresetList& ParseV3(const CKxString& reply);
};

struct QxpTourList {
  std::vector<QxpTourRecord> tours;
  // "track1=" to "track16=", ending at the first missing one.
  QxpTourList& ParseTracks(const CKxString& reply);
  // One tour n from "sequence=" (appended also without points).
  QxpTourList& ParseSequence(int n, const CKxString& reply);
};

struct QxpUserList {
  std::vector<QxpUserpasswdRecord> users;
  QxpUserList& Parse(const CKxString& reply);
  // "gnum=N;" then one "id=i;…#" block per user; each user is read inside
  // its own block.
  QxpUserList& ParseV3(const CKxString& reply);
};

// --- Network services ---

void Parse(QxpPortcfgRecord& r, const CKxString& reply);
CKxString Format(const QxpPortcfgRecord& r);
void Parse(QxpUpnpcfgRecord& r, const CKxString& reply);
CKxString Format(const QxpUpnpcfgRecord& r);
void Parse(QxpPppoecfgRecord& r, const CKxString& reply);
CKxString Format(const QxpPppoecfgRecord& r);
void Parse(QxpDdnscfgRecord& r, const CKxString& reply);
CKxString Format(const QxpDdnscfgRecord& r);
// The replies of the two DDNS providers' listings (protocol 3.0).
void ParseZamp(QxpDdnscfgRecord& r, const CKxString& reply);
void ParseVexo(QxpDdnscfgRecord& r, const CKxString& reply);
// The two providers' domains written by ParseZamp and ParseVexo: settings of
// the library, empty until set (at most 31 characters are kept).
void SetQxpDdnsDomains(const char* first, const char* second);
void Parse(QxpTimecfgRecord& r, const CKxString& reply);
CKxString Format(const QxpTimecfgRecord& r);
CKxString FormatPowerOnSync(const QxpTimecfgRecord& r);
// Protocol 3.0 keeps the clock and NTP apart: NTP keys, then the options of
// "timecfg" and of "ntpcfg".
void ParseNtpV3(QxpTimecfgRecord& r, const CKxString& reply);
CKxString FormatTimeV3(const QxpTimecfgRecord& r);
CKxString FormatNtpV3(const QxpTimecfgRecord& r);
void Parse(QxpSambarecordcfgRecord& r, const CKxString& reply);
CKxString Format(const QxpSambarecordcfgRecord& r);

// --- Recording search, camera control, streams ---

// Seconds since 1970 for the local calendar time (daylight saving decided by
// the C library).
long long ToTime(const QxpSearchTime& t);
void Parse(QxpSearchfilecfgRecord& r, const CKxString& reply);
CKxString Format(const QxpSearchfilecfgRecord& r);
// Protocol 3.0: names cut at "#"; the query covers the whole day of `end`.
void ParseV3(QxpSearchfilecfgRecord& r, const CKxString& reply);
CKxString FormatV3(const QxpSearchfilecfgRecord& r);

struct QxpPelcod20ctrlRecord {
  int type = 0, cmd = 0, data1 = -1, data2 = -1;
  CKxString packet;
  CKxString Format() const;
};

void Parse(QxpImageCtrlRecord& r, const CKxString& reply);
CKxString Format(const QxpImageCtrlRecord& r);
void Parse(QxpCamerainfoRecord& r, const CKxString& reply);
void Parse(QxpEncryptstrRecord& r, const CKxString& reply);
CKxString Format(const QxpEncryptstrRecord& r);
void Parse(QxpDevvecfgChnsRecord& r, const CKxString& reply);
void ParseV3(QxpDevvecfgChnsRecord& r, const CKxString& reply);
void Parse(QxpVideoMaskRecord& r, const CKxString& text);
// Protocol 3.0: the "maskid=%d;" block of one listing of all masks; without
// it the mask stays as it was.
void ParseV3(QxpVideoMaskRecord& r, const CKxString& reply, int maskid);
CKxString Format(const QxpVideoMaskRecord& r);

}  // namespace kxnet
