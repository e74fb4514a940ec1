/* Calls every function of the cloud streaming and play libraries as a C
 * caller does, against the loopback fake, and checks the records at their
 * byte offsets. */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ZelkoraPlaysdk.h"
#include "ZelkoraPullStream.h"
#include "zelk_fake.h"
#include "check.h"
#include "support/temp_dir_c.h"

/* Reads a field by its byte offset, not by its member name, so a shifted record layout makes the
   checks fail. The memcpy keeps the read valid at any alignment. */
static int32_t I32(const void* base, size_t off) {
  int32_t v;
  memcpy(&v, (const char*)base + off, 4);
  return v;
}
static const char* Txt(const void* base, size_t off) { return (const char*)base + off; }

/* The callbacks write these and main reads them while streams run, so they are atomic. The address
   of frames is also the context pointer that OnFrame checks. */
static atomic_int frames;
static atomic_int keyFrames;
static atomic_int lastEvent = -1;
static atomic_int talkReady;
static atomic_int endEvents;

static uint8_t OnFrame(int32_t handle, const ZelkStreamFrame* f, void* ctx) {
  (void)handle;
  CHECK(ctx == &frames);
  CHECK(f->data != NULL && f->size > 4);
  if (f->kind == ZELK_FRAME_VIDEO) {
    /* Annex-B data begins with a start code, whose first two bytes are zero in both its three-byte
       and its four-byte form. */
    CHECK(f->data[0] == 0 && f->data[1] == 0);
    if (f->keyFrame) atomic_fetch_add(&keyFrames, 1);
  }
  atomic_fetch_add(&frames, 1);
  return 1;
}

static void OnEvent(int32_t handle, int32_t type, const char* text, int32_t a, int32_t b) {
  (void)handle;
  CHECK(text != NULL && a == 0 && b == 0);
  atomic_store(&lastEvent, type);
  if (type == ZELK_EVENT_TALK_READY) atomic_fetch_add(&talkReady, 1);
  if (type == ZELK_EVENT_CLOUD_RECORD_END) atomic_fetch_add(&endEvents, 1);
}

/* These four are the conditions handed to zelkfake_wait. They test with >= because more frames or
   events may arrive between two looks. */
static int AtLeast10(void* arg) { (void)arg; return atomic_load(&frames) >= 10; }
static int TalkReady(void* arg) { (void)arg; return atomic_load(&talkReady) >= 1; }
static int EndSeen(void* arg) { (void)arg; return atomic_load(&endEvents) >= 1; }
static int TalkBytes(void* arg) { return zelkfake_talk_bytes((ZelkFake*)arg) >= 6; }

/* A small Annex-B H.264 stream: SPS, PPS, IDR, then nine other pictures. */
static void WriteClip(const char* path) {
  /* The low five bits of each unit's first byte give its type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
     0x65 is 5 (IDR) and 0x41 is 1 (other picture). One pass holds 1 + 9 = 10 pictures, of which
     one is a key frame. */
  FILE* f = fopen(path, "wb");
  static const uint8_t sc[4] = {0, 0, 0, 1};
  static const uint8_t sps[] = {0x67, 0x42, 0x00, 0x1e, 0x95, 0xa8};
  static const uint8_t pps[] = {0x68, 0xce, 0x38, 0x80};
  static const uint8_t idr[] = {0x65, 0x88, 0x84, 0x00, 0x33, 0xff};
  static const uint8_t p[] = {0x41, 0x9a, 0x02, 0x04, 0x05};
  fwrite(sc, 1, 4, f); fwrite(sps, 1, sizeof sps, f);
  fwrite(sc, 1, 4, f); fwrite(pps, 1, sizeof pps, f);
  fwrite(sc, 1, 4, f); fwrite(idr, 1, sizeof idr, f);
  for (int i = 0; i < 9; ++i) { fwrite(sc, 1, 4, f); fwrite(p, 1, sizeof p, f); }
  fclose(f);
}

