#ifndef ZELKORAPULLSTREAM_H
#define ZELKORAPULLSTREAM_H
/* The cloud streaming library: sessions, device lists, device services,
 * record lists and the live, playback and talk streams of cloud devices.
 *
 * Every cloud call talks to the endpoint of the settings profile, section
 * [ZelkoraPullStream]: `Endpoint` ("host:port"; a dotted address or a name)
 * and `CAFile` (the certificates that sign the endpoint; empty: the system's).
 * TLS is always verified, certificate and host name. With no endpoint set a
 * cloud call fails at once: false, handle 0, or a code other than 200 with a
 * message naming the setting. The protocol is described in the header of the
 * wire component (wire/zelk_wire.h).
 *
 * Streams and talk are named by handles: non-zero 32-bit ids from a locked
 * registry; an unknown or closed handle is refused. Callbacks run on the
 * library's threads, one per stream. Texts in records are read up to their
 * first NUL within the field and written NUL-terminated within it; a device id
 * longer than 63 characters is refused. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELK_API __attribute__((visibility("default")))

/* Result codes written into records. */
#define ZELK_CODE_OK 200
#define ZELK_CODE_BAD_ARGUMENT 400
#define ZELK_CODE_NO_SESSION 401
#define ZELK_CODE_TRANSPORT 502
#define ZELK_CODE_NO_ENDPOINT 503

/* Session by the account's open id (868 bytes). */
typedef struct Oauth2SessionInfo {
  char appKey[32];        /* in */
  char appSecret[128];    /* in: the encoded app secret */
  char apiUrl[128];       /* in */
  char reserved[128];     /* in, zero */
  char openId[64];        /* in; must not be empty */
  int32_t code;           /* out: 200 = session made */
  char identity[64];      /* out */
  char refreshToken[64];  /* out */
  char message[256];      /* out */
} Oauth2SessionInfo;

/* Session renewal by identity and refresh token (676 bytes). */
typedef struct TokenSessionInfo {
  char appKey[32];        /* in */
  char appSecret[128];    /* in */
  char apiUrl[128];       /* in */
  char identity[64];      /* in; must not be empty */
  char refreshToken[64];  /* in */
  int32_t code;           /* out */
  char message[256];      /* out */
} TokenSessionInfo;

/* One device of a device list (536 bytes); other bytes are zero. */
typedef struct ZelkDeviceRecord {
  char reserved0[64];
  char id[64];            /* the device id of every other call */
  char identity[32];
  char name[64];
  char altName[128];
  char displayName[64];   /* UTF-8 */
  char netType[32];
  char category[16];      /* "GATEWAY" for an NVR */
  int32_t online;         /* 1 = online */
  char reserved1[68];
} ZelkDeviceRecord;

#define ZELK_DEVICE_LIST_MAX 1024
/* The device list buffer (549,128 bytes). */
typedef struct ZelkDeviceList {
  int32_t code;           /* 200; 401 without a valid session */
  int32_t count;
  ZelkDeviceRecord devices[ZELK_DEVICE_LIST_MAX];
  char message[256];      /* why the call failed */
} ZelkDeviceList;

/* A record list query (16 bytes). */
typedef struct VumoRecordQuery {
  int32_t begin;          /* seconds since 1970 */
  int32_t end;
  int32_t type;           /* 99 */
  int32_t maxCount;       /* at most 512 */
} VumoRecordQuery;

/* One record (272 bytes). */
typedef struct VumoRecordEntry {
  uint8_t descriptor[260];  /* handed back to CloudVod unchanged */
  int32_t type;
  int32_t begin;
  int32_t end;
} VumoRecordEntry;

#define ZELK_RECORD_LIST_MAX 512
/* A record list reply (139,528 bytes). */
typedef struct VumoRecordListResult {
  int32_t code;
  int32_t count;
  VumoRecordEntry entries[ZELK_RECORD_LIST_MAX];
  char message[256];
} VumoRecordListResult;

/* Frame kinds and formats of the stream callback. */
#define ZELK_FRAME_VIDEO 0
#define ZELK_FRAME_AUDIO 1
#define ZELK_VIDEO_H264 0
#define ZELK_VIDEO_H265 1
#define ZELK_AUDIO_PCM 0
#define ZELK_AUDIO_ALAW 1
#define ZELK_AUDIO_ULAW 2

