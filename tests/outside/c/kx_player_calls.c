/* Calls every export of the player library as a C caller does, and checks the
 * ordinal table against the functions. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kx_player.h"
#include "check.h"
#include "support/temp_dir_c.h"

/* One common type to hold functions of different signatures. The pointers are only compared, never
   called through this type. */
typedef void (*Proc)(void);

/* The callbacks here do nothing; they exist to give the setters and the snapshot call a pointer of
   the right signature. */
static int OnSnap(unsigned player, int format, const unsigned char* data, int length, void* user) {
  (void)player, (void)format, (void)data, (void)length, (void)user;
  return 0;
}
static void OnDraw(long player, long window, long user) { (void)player, (void)window, (void)user; }
static void OnYuv(char* y, char* u, char* v, void* user) { (void)y, (void)u, (void)v, (void)user; }

int main(void) {
  /* Written out by hand, apart from the library's own table, so that a changed ordinal, name or
     function shows up. The ordinals have gaps, 13 to 17 and 19 to 34, so a row's index is not its
     ordinal. */
  static const struct {
    int ordinal;
    const char* name;
    Proc proc;
  } expected[] = {
      {3, "KX_PLAYER_OpenStream", (Proc)KX_PLAYER_OpenStream},
      {4, "KX_PLAYER_SetAttr", (Proc)KX_PLAYER_SetAttr},
      {5, "KX_PLAYER_InputData", (Proc)KX_PLAYER_InputData},
      {6, "KX_PLAYER_CloseStream", (Proc)KX_PLAYER_CloseStream},
      {7, "KX_PLAYER_PlaySound", (Proc)KX_PLAYER_PlaySound},
      {8, "KX_PLAYER_StopSound", (Proc)KX_PLAYER_StopSound},
      {9, "KX_PLAYER_RefreshPlay", (Proc)KX_PLAYER_RefreshPlay},
      {10, "KX_PLAYER_SnapShot", (Proc)KX_PLAYER_SnapShot},
      {11, "KX_PLAYER_SetZoomRect", (Proc)KX_PLAYER_SetZoomRect},
      {12, "KX_PLAYER_SetAssistWnd", (Proc)KX_PLAYER_SetAssistWnd},
      {13, "KX_PLAYER_SetMDGrid", (Proc)KX_PLAYER_SetMDGrid},
      {17, "KX_PLAYER_StartRecord", (Proc)KX_PLAYER_StartRecord},
      {18, "KX_PLAYER_InputRecordData", (Proc)KX_PLAYER_InputRecordData},
      {19, "KX_PLAYER_StopRecord", (Proc)KX_PLAYER_StopRecord},
      {34, "KX_PLAYER_SetDrawCallback", (Proc)KX_PLAYER_SetDrawCallback},
  };
  /* The two sizes must agree, because the loop below uses the library's count to index both
     tables. */
  CHECK(sizeof expected / sizeof expected[0] == KX_PLAYER_ORDINAL_COUNT);
  for (int i = 0; i < KX_PLAYER_ORDINAL_COUNT; ++i) {
    CHECK(KX_PLAYER_OrdinalTable[i].ordinal == expected[i].ordinal);
    CHECK(strcmp(KX_PLAYER_OrdinalTable[i].name, expected[i].name) == 0);
    CHECK(KX_PLAYER_OrdinalTable[i].proc == expected[i].proc);
  }

  /* A decode-only H.264 player, with every call on it. */
  KX_STREAM_INFO info;
  memset(&info, 0, sizeof info);
  info.videoCodec = 4;
  info.videoWidth = 320;
  info.videoHeight = 240;
  info.audioCodec = 1;
  info.audioSampleRate = 8000;
  unsigned player = 0;
  CHECK(KX_PLAYER_OpenStream(&player, 0, &info) == KX_PLAYER_OK);
  CHECK(player != 0);
  KX_PLAYER_ATTR attr = {{1, 2, 3}};
  CHECK(KX_PLAYER_SetAttr(player, &attr) == 0);
  /* A start code and one NAL unit of type 7 (0x67 & 0x1F), a sequence parameter set. It carries no
     picture, which is why SnapShot and GetPicSize answer KX_PLAYER_ERR_STATE further down. */
  static const unsigned char sps[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E};
  CHECK(KX_PLAYER_InputData(player, KX_PLAYER_KIND_VIDEO, sps, (int)sizeof sps, 0) == 0);
  /* The initialiser sets only the first byte; the other 159 are zero. At one byte per A-law sample
     and 8000 samples a second, 160 bytes last 20 ms. */
  static const unsigned char alaw[160] = {0xD5};
  CHECK(KX_PLAYER_InputData(player, KX_PLAYER_KIND_AUDIO, alaw, (int)sizeof alaw, 0) == 0);
  CHECK(KX_PLAYER_StopSound(player) == 0);
  CHECK(KX_PLAYER_RefreshPlay(player) == 0);
  CHECK(KX_PLAYER_SnapShot(player, KX_SNAPSHOT_JPEG, 100, OnSnap, NULL) == KX_PLAYER_ERR_STATE);
  CHECK(KX_PLAYER_SetZoomRect(player, 0, 0, 0, 0) == 0);
  CHECK(KX_PLAYER_SetAssistWnd(player, 0) == 0);
  CHECK(KX_PLAYER_SetMDGrid(player, 0, NULL) == 0);
  CHECK(KX_PLAYER_SetDrawCallback(player, OnDraw, NULL) == 0);
  CHECK(KX_PLAYER_SetYuvCallback(player, OnYuv, NULL) == 0);
  CHECK(KX_PLAYER_EnableDisplay(player, 0) == 0);
  unsigned w = 0, h = 0;
  CHECK(KX_PLAYER_GetPicSize(player, &w, &h) == KX_PLAYER_ERR_STATE);
  /* The expected value here is 1, while the successful calls around it give 0. */
  CHECK(KX_PLAYER_StartCollectAudio(player, 0, NULL) == 1);
  CHECK(KX_PLAYER_CloseStream(player) == 0);
  /* The first close ends the handle, so a second close and any later call on it must report a bad
     handle instead of reaching a freed player. */
  CHECK(KX_PLAYER_CloseStream(player) == KX_PLAYER_ERR_HANDLE);
  CHECK(KX_PLAYER_PlaySound(player) == KX_PLAYER_ERR_HANDLE);

  /* A recording that never sees a key frame stays empty but closes. */
  char dir[VYR_TEMP_PATH_MAX];
  CHECK(vyr_temp_dir(dir, sizeof dir, "vyr-kx-calls") != NULL);
  /* The extra 64 bytes leave room for the file name after a folder path of the longest allowed
     length. */
  char path[VYR_TEMP_PATH_MAX + 64];
  snprintf(path, sizeof path, "%s/record.mp4", dir);
  unsigned record = 0;
  CHECK(KX_PLAYER_StartRecord(&record, path, &info) == 0);
  CHECK(KX_PLAYER_InputRecordData(record, KX_PLAYER_KIND_VIDEO, sps, (int)sizeof sps, 0) == 0);
  CHECK(KX_PLAYER_StopRecord(record) == 0);
  /* As with the player, the record handle is refused once the recording has stopped. */
  CHECK(KX_PLAYER_InputRecordData(record, KX_PLAYER_KIND_VIDEO, sps, (int)sizeof sps, 0) == KX_PLAYER_ERR_HANDLE);
  CHECK(KX_MP4_Repair(path) == -1); /* no picture ever reached it: nothing to rebuild from */
  /* The file has to go first, since rmdir removes only an empty folder. */
  remove(path);
  rmdir(dir);
  CHECK(KX_MP4_Repair("/nonexistent-dir/none.mp4") == -1);

  return ChecksResult();
}
