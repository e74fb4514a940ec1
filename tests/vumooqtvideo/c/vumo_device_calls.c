/* A C11 application of the device data channel through the public header
 * only: mode and account set, the library started on a temporary folder, a
 * loopback device (argv[1], a separate process) found by the advanced LAN
 * search through the library's own responder, audio and video sent to it,
 * frames from it back through the AV callback, its connection information,
 * then close and stop. Exits 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#define _XOPEN_SOURCE 700
#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "c_calls.h"
#include "support/held_port.h"
#include "vumooqtvideo.h"
#include "support/temp_dir_c.h"

#define DEVICE_ID "CDEVICE-1"

static int Remove(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static atomic_int found = 0;
static void OnFound(int code, const searchdevice_info* info) {
  if (code == 0 && info != NULL && strcmp(info->device_id, DEVICE_ID) == 0) atomic_store(&found, 1);
}

static atomic_int audio_back = 0;
static atomic_int video_back = 0;
static void OnAv(const vumovideo_devkey* channel, uint32_t msg_type, const void* frame) {
  const vumo_av_frame* f = frame;
  if (strcmp(channel->device_id, DEVICE_ID) != 0) return;
  if (msg_type == VUMO_MSG_AUDIO && f->length == 9 && memcmp(f->data, "pcm-bytes", 9) == 0)
    atomic_store(&audio_back, 1);
  if (msg_type == VUMO_MSG_VIDEO && f->length == 1324 && f->data[0] == 'v' && f->data[1323] == 'w')
    atomic_store(&video_back, 1);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vumo_device_calls <device fake peer>\n");
    return 2;
  }
  _Static_assert(sizeof(vumovideo_devkey) == 65, "device key");
  _Static_assert(sizeof(vumo_av_frame) == 16 + sizeof(void*), "frame record");

  char dir[VYR_TEMP_PATH_MAX];
  if (vyr_temp_dir(dir, sizeof dir, "vumo-device-calls") == NULL) return 1;
  Child dev;
  char id_arg[] = DEVICE_ID;
  char* dev_argv[] = {argv[1], id_arg, NULL};
  char line[128];
  unsigned port = 0;
  if (!Spawn(&dev, dev_argv) || !Ask(&dev, NULL, line, sizeof line) || sscanf(line, "port %u", &port) != 1) {
    fprintf(stderr, "the device fake did not start\n");
    return 1;
  }

  /* Every LAN search destination is 127.0.0.1. */
  char path[VYR_TEMP_PATH_MAX + 64];
  snprintf(path, sizeof path, "%s/Ovra", dir);
  mkdir(path, 0700);
  snprintf(path, sizeof path, "%s/Ovra/profile.ini", dir);
  FILE* f = fopen(path, "w");
  fprintf(f, "[vumooqtvideo]\nLanBroadcastAddr=127.0.0.1\nLanSearchGroup=127.0.0.1\nLanDevicePort=%d\nLanAppPort=%d\n",
          vyrtest_held_udp_port(), vyrtest_held_udp_port());
  fclose(f);
  setenv("XDG_CONFIG_HOME", dir, 1);
  snprintf(path, sizeof path, "%s/lib", dir);
  mkdir(path, 0700);

  /* The device's side of the LAN search answers for the fake. */
  CHECK(vumoipclocalsearchstart(DEVICE_ID, 0, "0.0.9", "4.0", NULL, "0.0.0.0", "255.255.255.0", port, 1) == 1);

  CHECK(lib_vumo_set_mode(1) == 0);
  vumovideo_userinfo user;
  memset(&user, 0, sizeof user);
  strcpy(user.user_id, "uid-1");
  strcpy(user.user_name, "user-1");
  strcpy(user.user_pass, "canary-pass-5521");
  user.auth_type = 2;
  CHECK(vumovideo_setuserinfo(&user) == 0);
  CHECK(lib_vumo_init(path) == 0);
  vumovideolocalsearchadvsetcallback(OnFound);
  CHECK(vumovideolocalsearchadvstart() == 0);
  for (int i = 0; i < 1500 && !atomic_load(&found); ++i) SleepMs(10);
  CHECK(atomic_load(&found));
  vumovideo_setavdatacallback(OnAv);

  vumovideo_devkey key;
  memset(&key, 0, sizeof key);
  strcpy(key.device_id, DEVICE_ID);
  uint8_t audio[3] = {1, 2, 3};
  uint8_t video[5000];
  memset(video, 0x5A, sizeof video);
  vumo_av_frame a = {1, 0, 0, 0, 9, 0, 0, sizeof audio, audio};
  vumo_av_frame v = {2, 0, 0, 1, 10, 0, 0, sizeof video, video};
  CHECK(vumovideo_data_send(&key, VUMO_MSG_AUDIO, &a) == 0);
  CHECK(vumovideo_data_send(&key, VUMO_MSG_VIDEO, &v) == 0);
  CHECK(vumovideo_conn_status(&key) == 0);
  CHECK(vumovideo_data_send(NULL, VUMO_MSG_AUDIO, &a) == 3000);

  /* The device got one audio unit and five video fragments. */
  int got_audio = 0, got_video = 0;
  for (int i = 0; i < 1000 && (got_audio < 1 || got_video < 5); ++i) {
    size_t bytes = 0;
    if (!Ask(&dev, "units", line, sizeof line) || sscanf(line, "units %d %d %zu", &got_audio, &got_video, &bytes) != 3)
      break;
    if (got_audio < 1 || got_video < 5) SleepMs(10);
  }
  CHECK(got_audio == 1 && got_video == 5);

  /* Frames from the device: fragments joined. */
  CHECK(Ask(&dev, "send", line, sizeof line) && strcmp(line, "ok") == 0);
  for (int i = 0; i < 1000 && !(atomic_load(&audio_back) && atomic_load(&video_back)); ++i) SleepMs(10);
  CHECK(atomic_load(&audio_back) && atomic_load(&video_back));

  vumovideo_conninfo info;
  CHECK(vumovideo_getconninfo(&key, &info) == 0);
  CHECK(vumovideo_close(&key) == 0);
  vumovideo_setavdatacallback(NULL);
  CHECK(vumovideolocalsearchadvstop() == 0);
  vumovideolocalsearchadvsetcallback(NULL);
  CHECK(lib_vumo_deint() == 0);
  vumoipclocalsearchstop();
  End(&dev);
  nftw(dir, Remove, 16, FTW_DEPTH | FTW_PHYS);
  return ChecksResult();
}
