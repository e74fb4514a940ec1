#pragma once
// kx_net: the device network library. 38 C functions log in to IP cameras
// (KX_NET_*, KX_VOD_*) and NVRs (NVR_NET_*, NVR_VOD_*), read and change their
// settings and drive their streams. Results are int: 0 success, a negative
// code on failure (the families are listed below).
//
// Handles are nonzero 32-bit ids from locked registries, never addresses; an
// unknown or logged-out id gives the family's "unknown handle" code. Any
// thread may call; Init and DeInit of a family must not overlap other calls of
// that family. Every record here is owned by the caller.
#include <stddef.h>
#include <stdint.h>

#if defined(KX_NET_BUILD)
#define KX_NET_API __attribute__((visibility("default")))
#else
#define KX_NET_API
#endif

// The camera settings records of the configuration calls.
#include "kx_net/qxp_records.h"
// The caller records of the configuration ids and the asynchronous request.
#include "kx_net/kx_config.h"
// The stream description of the stream calls and callbacks.
#include "kx_net/kx_stream.h"
#include "kx_net/kx_search.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t KX_HANDLE;  // device, NVR or stream handle; 0 is none

// Result codes.
#define KX_NET_OK 0
#define KX_NET_ERR_FAILED (-1)           // not initialised, unknown camera handle, failure
#define KX_NET_ERR_NULL_OUT (-2)         // null out pointer; logout of an unknown handle
#define KX_NET_ERR_NULL_ARG (-3)         // null argument passed to a session
#define KX_NET_ERR_SOCKETS (-5)          // sockets could not start (never on this platform)
#define KX_NET_ERR_LOGIN (-12)           // the connection refused the login or stream start
#define KX_NET_ERR_CONNECT_MODE (-22)    // connectMode other than 0
#define KX_NET_ERR_PTZ_OFFLINE (-51)     // PTZ while the connection is down
#define KX_NET_ERR_UNKNOWN_ID (-100)     // unknown configuration id or PTZ command
#define KX_NET_ERR_NVR_UNKNOWN (-1001)   // NVR family not initialised, unknown NVR handle or code
#define KX_NET_ERR_NVR_CONNECT (-1002)   // no connection to the NVR
#define KX_NET_ERR_NVR_LOGIN (-1003)     // the NVR refused the login or sent no reply
#define KX_NET_ERR_NVR_NULL (-1004)      // null pointer argument
#define KX_NET_ERR_NVR_SEND (-1005)      // request not sent whole
#define KX_NET_ERR_NVR_TIMEOUT (-1006)   // no reply within the time-out
#define KX_NET_ERR_NVR_SMALL_BUF (-1007) // reply buffer too small
#define KX_NET_ERR_NVR_SHORT_REQ (-1008) // request or data too short
#define KX_NET_ERR_NVR_REFUSED (-1009)   // the NVR's result field was not 0
#define KX_NET_ERR_NVR_BAD_REPLY (-1010) // reply of the wrong length, or a broken frame
#define KX_NET_ERR_NO_SESSION 4          // the session object could not be made

// Connection status callback: device or NVR handle, status code, userContext.
typedef void (*KX_STATUS_CALLBACK)(KX_HANDLE handle, int status, void* userContext);

struct KX_STREAM_INFO;     // stream description of the RTSP client
struct KX_SEARCH_RESULT;   // one camera found by LAN search
struct NVR_SEARCH_RESULT;  // one NVR found by LAN search
struct KX_CONFIG_REQUEST;  // request of KX_NET_ServerConfigAsync

// Data and alarm callbacks: stream handle, media kind (1 video frame, 2 other
// payload) or alarm code, bytes (valid during the call), length, time stamp,
// stream description, user context.
typedef void (*KX_STREAM_CALLBACK)(KX_HANDLE stream, int kind, const unsigned char* data, int length,
                                   int64_t timestamp, const struct KX_STREAM_INFO* info,
                                   void* userContext);
typedef void (*KX_SEARCH_CALLBACK)(const struct KX_SEARCH_RESULT* result, void* userContext);
typedef void (*NVR_SEARCH_CALLBACK)(const struct NVR_SEARCH_RESULT* result, void* userContext);

// Camera login record, filled by the caller and only read. Clear it before
// filling. Texts keep at most 31 characters and a terminator.
typedef struct KX_LOGIN_INFO {
  char userName[32];
  char password[32];
  char address[32];        // dotted IPv4 text
  uint16_t port;           // RTSP port
  char reserved[34];
  int32_t connectMode;     // must be 0 (else -22)
  int32_t transport;       // 0 RTSP interleaved on TCP; 1 or 2 RTP over UDP
  int32_t reserved2;
  int32_t timeoutSec;      // callers store 5; not used for cameras
  KX_STATUS_CALLBACK statusCallback;  // may be null
  char unused[152];
  void* userContext;       // handed back to statusCallback
} KX_LOGIN_INFO;

