#pragma once
// Camera settings records that callers of kx_net fill and receive through
// KX_NET_GetServerConfig / KX_NET_SetServerConfig. Pointer-free, fixed
// layouts; texts are fixed arrays that always end with a zero byte. Records
// that begin with `size` hold the caller's record size there; the library
// never reads or writes it.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The encoder of the camera ("enccfg").
typedef struct QxpEnccfgRecord {
  int32_t size;
  int32_t bps, maxbps, brmode, preferfps, fps, maxfps, gop;
} QxpEnccfgRecord;

typedef struct QxpDevvecfgChannel {
  int32_t format, enctype, standard, vi;
} QxpDevvecfgChannel;

// Video inputs, encoder types and channels ("devvecfg"). A count may exceed
// its array; only the first entries are stored.
typedef struct QxpDevvecfgRecord {
  int32_t size;
  int32_t validvinum, validvenum;
  int32_t enctypecount;
  int32_t enctype[8];
  int32_t formatcount;
  int32_t format[4];
  int32_t standardcount;
  int32_t standard[3];
  int32_t chncount;
  QxpDevvecfgChannel chn[4];
} QxpDevvecfgRecord;

// One tour of the PTZ head: points of preset and dwell time.
typedef struct QxpTourPoint {
  int32_t preset;
  int32_t reserved[8];  // always 0
  int32_t ttime;
} QxpTourPoint;
#define QXP_TOUR_POINTS 209
typedef struct QxpTourRecord {
  int32_t tid;
  int32_t pointcount;
  QxpTourPoint points[QXP_TOUR_POINTS];
} QxpTourRecord;

// One device user.
typedef struct QxpUserpasswdRecord {
  char user[32];
  char passwd[32];
  int32_t group;
} QxpUserpasswdRecord;

typedef struct QxpPortcfgRecord {
  int32_t size;
  int32_t rtsp, web, ftp, audio, update, merge;
  int32_t rtsp_upnp, web_upnp, ftp_upnp, audio_upnp, update_upnp;
} QxpPortcfgRecord;

typedef struct QxpUpnpcfgRecord {
  int32_t size;
  int32_t rtspen, httpen, ftpen, voiceen, updateen;
} QxpUpnpcfgRecord;

typedef struct QxpPppoecfgRecord {
  int32_t size;
  int32_t pppoeen, nicsel;
  char pppoeuser[32];
  char pppoepasswd[32];
} QxpPppoecfgRecord;

typedef struct QxpDdnscfgRecord {
  int32_t size;
  int32_t ddnsen, ddnsprovider;
  char ddnssupport0[32], ddnssupport1[32];
  char ddnsuser[32], ddnspasswd[32], ddnsurl[32];
  int32_t status;
  char user[32], password[32], maindomain[32];  // the second provider's account
  int32_t status2;
} QxpDdnscfgRecord;

typedef struct QxpTimecfgRecord {
  int32_t size;
  int32_t time, timezone, ntpen;
  char ntphost[32];
  int32_t ntpport, interval;
} QxpTimecfgRecord;

typedef struct QxpSambarecordcfgRecord {
  int32_t size;
  int32_t enable;
  char path[256];
  char user[32];
  char passwd[32];
} QxpSambarecordcfgRecord;

// Local calendar time of a recording search.
typedef struct QxpSearchTime {
  int32_t year, month, day, weekday, hour, minute, second;
} QxpSearchTime;

#define QXP_SEARCH_NAMES 100
typedef struct QxpSearchfilecfgRecord {
  int32_t size;
  int32_t type;   // 1, 2, 3 or other
  QxpSearchTime start, end;
  int32_t mode;   // 2: the next part of a search already begun
  int32_t count;  // entries of names filled
  char names[QXP_SEARCH_NAMES][256];
  int32_t more;
} QxpSearchfilecfgRecord;

typedef struct QxpImageCtrlRecord {
  int32_t size;
  int32_t brightness, contrast, saturation, sharpness, AGC;
  int32_t shuttermode, shutterspeed, focus, reserved2, iris, gain;
} QxpImageCtrlRecord;

typedef struct QxpCamerainfoRecord {
  int32_t size;
  double multiple;  // zoom multiple
} QxpCamerainfoRecord;

typedef struct QxpEncryptstrRecord {
  int32_t size;
  int32_t id;
  char string[32];
} QxpEncryptstrRecord;

typedef struct QxpDevvecfgChnsRecord {
  int32_t size;
  int32_t enable0, codec0, vencsize0;  // main stream
  int32_t enable1, codec1, vencsize1;  // sub stream
} QxpDevvecfgChnsRecord;

// One privacy mask.
typedef struct QxpVideoMaskRecord {
  int32_t masken, left, top, right, bottom, color;
} QxpVideoMaskRecord;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(QxpEnccfgRecord) == 32, "enccfg record");
static_assert(sizeof(QxpDevvecfgRecord) == 152 && offsetof(QxpDevvecfgRecord, chn) == 88, "devvecfg record");
static_assert(sizeof(QxpTourPoint) == 40 && offsetof(QxpTourPoint, ttime) == 36, "tour point");
static_assert(sizeof(QxpTourRecord) == 8368, "tour record");
static_assert(sizeof(QxpUserpasswdRecord) == 68 && offsetof(QxpUserpasswdRecord, group) == 64, "user record");
static_assert(sizeof(QxpPortcfgRecord) == 48, "port record");
static_assert(sizeof(QxpUpnpcfgRecord) == 24, "UPnP record");
static_assert(sizeof(QxpPppoecfgRecord) == 76 && offsetof(QxpPppoecfgRecord, pppoepasswd) == 44, "PPPoE record");
static_assert(sizeof(QxpDdnscfgRecord) == 276 && offsetof(QxpDdnscfgRecord, status) == 172 &&
                  offsetof(QxpDdnscfgRecord, status2) == 272,
              "DDNS record");
static_assert(sizeof(QxpTimecfgRecord) == 56 && offsetof(QxpTimecfgRecord, ntpport) == 48, "time record");
static_assert(sizeof(QxpSambarecordcfgRecord) == 328 && offsetof(QxpSambarecordcfgRecord, user) == 264,
              "share record");
static_assert(sizeof(QxpSearchTime) == 28, "search time");
static_assert(sizeof(QxpSearchfilecfgRecord) == 25676 && offsetof(QxpSearchfilecfgRecord, names) == 72 &&
                  offsetof(QxpSearchfilecfgRecord, more) == 25672,
              "search record");
static_assert(sizeof(QxpImageCtrlRecord) == 48, "image control record");
static_assert(sizeof(QxpCamerainfoRecord) == 16 && offsetof(QxpCamerainfoRecord, multiple) == 8,
              "camera information record");
static_assert(sizeof(QxpEncryptstrRecord) == 40, "encrypted string record");
static_assert(sizeof(QxpDevvecfgChnsRecord) == 28, "stream switch record");
static_assert(sizeof(QxpVideoMaskRecord) == 24, "video mask record");
#endif
