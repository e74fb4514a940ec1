#pragma once
// The caller records of KX_NET_GetServerConfig / KX_NET_SetServerConfig and
// the request of KX_NET_ServerConfigAsync. Pointer-free, fixed layouts.
//
// Records that begin with `size`: a get writes the record's byte size there,
// a set ignores it. A get clears the caller's record before it fills it;
// texts hold at most 31 characters and a zero byte. Texts read by a set stop
// at their field's end, terminated or not.
#include <stddef.h>
#include <stdint.h>

#include "kx_net/qxp_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Configuration ids (the rest are listed with their records below).
#define KX_CFG_RAW_GET 0x20000000u      // KX_CFG_RAW_TEXT, result passed through
#define KX_CFG_RAW_SET 0x30000000u      // KX_CFG_RAW_TEXT through GetServerConfig
#define KX_CFG_CHANNELS 0x20000001u     // KX_CHANNEL_LIST
#define KX_CFG_DEVICE_NAME 0x30000001u  // KX_CHANNEL_LIST, only devname is read
#define KX_CFG_SEARCH_FILES 0x4001000u  // QxpSearchfilecfgRecord, request and reply

typedef struct KX_CFG_RAW_TEXT {
  char command[1024];  // the whole command text
  char reply[1024];    // written only when the reply holds "[Success]"
} KX_CFG_RAW_TEXT;

typedef struct KX_CHANNEL_LIST {
  uint32_t reserved0;  // left 0
  char devid[32];
  char devtype[32];
  char devname[32];
  char kernelver[32];
  char serverver[32];
  char webver[32];
  char reserved1[36];
  uint32_t channelCount;  // at most 4
  char channels[4][32];   // lower-cased channel texts for streams and commands
} KX_CHANNEL_LIST;

// The weekly schedule: a flag per day, then a flag per hour of each day.
typedef struct KX_CFG_SCHEDULE {
  int32_t dayEnabled[7];
  int32_t hourOn[7][24];
} KX_CFG_SCHEDULE;

// Audio (0x20000002 / 0x30000002).
typedef struct KX_CFG_AUDIO {
  uint32_t size;
  int32_t inenable, involume, outvolume, codetype, amrbps;
} KX_CFG_AUDIO;

// The trigger block of the alarm linkages: `interval` comes after `vlen`.
typedef struct KX_CFG_TRIGGER {
  int32_t ai0en, ai1en, ai2en, ai3en, mden, vlen, interval;
} KX_CFG_TRIGGER;

typedef struct KX_CFG_ALARM_SOUND {  // 0x20000003 / 0x30000003
  uint32_t size;
  KX_CFG_TRIGGER trigger;
} KX_CFG_ALARM_SOUND;

typedef struct KX_CFG_ALARM_FTP {  // 0x20000004 / 0x30000004
  uint32_t size;
  KX_CFG_TRIGGER trigger;
  char host[32], user[32], passwd[32], path[32];
  int32_t type;
} KX_CFG_ALARM_FTP;

typedef struct KX_CFG_ALARM_EMAIL {  // 0x20000005 / 0x30000005
  uint32_t size;
  KX_CFG_TRIGGER trigger;
  char smtpserver[32], smtpuser[32], smtppasswd[32], toaddr[32];
} KX_CFG_ALARM_EMAIL;

typedef struct KX_CFG_ALARM_CENTER {  // 0x20000006 / 0x30000006
  uint32_t size;
  KX_CFG_TRIGGER trigger;
  char achost[32];
  int32_t acport;
} KX_CFG_ALARM_CENTER;

typedef struct KX_CFG_ALARM_RECORD {  // 0x20000007 / 0x30000007
  uint32_t size;
  KX_CFG_TRIGGER trigger;
  int32_t recordtime;
} KX_CFG_ALARM_RECORD;

// Motion (0x20000008, 40 bytes) and video-loss (0x20000009, the first 32
// bytes) linkage: `interval` comes after `sounden`.
typedef struct KX_CFG_ALARM_ACTION {
  uint32_t size;
  int32_t acen, emailen, ao0en, ao1en, recorden, sounden, interval, ftpen, captureen;
} KX_CFG_ALARM_ACTION;