/* One frame as the stream callback sees it; valid only during the call. */
typedef struct ZelkStreamFrame {
  int32_t kind;
  int32_t format;
  uint8_t keyFrame;
  const uint8_t* data;
  int32_t size;
  uint32_t timeStamp;       /* milliseconds */
  int32_t bitsPerSample;    /* audio only */
  int32_t samplesPerSecond;
  int32_t channels;
} ZelkStreamFrame;

/* Events of the event callback. */
#define ZELK_EVENT_DISCONNECT 0
#define ZELK_EVENT_STREAM_ERROR 1
#define ZELK_EVENT_TALK_READY 3
#define ZELK_EVENT_CLOUD_RECORD_END 6
#define ZELK_EVENT_11 11
#define ZELK_EVENT_AUTH 12

/* Returns false when the caller cannot take the frame now (queue full): the
 * same frame is offered again shortly, until taken or the stream closes. */
typedef uint8_t (*ZelkStreamCallBack)(int32_t handle, const ZelkStreamFrame* frame, void* context);
/* (handle, type, text, 0, 0). */
typedef void (*ZelkEventCallBack)(int32_t handle, int32_t type, const char* text, int32_t reserved1,
                                  int32_t reserved2);

/* Process set-up and release. Exit closes every handle, joins every library
 * thread (but the caller's own, when called from a callback) and drops the
 * session; no callback starts after it returns. */
ZELK_API void Zelk_Stream_Init(void);
ZELK_API void Zelk_Stream_Exit(void);
ZELK_API void Zelk_Stream_SetLogLevel(int32_t level);
/* Only environment 0 exists; another value is refused (false). */
ZELK_API uint8_t Zelk_Stream_SetEnvironment(int32_t environment);

/* Sessions: code and texts are written back; returns code == 200. */
ZELK_API uint8_t Zelk_Stream_CreateSessionByOauth2(Oauth2SessionInfo* info);
ZELK_API uint8_t Zelk_Stream_CreateSessionByTokenEx(TokenSessionInfo* info);

/* The last registration of each kind wins; null removes it. */
ZELK_API void Zelk_Stream_SetStreamCallBack(ZelkStreamCallBack callback, void* context);
ZELK_API void Zelk_Stream_SetEventCallBack(ZelkEventCallBack callback, void* context);

/* Fill a caller's list (sizeof(ZelkDeviceList) bytes); true when code is 200. */
ZELK_API uint8_t Zelk_Stream_GetDeviceList(ZelkDeviceList* list);
ZELK_API uint8_t Zelk_Stream_GetSubDeviceList(const char* deviceId, ZelkDeviceList* list);

/* Device services: the reply text NUL-terminated within `size` bytes; true
 * when the service answered. */
ZELK_API uint8_t Zelk_Stream_ThingService(const char* deviceId, const char* service,
                                          const char* json, char* reply, int32_t size);
ZELK_API uint8_t Zelk_Stream_ThingGetProperty(const char* deviceId, char* reply, int32_t size);
ZELK_API uint8_t Zelk_Stream_ThingSetProperty(const char* deviceId, const char* json, char* reply,
                                              int32_t size);

/* Record lists: the result (sizeof(VumoRecordListResult) bytes) is filled;
 * true when its code is 200. */
ZELK_API uint8_t Zelk_Stream_QueryCloudRecordList(const char* deviceId, const VumoRecordQuery* query,
                                                  VumoRecordListResult* result);
ZELK_API uint8_t Zelk_Stream_QueryRecordList(const char* deviceId, const VumoRecordQuery* query,
                                             VumoRecordListResult* result);

/* Streams: a handle, or 0 when the stream could not be opened. */
ZELK_API int32_t Zelk_Stream_RealPlay(const char* deviceId, int32_t channel, int32_t reserved);
ZELK_API int32_t Zelk_Stream_LocalVod(const char* deviceId, int32_t dayBegin, int32_t dayEnd,
                                      int32_t offsetSeconds, int32_t recordType, int32_t reserved);