// NVR login record; the session keeps a copy.
typedef struct NVR_LOGIN_INFO {
  char address[32];        // dotted IPv4 text or a host name
  uint16_t port;           // control-channel TCP port
  int32_t timeoutSec;      // 1 to 29, else 5 seconds (connect and login reply)
  char userName[32];
  char password[32];
  char unused1[4];
  int32_t connectMode;     // must be 0 (else -22)
  int32_t transport;       // transport of the NVR's streams; callers store 0
  char unused2[4];
  KX_STATUS_CALLBACK statusCallback;
  char unused3[152];
  void* userContext;
} NVR_LOGIN_INFO;

// PTZ command record (16 bytes for ordinary commands).
typedef struct KX_PTZ_PARAM {
  uint32_t size;    // callers store 16; not checked
  int32_t action;   // nonzero starts the move, 0 stops it; preset; packet code
  int32_t step;
  int32_t speed;    // 1 to 63
} KX_PTZ_PARAM;

// Reply of NVR configuration code 0x50000001.
typedef struct NVR_DEVICE_INFO {
  uint8_t alarmin_chns;
  uint8_t alarmout_chns;
  uint8_t videoin_chns;
  uint8_t eth_num;
  char build_time[32];
  char dev_type[32];
  char software_version[32];
  char device_id[32];
} NVR_DEVICE_INFO;

// Request of the record list query (NVR configuration code 0x50000047).
typedef struct NVR_RECORD_QUERY {
  uint32_t channel;     // 0-based
  uint32_t typeMask;    // 0x1, 0x2, 0x4, 0x8, 0xE00; 0xE0F all
  uint32_t beginTime;
  uint32_t endTime;
  uint32_t one1;        // 1
  uint32_t one2;        // 1
} NVR_RECORD_QUERY;

// Camera family.
KX_NET_API int KX_NET_Init(void);
KX_NET_API int KX_NET_DeInit(void);
// *device gets the session's handle before the login runs (so that another
// thread can cancel it: the store is atomic, read it with an atomic load) and
// 0 again when the login fails. NVR_NET_Login does the same.
KX_NET_API int KX_NET_Login(KX_HANDLE* device, const KX_LOGIN_INFO* info);
KX_NET_API int KX_NET_Logout(KX_HANDLE device);
KX_NET_API int KX_NET_StartStream(KX_HANDLE* stream, KX_HANDLE device, const char* channel, int kind,
                                  struct KX_STREAM_INFO* param, KX_STREAM_CALLBACK dataCallback,
                                  KX_STREAM_CALLBACK alarmCallback, void* userContext);
KX_NET_API int KX_NET_StopStream(KX_HANDLE device, KX_HANDLE stream);
// Configuration by id with the caller's record of kx_net/kx_config.h: 0,
// -1 (unknown camera, or the camera refused; a failed get leaves the buffer
// as it was), -3 null buffer or length, -100 unknown id (nothing sent). A few
// ids hand the protocol's own result on (0, 200 not logged in, 201 refused).
// A get writes *length only on success.
KX_NET_API int KX_NET_SetServerConfig(KX_HANDLE device, const char* channel, int id, void* buffer,
                                      int length);
KX_NET_API int KX_NET_GetServerConfig(KX_HANDLE device, const char* channel, int id, void* buffer,
                                      int* length);
KX_NET_API int KX_NET_PTZControl(KX_HANDLE device, int command, KX_PTZ_PARAM* param, int size);
KX_NET_API int KX_NET_PTZ_DirectTo(KX_HANDLE device, int a, int b, int c, int d, int e, int f, int g);
KX_NET_API int KX_NET_StartSearchDevice(KX_SEARCH_CALLBACK callback, void* userContext);
KX_NET_API int KX_NET_StopSearchDevice(void);
// The two unused arguments are pointer-sized: callers pass a callback and a
// user pointer there.
KX_NET_API int KX_NET_StartTalk(KX_HANDLE device, void* unused1, void* unused2);
KX_NET_API int KX_NET_StopTalk(KX_HANDLE device);
// Copies the version text (41 characters and a terminator: 42 bytes) when
// buffer is not null. Returns -1 in every case.
KX_NET_API int KX_NET_GetVersion(char* buffer);
KX_NET_API int KX_VOD_Pause(KX_HANDLE device, KX_HANDLE stream, int pause);
KX_NET_API int KX_VOD_GetDuration(KX_HANDLE device, KX_HANDLE stream, double* duration);
KX_NET_API int KX_VOD_GetPlayPos(KX_HANDLE device, KX_HANDLE stream, double* seconds);
KX_NET_API int KX_VOD_SetPlayPos(KX_HANDLE device, KX_HANDLE stream, double seconds);
KX_NET_API int KX_VOD_SetSpeed(KX_HANDLE device, KX_HANDLE stream, int step);
KX_NET_API int KX_NET_CancelLogin(KX_HANDLE device);
// Queues a copy of the request for the configuration worker (made on first
// use: -1 when it cannot be); -2 for a null request. The request's window
// gets its message, sent from the worker's thread, once the request ran.
KX_NET_API int KX_NET_ServerConfigAsync(const struct KX_CONFIG_REQUEST* request);