// Alarm-input linkage (0x20000010 / 0x30000010): the caller puts the input
// at `aisel` before a get.
typedef struct KX_CFG_ALARM_INPUT_ACTION {
  uint32_t size;
  int32_t aisel;
  int32_t acen, emailen, ao0en, ao1en, recorden, sounden, interval, ftpen, captureen;
  char preset[32];
} KX_CFG_ALARM_INPUT_ACTION;

typedef struct KX_CFG_ALARM_OUT {  // 0x20000011 / 0x30000011
  uint32_t size;
  int32_t ao0, ao1, ao0alarm, ao1alarm, holdtime;
} KX_CFG_ALARM_OUT;

typedef struct KX_CFG_IMAGE {  // 0x20000012 / 0x30000012
  uint32_t size;
  int32_t bright, contrast, hue, saturation, lampfrequency, reverse, gain;
} KX_CFG_IMAGE;

#define KX_CFG_PTZ_PROTOCOLS 32
typedef struct KX_CFG_PTZ_PORT {  // 0x20000014 / 0x30000014
  uint32_t size;
  int32_t type, baud, data, stop, parity, addr, hreverse, vreverse;
  char protocol[32];
  uint32_t protocolCount;  // at most 32
  char protocols[KX_CFG_PTZ_PROTOCOLS][32];
} KX_CFG_PTZ_PORT;

typedef struct KX_CFG_DISK {
  char name[32];
  int32_t total, free;
} KX_CFG_DISK;

#define KX_CFG_DISKS 8
typedef struct KX_CFG_DEV_RECORD {  // 0x20000015 / 0x30000015
  uint32_t size;
  int32_t recordtime, diskreserve, diskstrategy, filetime, filestrategy, rcrdchn, prerecorden, recordstatus0;
  KX_CFG_SCHEDULE schedule;
  uint32_t diskCount;  // at most 8
  KX_CFG_DISK disks[KX_CFG_DISKS];
} KX_CFG_DEV_RECORD;

// Video masks (0x20000016 / 0x30000016): a set writes mask `maskid` (0-7).
typedef struct KX_CFG_VIDEO_MASKS {
  uint32_t size;
  int32_t maskid;
  QxpVideoMaskRecord masks[8];
} KX_CFG_VIDEO_MASKS;

typedef struct KX_CFG_MOTION {  // 0x20000017 / 0x30000017
  uint32_t size;
  int32_t enable, thresh;
  int8_t blocks[18][22];
  KX_CFG_SCHEDULE schedule;
} KX_CFG_MOTION;

typedef struct KX_CFG_NET3G {  // 0x20000018 / 0x30000018
  uint32_t size;
  char szname[32], apn[32], account[32], password[32], onlineaddr[32];
  int32_t signal, pppstatus, hardwardstatus, initfailure, ben, rebooten;
  int32_t unused[8];
  int32_t onlinetype;
  KX_CFG_SCHEDULE schedule;
} KX_CFG_NET3G;

typedef struct KX_CFG_WIFI {  // 0x20000019 / 0x30000019
  uint32_t size;
  char wifiname[32], wifiip[32], wifimask[32], wifimac[32], wifigw[32], unused[32], wifissid[32],
      apmacaddr[32], wifiweppass[32];
  int32_t wifiexist, wifidhcp, wifien, wifimode, apstrategy, apchannel, wifisecen, wifiauthtype,
      wifisectype, wifiwepindex, wifiweptype;
} KX_CFG_WIFI;

typedef struct KX_CFG_ETHERNET {  // 0x20000020 / 0x30000020
  uint32_t size;
  char eth0[32], ethip[32], ethmask[32], ethgw[32], dns[32], ethmac[32];
  int32_t ethdhcp, ipadaen;
} KX_CFG_ETHERNET;