/* The play URL of a cloud record into url (NUL-terminated within size); *code
 * gets 200 on success. Returns code == 200. */
ZELK_API uint8_t Zelk_Stream_CloudVod(const char* deviceId, const VumoRecordEntry* entry,
                                      int32_t* code, char* url, int32_t size);
/* startMs: position in the record, -1 from its start. */
ZELK_API int32_t Zelk_Stream_Open_HLS(const char* url, int32_t startMs, int32_t reserved);
/* 1 pauses, 0 resumes delivery. */
ZELK_API uint8_t Zelk_Stream_Pause(int32_t handle, int32_t pause);
/* Playback streams only: continue from position ms. */
ZELK_API uint8_t Zelk_Stream_Seek(int32_t handle, int32_t positionMs);
/* Ends a stream or talk; joins its thread (from a callback on that stream it
 * only marks it: no further callback comes). */
ZELK_API uint8_t Zelk_Stream_Close(int32_t handle);

/* Talk: a handle; event 3 follows on it once the device listens. */
ZELK_API int32_t Zelk_Stream_Talk(const char* deviceId);
/* (handle, 1, 16, 16000, 1): true when the format is taken. */
ZELK_API uint8_t Zelk_Stream_SetTalkFormat(int32_t handle, int32_t codec, int32_t bitsPerSample,
                                           int32_t samplesPerSecond, int32_t channels);
/* Queues encoded talk audio; 1 when queued, 0 when refused (unknown handle,
 * no format, no data, more than 64 KiB, or the queue is full). */
ZELK_API uint8_t Zelk_Stream_SendTalkData(int32_t handle, const uint8_t* data, int32_t size,
                                          int32_t seconds);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(Oauth2SessionInfo) == 868, "Oauth2SessionInfo layout");
static_assert(__builtin_offsetof(Oauth2SessionInfo, openId) == 416, "openId");
static_assert(__builtin_offsetof(Oauth2SessionInfo, code) == 480, "code");
static_assert(__builtin_offsetof(Oauth2SessionInfo, identity) == 484, "identity");
static_assert(__builtin_offsetof(Oauth2SessionInfo, refreshToken) == 548, "refreshToken");
static_assert(__builtin_offsetof(Oauth2SessionInfo, message) == 612, "message");
static_assert(sizeof(TokenSessionInfo) == 676, "TokenSessionInfo layout");
static_assert(__builtin_offsetof(TokenSessionInfo, identity) == 288, "identity");
static_assert(__builtin_offsetof(TokenSessionInfo, refreshToken) == 352, "refreshToken");
static_assert(__builtin_offsetof(TokenSessionInfo, code) == 416, "code");
static_assert(__builtin_offsetof(TokenSessionInfo, message) == 420, "message");
static_assert(sizeof(ZelkDeviceRecord) == 536, "device record");
static_assert(__builtin_offsetof(ZelkDeviceRecord, id) == 64, "id");
static_assert(__builtin_offsetof(ZelkDeviceRecord, identity) == 128, "identity");
static_assert(__builtin_offsetof(ZelkDeviceRecord, name) == 160, "name");
static_assert(__builtin_offsetof(ZelkDeviceRecord, altName) == 224, "altName");
static_assert(__builtin_offsetof(ZelkDeviceRecord, displayName) == 352, "displayName");
static_assert(__builtin_offsetof(ZelkDeviceRecord, netType) == 416, "netType");
static_assert(__builtin_offsetof(ZelkDeviceRecord, category) == 448, "category");
static_assert(__builtin_offsetof(ZelkDeviceRecord, online) == 464, "online");
static_assert(sizeof(ZelkDeviceList) == 549128, "device list");
static_assert(__builtin_offsetof(ZelkDeviceList, message) == 548872, "message");
static_assert(sizeof(VumoRecordQuery) == 16, "query");
static_assert(sizeof(VumoRecordEntry) == 272, "entry");
static_assert(__builtin_offsetof(VumoRecordEntry, type) == 260, "type");
static_assert(sizeof(VumoRecordListResult) == 139528, "record list");
static_assert(__builtin_offsetof(VumoRecordListResult, message) == 139272, "message");
#endif
#endif