int main(void) {
  char cfg[VYR_TEMP_PATH_MAX];
  char rt[VYR_TEMP_PATH_MAX];
  if (vyr_temp_dir(cfg, sizeof cfg, "vyr-c-cfg") == NULL || vyr_temp_dir(rt, sizeof rt, "vyr-c-rt") == NULL) return 2;
  /* Both folders are set before the first library call, so that settings and runtime files go to
     the test's own places and not to the user's. */
  setenv("XDG_CONFIG_HOME", cfg, 1);
  setenv("XDG_RUNTIME_DIR", rt, 1);
  char clip[VYR_TEMP_PATH_MAX + 64];
  snprintf(clip, sizeof clip, "%s/clip.h264", cfg);
  WriteClip(clip);

  Zelk_Stream_Init();
  Zelk_Stream_SetLogLevel(0);
  CHECK(Zelk_Stream_SetEnvironment(0) == 1);
  Zelk_Stream_SetStreamCallBack(OnFrame, &frames);
  Zelk_Stream_SetEventCallBack(OnEvent, NULL);

  /* No endpoint: every cloud call fails and names the setting. */
  static Oauth2SessionInfo oauth;
  memset(&oauth, 0, sizeof oauth);
  /* The open id is filled in so that the missing endpoint is the reason for the failure; an empty
     open id is refused with a different code, as shown below. */
  strcpy((char*)&oauth + 416, "open-1");
  CHECK(Zelk_Stream_CreateSessionByOauth2(&oauth) == 0);
  CHECK(I32(&oauth, 480) == ZELK_CODE_NO_ENDPOINT);
  CHECK(strstr(Txt(&oauth, 612), "Endpoint") != NULL);
  static ZelkDeviceList list;
  CHECK(Zelk_Stream_GetDeviceList(&list) == 0);
  /* The message follows the whole record array: 8 bytes of code and count, then 1024 records of
     536 bytes, gives 8 + 548864 = 548872. */
  CHECK(I32(&list, 0) != 200 && strstr(Txt(&list, 548872), "Endpoint") != NULL);
  /* For calls that open something, 0 is the failure value, so a valid handle is never 0. */
  CHECK(Zelk_Stream_RealPlay("dev-1", 0, 0) == 0);
  CHECK(Zelk_Stream_Talk("dev-1") == 0);
  CHECK(Zelk_Stream_Open_HLS("https://127.0.0.1/x", -1, 0) == 0);

  /* Started only now, since the checks above need a process without an endpoint. */
  ZelkFake* fake = zelkfake_start();
  CHECK(fake != NULL);
  if (fake == NULL) return 1;

  /* Sessions. */
  memset(&oauth, 0, sizeof oauth);
  strcpy((char*)&oauth + 0, "12345678");
  strcpy((char*)&oauth + 32, "encoded-secret");
  strcpy((char*)&oauth + 160, "https://127.0.0.1/api");
  CHECK(Zelk_Stream_CreateSessionByOauth2(&oauth) == 0); /* empty open id refused */
  /* A session count of 0 shows that the call was refused before anything reached the fake. */
  CHECK(I32(&oauth, 480) == ZELK_CODE_BAD_ARGUMENT && zelkfake_session_count(fake) == 0);
  strcpy((char*)&oauth + 416, "open-1");
  CHECK(Zelk_Stream_CreateSessionByOauth2(&oauth) == 1);
  CHECK(I32(&oauth, 480) == 200);
  /* The results sit behind the code at 480: identity at 484, refresh token 64 bytes on at 548, and
     the message another 64 on at 612. */
  CHECK(strcmp(Txt(&oauth, 484), "identity-1") == 0 && strcmp(Txt(&oauth, 548), "refresh-1") == 0);
  ZelkFakeSessionSeen seen;
  CHECK(zelkfake_session_seen(fake, 0, &seen) == 1 && strcmp(seen.openId, "open-1") == 0 &&
        strcmp(seen.appSecret, "encoded-secret") == 0 && strcmp(seen.appKey, "12345678") == 0);
  static TokenSessionInfo token;
  memset(&token, 0, sizeof token);
  /* The token record takes the two values that the first session returned, 64 bytes apart, with
     its result code after them at 416. */
  strcpy((char*)&token + 288, "identity-1");
  strcpy((char*)&token + 352, "refresh-1");
  CHECK(Zelk_Stream_CreateSessionByTokenEx(&token) == 1 && I32(&token, 416) == 200);

  /* Device lists. */
  ZelkDeviceRecord d;
  memset(&d, 0, sizeof d);
  strcpy(d.id, "nvr-1"); strcpy(d.identity, "ident"); strcpy(d.name, "NVR One");
  strcpy(d.altName, "alt"); strcpy(d.displayName, "Shown"); strcpy(d.netType, "NET_WIFI");
  strcpy(d.category, "GATEWAY"); d.online = 1;
  zelkfake_add_device(fake, NULL, &d);
  /* The same record is used again, so whatever is not overwritten, such as the names and netType,
     carries over from nvr-1. */
  strcpy(d.id, "cam-1"); strcpy(d.category, "IPC"); d.online = 0;
  zelkfake_add_device(fake, NULL, &d);
  strcpy(d.id, "sub-1"); strcpy(d.name, "ch1");
  zelkfake_add_device(fake, "nvr-1", &d);
  /* Filled with a non-zero pattern so that the zero check after the last record proves the call
     cleared the space. */
  memset(&list, 0x5A, sizeof list);
  CHECK(Zelk_Stream_GetDeviceList(&list) == 1);
  CHECK(I32(&list, 0) == 200 && I32(&list, 4) == 2);
  /* Records start at byte 8 and are 536 bytes apart. The id lies 64 bytes into a record, so the
     first is at 72 and the second at 8 + 536 + 64 = 608. */
  CHECK(strcmp(Txt(&list, 8 + 64), "nvr-1") == 0 && strcmp(Txt(&list, 8 + 128), "ident") == 0);
  CHECK(strcmp(Txt(&list, 8 + 160), "NVR One") == 0 && strcmp(Txt(&list, 8 + 224), "alt") == 0);
  CHECK(strcmp(Txt(&list, 8 + 352), "Shown") == 0 && strcmp(Txt(&list, 8 + 416), "NET_WIFI") == 0);
  CHECK(strcmp(Txt(&list, 8 + 448), "GATEWAY") == 0 && I32(&list, 8 + 464) == 1);
  CHECK(strcmp(Txt(&list, 8 + 536 + 64), "cam-1") == 0 && I32(&list, 8 + 536 + 464) == 0);
  CHECK(I32(&list, 8 + 2 * 536) == 0); /* the rest is zero */
  /* The count is 1 because sub-1 was added under nvr-1; the two top-level devices do not appear
     here. */
  CHECK(Zelk_Stream_GetSubDeviceList("nvr-1", &list) == 1 && I32(&list, 4) == 1);
  CHECK(strcmp(Txt(&list, 72), "sub-1") == 0 && strcmp(Txt(&list, 168), "ch1") == 0);

  /* Device services. */
  zelkfake_set_thing_reply(fake, "nvr-1", "ChannelInfo", "{\"ChannelNumber\":1,\"DeviceName\":\"ch1\"}");
  zelkfake_set_thing_reply(fake, "cam-1", "DataServicesByQXP", "{\"code\":200,\"data\":{\"result\":\"thresh=3;enable=1;[Success]\"}}");
  zelkfake_set_thing_reply(fake, "nvr-1", "RecPlanQuery", "{\"code\":200,\"data\":{\"week_time\":\"1010101\"}}");
  zelkfake_set_thing_reply(fake, "nvr-1", "RecPlanSet", "{\"code\":200}");
  zelkfake_set_thing_reply(fake, "cam-1", "property.get", "{\"code\":200,\"data\":{\"StreamVideoQuality\":{\"value\":7}}}");
  zelkfake_set_thing_reply(fake, "cam-1", "property.set", "{\"code\":200}");
  char reply[4096];
  CHECK(Zelk_Stream_ThingService("nvr-1", "ChannelInfo", "{}", reply, 4095) == 1 && strstr(reply, "ch1") != NULL);
  CHECK(Zelk_Stream_ThingService("cam-1", "DataServicesByQXP", "{\"qxpParams\":\"mdmbcfg -act list\"}", reply, 4095) == 1);
  CHECK(strstr(reply, "[Success]") != NULL);
  CHECK(Zelk_Stream_ThingService("nvr-1", "RecPlanQuery", "{}", reply, 4095) == 1);
  CHECK(Zelk_Stream_ThingService("nvr-1", "RecPlanSet", "{\"week_time\":\"1100000\"}", reply, 4095) == 1);
  CHECK(Zelk_Stream_ThingGetProperty("cam-1", reply, 4095) == 1 && strstr(reply, "\"value\":7") != NULL);
  CHECK(Zelk_Stream_ThingSetProperty("cam-1", "{\"StreamVideoQuality\":3}", reply, 4095) == 1);
  memset(reply, 'x', 16);
  /* A reply too long for the buffer is cut, not refused: size 8 gives 7 characters and a
     terminator, and the byte at index 8 keeps its 'x'. */
  CHECK(Zelk_Stream_ThingService("nvr-1", "ChannelInfo", "{}", reply, 8) == 1);
  CHECK(strlen(reply) == 7 && reply[8] == 'x');
  /* An unknown service also empties the buffer, so the text of the call before cannot be taken for
     its answer. */
  CHECK(Zelk_Stream_ThingService("cam-1", "NoSuchService", "{}", reply, 4095) == 0 && reply[0] == '\0');

  /* Record lists. */
  VumoRecordEntry e;
  memset(&e, 0, sizeof e);
  /* A pattern that differs from byte to byte and wraps at 256, so a shifted or shortened copy is
     noticed. The last byte is 259 * 3 = 777, which is 9 after the wrap. */
  for (int i = 0; i < 260; ++i) e.descriptor[i] = (uint8_t)(i * 3);
  e.type = 2; e.begin = 1000; e.end = 1600;
  zelkfake_add_record(fake, "cam-1", 1, &e);
  e.begin = 2000; e.end = 2600; e.type = 0;
  zelkfake_add_record(fake, "cam-1", 0, &e);
  VumoRecordQuery q = {0, 86400, 99, 512};
  static VumoRecordListResult res;
  CHECK(Zelk_Stream_QueryCloudRecordList("cam-1", &q, &res) == 1);
  CHECK(I32(&res, 0) == 200 && I32(&res, 4) == 1);
  /* Within an entry the 260 descriptor bytes come first, then type at 260, begin at 264 and end at
     268. */
  CHECK(I32(&res, 8 + 260) == 2 && I32(&res, 8 + 264) == 1000 && I32(&res, 8 + 268) == 1600);
  CHECK(((const uint8_t*)&res)[8 + 259] == (uint8_t)(259 * 3));
  /* The two queries read separate lists: the entry added with 1 appears in the cloud query and the
     one added with 0 only here, so each gives a count of 1. */
  CHECK(Zelk_Stream_QueryRecordList("cam-1", &q, &res) == 1 && I32(&res, 4) == 1 && I32(&res, 8 + 264) == 2000);

  /* Cloud record URL: the descriptor travels unchanged. */
  zelkfake_set_cloudvod(fake, "cam-1", "https://127.0.0.1/rec-1.m3u8");
  int32_t code = 0;
  char url[2048];
  CHECK(Zelk_Stream_CloudVod("cam-1", &e, &code, url, 2048) == 1 && code == 200);
  CHECK(strcmp(url, "https://127.0.0.1/rec-1.m3u8") == 0);

  /* Streams. */
  ZelkFakeStream s;
  memset(&s, 0, sizeof s);
  s.videoPath = clip;
  s.videoFormat = ZELK_VIDEO_H264;
  s.frameIntervalMs = 5;
  /* Many passes keep the live stream running while the calls below act on it. At 5 ms a picture,
     one pass of ten takes about 50 ms. */
  s.loops = 100;
  s.endEvent = -1;
  zelkfake_set_stream(fake, "cam-1", &s);
  int32_t live = Zelk_Stream_RealPlay("cam-1", 0, 0);
  CHECK(live != 0);
  CHECK(zelkfake_wait(AtLeast10, NULL, 10000) == 1);
  CHECK(atomic_load(&keyFrames) >= 1);
  CHECK(Zelk_Stream_Seek(live, 1000) == 0); /* live streams do not seek */
  CHECK(Zelk_Stream_Pause(live, 1) == 1 && Zelk_Stream_Pause(live, 0) == 1);
  /* Speed 6 is accepted and 7 refused, which puts the upper limit at 6. */
  CHECK(Zelk_Play_SetSpeed(live, 6) == 1 && Zelk_Play_SetSpeed(live, 7) == 0);
  CHECK(Zelk_Play_Reset(live) == 1);
  /* The second close returns 0 because the first has already ended the handle. */
  CHECK(Zelk_Stream_Close(live) == 1 && Zelk_Stream_Close(live) == 0);

  s.loops = 1;
  s.endEvent = ZELK_EVENT_CLOUD_RECORD_END;
  /* This stream is registered under the URL, not the device id, so the settings for cam-1 stay as
     they were. A single pass lets the end event come soon. */
  zelkfake_set_stream(fake, url, &s);
  int32_t hls = Zelk_Stream_Open_HLS(url, -1, 0);
  CHECK(hls != 0);
  CHECK(zelkfake_wait(EndSeen, NULL, 10000) == 1);
  CHECK(Zelk_Stream_Close(hls) == 1);
  int32_t vod = Zelk_Stream_LocalVod("cam-1", 0, 86399, 0, 0, 0);
  CHECK(vod != 0);
  CHECK(Zelk_Stream_Seek(vod, 20) == 1);
  CHECK(Zelk_Stream_Close(vod) == 1);

  /* Talk. */
  int32_t talk = Zelk_Stream_Talk("cam-1");
  CHECK(talk != 0);
  CHECK(zelkfake_wait(TalkReady, NULL, 10000) == 1);
  const uint8_t audio[6] = {1, 2, 3, 4, 5, 6};
  CHECK(Zelk_Stream_SendTalkData(talk, audio, 6, 100) == 0); /* no format yet */
  CHECK(Zelk_Stream_SetTalkFormat(talk, 1, 16, 16000, 1) == 1);
  CHECK(Zelk_Stream_SendTalkData(talk, audio, 6, 100) == 1);
  /* Six bytes are one accepted packet, so the wait ends once the only valid send has reached the
     fake. */
  CHECK(zelkfake_wait(TalkBytes, fake, 10000) == 1);
  int fmt[4];
  CHECK(zelkfake_talk_format(fake, fmt) == 1 && fmt[0] == 1 && fmt[1] == 16 && fmt[2] == 16000 && fmt[3] == 1);
  /* The last argument of SendTalkData arrives at the fake as it was given. */
  CHECK(zelkfake_talk_seconds(fake) == 100);
  /* A talk handle has no playback speed, so even 4, below the limit seen above, is refused. */
  CHECK(Zelk_Play_SetSpeed(talk, 4) == 0);

  Zelk_Stream_Exit();
  /* Exit has already closed the talk that was left open, so its handle is no longer known. The
     fake is stopped only after the library has let go of it. */
  CHECK(Zelk_Stream_Close(talk) == 0);
  zelkfake_stop(fake);
  return ChecksResult();
}