typedef struct KX_CFG_OSD {  // 0x20000021 / 0x30000021
  uint32_t size;
  char name[32];
  int32_t timeen, timeleft, timetop, bpsen, bpsleft, bpstop, nameen, nameleft, nametop;
  int32_t gpsen, gpsleft, gpstop, osdcolormode;
} KX_CFG_OSD;

typedef struct KX_CFG_ALARM_HOST_ENTRY {
  int32_t en;
  char desc[32];
} KX_CFG_ALARM_HOST_ENTRY;

// Alarm hosts (0x20000022 / 0x30000022): no size; the first int stays 0.
typedef struct KX_CFG_ALARM_HOST {
  uint32_t reserved;
  int32_t hostnum;
  KX_CFG_ALARM_HOST_ENTRY hosts[10];
  KX_CFG_SCHEDULE schedule;
} KX_CFG_ALARM_HOST;

typedef struct KX_CFG_GUARD {  // 0x20000023 / 0x30000023
  uint32_t size;
  int32_t enable, time, preset;
} KX_CFG_GUARD;

typedef struct KX_CFG_PRESET {
  int32_t num;
  int32_t reserved;
  char name[32];
} KX_CFG_PRESET;

#define KX_CFG_PRESETS 209
typedef struct KX_CFG_PRESET_LIST {  // 0x20000024
  uint32_t size;
  uint32_t count;  // at most 209
  KX_CFG_PRESET presets[KX_CFG_PRESETS];
} KX_CFG_PRESET_LIST;

#define KX_CFG_TOURS 16
typedef struct KX_CFG_TOUR_LIST {  // 0x20000025
  uint32_t size;
  uint32_t count;  // at most 16
  QxpTourRecord tours[KX_CFG_TOURS];
} KX_CFG_TOUR_LIST;

// Set or clear one preset (0x30000024, 0x30000025 reads only `preset`).
typedef struct KX_CFG_PRESET_SET {
  uint32_t size;
  int32_t preset;
  char name[32];
} KX_CFG_PRESET_SET;

typedef struct KX_CFG_TOUR_SET {  // 0x30000026
  uint32_t size;
  QxpTourRecord tour;
} KX_CFG_TOUR_SET;

#define KX_CFG_USERS 8
typedef struct KX_CFG_USER_LIST {  // 0x20000028
  uint32_t size;
  uint32_t count;  // at most 8
  QxpUserpasswdRecord users[KX_CFG_USERS];
} KX_CFG_USER_LIST;

// One user to add, delete or change (0x30000028 - 0x30000030).
typedef struct KX_CFG_USER {
  uint32_t size;
  char user[32];
  char password[32];
  int32_t group;
} KX_CFG_USER;

// Authentication mode (0x20000029 / 0x30000031).
typedef struct KX_CFG_AUTHEN {
  uint32_t size;
  int32_t mode;
} KX_CFG_AUTHEN;

typedef struct KX_CFG_VIDEO_ALARM {  // 0x20000032, 0x20000044 and their sets
  uint32_t size;
  int32_t enable, thresh;
  KX_CFG_SCHEDULE schedule;
} KX_CFG_VIDEO_ALARM;

typedef struct KX_CFG_ALARM_INPUTS {  // 0x20000033 / 0x30000033
  uint32_t size;
  int32_t ai0en, ai1en, ai2en, ai3en;
  KX_CFG_SCHEDULE schedule[4];
} KX_CFG_ALARM_INPUTS;

// PTZ privacy mask (0x30000034): action 0 set, 1 delete, 2 colour, 3 show, 4 hide.
typedef struct KX_CFG_PTZ_MASK {
  uint32_t size;
  int32_t action, maskid, maskcolor, maskwidth, maskheight;
} KX_CFG_PTZ_MASK;

// Clock at power-on (0x30000042): seconds since 1970.
typedef struct KX_CFG_TIME_SYNC {
  uint32_t size;
  int32_t time;
} KX_CFG_TIME_SYNC;

