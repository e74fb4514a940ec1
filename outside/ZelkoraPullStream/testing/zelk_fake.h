#ifndef ZELK_FAKE_H
#define ZELK_FAKE_H
/* Test-only control of a loopback fake of the cloud endpoint.
 *
 * zelkfake_start() serves the library's protocol with TLS on 127.0.0.1 at a
 * port the system picks, under a throw-away CA, and writes Endpoint and CAFile
 * into the [ZelkoraPullStream] section of the settings profile (point the
 * profile at a temporary folder first: XDG_CONFIG_HOME). Everything the fake
 * answers is scripted here; everything that came in is captured. Each call
 * may come from any thread. Plain C, so C test programs script it too. */
#include <stdint.h>

#include "ZelkoraPullStream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZelkFake ZelkFake;

/* NULL when the server could not start. */
ZelkFake* zelkfake_start(void);
/* Ends every connection, removes the settings and the CA folder. */
void zelkfake_stop(ZelkFake* fake);
int zelkfake_port(const ZelkFake* fake);

/* Sessions: what both session calls answer (default 200, "identity-1",
 * "refresh-1", "ok"). */
void zelkfake_set_session_answer(ZelkFake* fake, int code, const char* identity, const char* refreshToken,
                                 const char* message);
typedef struct ZelkFakeSessionSeen {
  char kind[16]; /* "oauth2" or "token" */
  char appKey[32];
  char appSecret[128];
  char apiUrl[128];
  char openId[64];
  char identity[64];
  char refreshToken[64];
} ZelkFakeSessionSeen;
int zelkfake_session_count(const ZelkFake* fake);
/* 1 and the index-th session request (from 0), else 0. */
int zelkfake_session_seen(const ZelkFake* fake, int index, ZelkFakeSessionSeen* out);
/* Forgets the session tokens handed out: later calls answer 401. */
void zelkfake_expire_sessions(ZelkFake* fake);

/* Device lists: parent NULL adds to the account's list, else to the
 * sub-devices of parent. Only the record's texts and online are used. */
void zelkfake_add_device(ZelkFake* fake, const char* parent, const ZelkDeviceRecord* record);

/* Device services: the reply of (device, service); NULL removes it (then the
 * call answers 404). thing.get / thing.set use the services "property.get" and
 * "property.set". */
void zelkfake_set_thing_reply(ZelkFake* fake, const char* deviceId, const char* service, const char* reply);

/* Records: cloud 1 for cloud storage, 0 for the device's own. A query answers
 * the records that overlap [begin, end) in order of begin, at most its max. */
void zelkfake_add_record(ZelkFake* fake, const char* deviceId, int cloud, const VumoRecordEntry* entry);
/* The play URL CloudVod answers for the device's records (code 200). */
void zelkfake_set_cloudvod(ZelkFake* fake, const char* deviceId, const char* url);

/* Streams, keyed by device id (live, device storage, talk) or by URL (HLS).
 * Video: an Annex-B file cut into pictures (parameter sets join the picture
 * that follows), time stamps frameIntervalMs apart. Audio: a raw file cut into
 * audioChunk-byte frames audioIntervalMs apart, merged in time order. The
 * fake sends as fast as the connection takes; the library paces. */
typedef struct ZelkFakeStream {
  const char* videoPath;   /* NULL: no video */
  int videoFormat;         /* ZELK_VIDEO_H264 / ZELK_VIDEO_H265 */
  int frameIntervalMs;     /* 40 when 0 */
  const char* audioPath;   /* NULL: no audio */
  int audioFormat;         /* ZELK_AUDIO_* */
  int audioRate;           /* 8000 when 0 */
  int audioChunk;          /* 320 when 0 */
  int audioIntervalMs;     /* 40 when 0 */
  int loops;               /* times the media is sent, 1 when 0 */
  int stallAfterFrames;    /* > 0: stop sending after that many frames ... */
  int stallMs;             /* ... for this long (then go on) */
  int eventAfterFrames;    /* > 0: send an event after that many frames */
  int eventType;
  const char* eventText;
  int endEvent;            /* event sent at the end before End; -1 none */
  int dropAtEnd;           /* 1: close without End (a lost connection) */
} ZelkFakeStream;
void zelkfake_set_stream(ZelkFake* fake, const char* key, const ZelkFakeStream* script);
/* Sends an event to every open play and talk connection. */
void zelkfake_push_event(ZelkFake* fake, int type, const char* text);
/* Open play or talk connections right now. */
int zelkfake_open_streams(const ZelkFake* fake);

/* Failure of any op ("devices", "thing.service", "play.live", ...): code 0
 * closes the connection without a reply; another code is answered with
 * message "scripted failure". code -1 removes the failure. */
void zelkfake_fail(ZelkFake* fake, const char* op, int code);

/* Calls: one line per request, "<op> <id or url> <detail>", where detail is
 * the service and its params, the record query "begin end type max", the
 * descriptor's hex, or "seek=<ms>"/"offset=<s>"/"start=<ms>". */
int zelkfake_call_count(const ZelkFake* fake, const char* op); /* NULL: all */
/* 1 and the index-th line NUL-terminated within size, else 0. */
int zelkfake_call(const ZelkFake* fake, int index, char* out, int size);

/* Talk: the last format received (codec, bits, rate, channels; 0 when none),
 * the bytes received so far and a copy of them; seconds of the last chunk. */
int zelkfake_talk_format(const ZelkFake* fake, int out[4]);
int zelkfake_talk_bytes(const ZelkFake* fake);
int zelkfake_talk_data(const ZelkFake* fake, uint8_t* out, int size);
int zelkfake_talk_seconds(const ZelkFake* fake);

/* Waits (polling every 5 ms) until fn(arg) is non-zero or timeoutMs passed. */
int zelkfake_wait(int (*fn)(void* arg), void* arg, int timeoutMs);

#ifdef __cplusplus
}
#endif
#endif