// NVR family.
KX_NET_API int NVR_NET_CancelLogin(KX_HANDLE nvr);
KX_NET_API int NVR_NET_DeInit(void);
KX_NET_API int NVR_NET_GetNvrConfig(KX_HANDLE nvr, int code, void* request, int requestLength,
                                    void* reply, int replySize, int* replyLength);
KX_NET_API int NVR_NET_Init(void);
KX_NET_API int NVR_NET_Login(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info);
KX_NET_API int NVR_NET_Logout(KX_HANDLE nvr);
KX_NET_API int NVR_NET_SetNvrConfig(KX_HANDLE nvr, int code, void* data, int dataLength, void* reply,
                                    int replySize, int* replyLength);
KX_NET_API int NVR_NET_StartSearch(NVR_SEARCH_CALLBACK callback, void* userContext);
KX_NET_API int NVR_NET_StartStream(KX_HANDLE* stream, KX_HANDLE nvr, const char* channel, int rtspPort,
                                   int kind, struct KX_STREAM_INFO* param,
                                   KX_STREAM_CALLBACK dataCallback, KX_STREAM_CALLBACK alarmCallback,
                                   void* userContext);
KX_NET_API int NVR_NET_StopSearch(void);
KX_NET_API int NVR_NET_StopStream(KX_HANDLE nvr, KX_HANDLE stream);
KX_NET_API int NVR_VOD_GetPlayPos(KX_HANDLE nvr, KX_HANDLE stream, double* position);
KX_NET_API int NVR_VOD_Pause(KX_HANDLE nvr, KX_HANDLE stream, int pause);
KX_NET_API int NVR_VOD_SetBackSpeed(KX_HANDLE nvr, KX_HANDLE stream, int step);
KX_NET_API int NVR_VOD_SetPlayPos(KX_HANDLE nvr, KX_HANDLE stream, double position);
KX_NET_API int NVR_VOD_SetSpeed(KX_HANDLE nvr, KX_HANDLE stream, int step);

// The export ordinals: entry i holds ordinal i + 1, its name and the function.
#define KX_NET_ORDINAL_COUNT 38
typedef struct KX_NET_ORDINAL {
  int ordinal;
  const char* name;
  void (*proc)(void);  // cast to the function's own type before calling
} KX_NET_ORDINAL;
KX_NET_API extern const KX_NET_ORDINAL KX_NET_OrdinalTable[KX_NET_ORDINAL_COUNT];

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(KX_PTZ_PARAM) == 16, "KX_PTZ_PARAM is 16 bytes");
static_assert(sizeof(NVR_DEVICE_INFO) == 132, "NVR_DEVICE_INFO is 132 bytes");
static_assert(offsetof(NVR_DEVICE_INFO, build_time) == 4 && offsetof(NVR_DEVICE_INFO, device_id) == 100,
              "NVR_DEVICE_INFO layout");
static_assert(sizeof(NVR_RECORD_QUERY) == 24, "NVR_RECORD_QUERY is 24 bytes");
static_assert(offsetof(KX_LOGIN_INFO, port) == 96 && offsetof(KX_LOGIN_INFO, connectMode) == 132 &&
                  offsetof(KX_LOGIN_INFO, timeoutSec) == 144,
              "KX_LOGIN_INFO keeps its field offsets up to the callback");
static_assert(offsetof(NVR_LOGIN_INFO, timeoutSec) == 36 && offsetof(NVR_LOGIN_INFO, userName) == 40 &&
                  offsetof(NVR_LOGIN_INFO, connectMode) == 108 &&
                  offsetof(NVR_LOGIN_INFO, transport) == 112 &&
                  offsetof(NVR_LOGIN_INFO, statusCallback) == 120,
              "NVR_LOGIN_INFO keeps its field offsets up to the callback");
#endif