// The capability values kept from the login (0x20000046).
typedef struct KX_CFG_CAPABILITIES {
  int32_t reserved, graintype, ptzctrl;
} KX_CFG_CAPABILITIES;

// Zoom multiple (0x30000107): size, 4 zero bytes, the multiple.
typedef struct KX_CFG_CAMERA_INFO {
  uint32_t size;
  uint32_t zero;
  double multiple;
} KX_CFG_CAMERA_INFO;

// OSD text line (0x30000106).
typedef struct KX_CFG_OSD_TEXT {
  uint32_t size;
  int32_t index, enable, left, top;
  char content[32];
} KX_CFG_OSD_TEXT;

// Request of KX_NET_ServerConfigAsync; the caller's copy is only read. The
// window receives `message` with the queued copy's address as its first
// parameter, valid only while it handles the message.
#define KX_CONFIG_BUFFER 4096
typedef struct KX_CONFIG_REQUEST {
  int32_t isSet;         // nonzero set, 0 get
  uint32_t window;       // message window handle
  uint32_t device;       // camera handle from KX_NET_Login
  char channel[32];
  uint32_t message;      // message id sent on completion
  uint32_t configId;
  uint8_t buffer[KX_CONFIG_BUFFER];  // input of a set, output of a get
  int32_t length;        // set: record length; get: bytes written
  int32_t result;        // written by the worker
} KX_CONFIG_REQUEST;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(KX_CFG_RAW_TEXT) == 2048, "raw text record");
static_assert(sizeof(KX_CHANNEL_LIST) == 364 && offsetof(KX_CHANNEL_LIST, devid) == 4 &&
                  offsetof(KX_CHANNEL_LIST, webver) == 164 && offsetof(KX_CHANNEL_LIST, channelCount) == 232 &&
                  offsetof(KX_CHANNEL_LIST, channels) == 236,
              "channel list");
static_assert(sizeof(KX_CFG_SCHEDULE) == 700, "schedule table");
static_assert(sizeof(KX_CFG_AUDIO) == 24, "audio");
static_assert(sizeof(KX_CFG_ALARM_SOUND) == 32, "alarm sound");
static_assert(sizeof(KX_CFG_ALARM_FTP) == 164 && offsetof(KX_CFG_ALARM_FTP, host) == 32 &&
                  offsetof(KX_CFG_ALARM_FTP, type) == 160,
              "alarm FTP");
static_assert(sizeof(KX_CFG_ALARM_EMAIL) == 160, "alarm e-mail");
static_assert(sizeof(KX_CFG_ALARM_CENTER) == 68 && offsetof(KX_CFG_ALARM_CENTER, achost) == 32 &&
                  offsetof(KX_CFG_ALARM_CENTER, acport) == 64,
              "alarm centre");
static_assert(sizeof(KX_CFG_ALARM_RECORD) == 36, "alarm record");
static_assert(sizeof(KX_CFG_ALARM_ACTION) == 40 && offsetof(KX_CFG_ALARM_ACTION, interval) == 28,
              "alarm action");
static_assert(sizeof(KX_CFG_ALARM_INPUT_ACTION) == 76 && offsetof(KX_CFG_ALARM_INPUT_ACTION, acen) == 8 &&
                  offsetof(KX_CFG_ALARM_INPUT_ACTION, preset) == 44,
              "alarm input action");
static_assert(sizeof(KX_CFG_ALARM_OUT) == 24, "alarm out");
static_assert(sizeof(KX_CFG_IMAGE) == 32, "image");
static_assert(sizeof(KX_CFG_PTZ_PORT) == 1096 && offsetof(KX_CFG_PTZ_PORT, protocol) == 36 &&
                  offsetof(KX_CFG_PTZ_PORT, protocolCount) == 68 && offsetof(KX_CFG_PTZ_PORT, protocols) == 72,
              "PTZ port");
static_assert(sizeof(KX_CFG_DISK) == 40, "disk");
static_assert(sizeof(KX_CFG_DEV_RECORD) == 1060 && offsetof(KX_CFG_DEV_RECORD, schedule) == 36 &&
                  offsetof(KX_CFG_DEV_RECORD, diskCount) == 736 && offsetof(KX_CFG_DEV_RECORD, disks) == 740,
              "device recording");
static_assert(sizeof(KX_CFG_VIDEO_MASKS) == 200 && offsetof(KX_CFG_VIDEO_MASKS, masks) == 8, "video masks");
static_assert(sizeof(KX_CFG_MOTION) == 1108 && offsetof(KX_CFG_MOTION, blocks) == 12 &&
                  offsetof(KX_CFG_MOTION, schedule) == 408,
              "motion");
static_assert(sizeof(KX_CFG_NET3G) == 924 && offsetof(KX_CFG_NET3G, signal) == 164 &&
                  offsetof(KX_CFG_NET3G, schedule) == 224,
              "3G");
static_assert(sizeof(KX_CFG_WIFI) == 336 && offsetof(KX_CFG_WIFI, wifiexist) == 292, "Wi-Fi");
static_assert(sizeof(KX_CFG_ETHERNET) == 204 && offsetof(KX_CFG_ETHERNET, dns) == 132 &&
                  offsetof(KX_CFG_ETHERNET, ethdhcp) == 196,
              "Ethernet");
static_assert(sizeof(KX_CFG_OSD) == 88 && offsetof(KX_CFG_OSD, timeen) == 36, "OSD");
static_assert(sizeof(KX_CFG_ALARM_HOST) == 1068 && offsetof(KX_CFG_ALARM_HOST, hosts) == 8 &&
                  offsetof(KX_CFG_ALARM_HOST, schedule) == 368,
              "alarm hosts");
static_assert(sizeof(KX_CFG_GUARD) == 16, "guard");
static_assert(sizeof(KX_CFG_PRESET_LIST) == 8368 && offsetof(KX_CFG_PRESET_LIST, presets) == 8, "presets");
static_assert(sizeof(KX_CFG_TOUR_LIST) == 133896 && offsetof(KX_CFG_TOUR_LIST, tours) == 8, "tours");
static_assert(sizeof(KX_CFG_PRESET_SET) == 40, "preset setting");
static_assert(sizeof(KX_CFG_TOUR_SET) == 8372 && offsetof(KX_CFG_TOUR_SET, tour) == 4, "tour setting");
static_assert(sizeof(KX_CFG_USER_LIST) == 552 && offsetof(KX_CFG_USER_LIST, users) == 8, "users");
static_assert(sizeof(KX_CFG_USER) == 72, "user");
static_assert(sizeof(KX_CFG_AUTHEN) == 8, "authentication");
static_assert(sizeof(KX_CFG_VIDEO_ALARM) == 712 && offsetof(KX_CFG_VIDEO_ALARM, schedule) == 12, "video alarm");
static_assert(sizeof(KX_CFG_ALARM_INPUTS) == 2820 && offsetof(KX_CFG_ALARM_INPUTS, schedule) == 20,
              "alarm inputs");
static_assert(sizeof(KX_CFG_PTZ_MASK) == 24, "PTZ mask");
static_assert(sizeof(KX_CFG_TIME_SYNC) == 8, "time sync");
static_assert(sizeof(KX_CFG_CAPABILITIES) == 12, "capabilities");
static_assert(sizeof(KX_CFG_CAMERA_INFO) == 16 && offsetof(KX_CFG_CAMERA_INFO, multiple) == 8, "camera info");
static_assert(sizeof(KX_CFG_OSD_TEXT) == 52, "OSD text");
static_assert(sizeof(KX_CONFIG_REQUEST) == 4156 && offsetof(KX_CONFIG_REQUEST, channel) == 12 &&
                  offsetof(KX_CONFIG_REQUEST, message) == 44 && offsetof(KX_CONFIG_REQUEST, buffer) == 52 &&
                  offsetof(KX_CONFIG_REQUEST, length) == 4148 && offsetof(KX_CONFIG_REQUEST, result) == 4152,
              "configuration request");
#endif
