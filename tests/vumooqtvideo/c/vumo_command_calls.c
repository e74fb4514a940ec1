/* A C11 caller of the device commands through the public header only: the
 * library started in local mode finds the loopback device (argv[1], a fake
 * that answers commands with the library's own codecs) by LAN search, then
 * GetAlarm, GetBaseinfo and GetWifi through vumovideo_cmd_exe, a device's
 * refusal and refused codes; then SetTime, SetOsd, PtzCtrl and NvrListDevs,
 * checking what the device received. Exits 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "c_calls.h"
#include "vumooqtvideo.h"
#include "support/temp_dir_c.h"

static atomic_int found = 0;

static void OnDevice(int code, const searchdevice_info* info) {
  (void)code;
  if (info != NULL && strcmp(info->device_id, "CMDDEV-C") == 0) atomic_store(&found, 1);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vumo_command_calls <command fake device>\n");
    return 2;
  }
  /* The records keep the library's layout. */
  _Static_assert(sizeof(vumocmd_GetAlarm_RpcResponse) == 32, "alarm record");
  _Static_assert(offsetof(vumocmd_GetAlarm_RpcResponse, alarm_value13) == 28, "alarm record");
  _Static_assert(sizeof(vumocmd_GetWifi_RpcResponse) == 104, "wifi record");
  _Static_assert(offsetof(vumocmd_GetBaseinfo_RpcResponse, work_channel) == 604, "base record");
  _Static_assert(VUMOVIDEO_CMD_GETWIFI == 12 && VUMOVIDEO_CMD_SETSAFEGUARDPLAN == 97, "codes");
  _Static_assert(sizeof(vumocmd_WayPoint) == 40, "way point");
  _Static_assert(sizeof(vumocmd_FlightStatus_RpcResponse) == 96, "flight status");
  _Static_assert(sizeof(vumocmd_NvrListDevs_RpcResponse) == 4 + 128 * 4, "channel list");

  char dir[VYR_TEMP_PATH_MAX];
  if (vyr_temp_dir(dir, sizeof dir, "vumo-command-calls") == NULL) return 1;
  Child fake;
  char* fake_argv[] = {argv[1], NULL};
  char line[400];
  unsigned search_port = 0, app_port = 0;
  if (!Spawn(&fake, fake_argv) || !Ask(&fake, NULL, line, sizeof line) ||
      sscanf(line, "ports %u %u", &search_port, &app_port) != 2) {
    fprintf(stderr, "the device fake did not start\n");
    return 1;
  }
  /* The LAN search goes to the fake's port on loopback. */
  char ini[VYR_TEMP_PATH_MAX + 64];
  snprintf(ini, sizeof ini, "%s/Ovra", dir);
  mkdir(ini, 0700);
  snprintf(ini, sizeof ini, "%s/Ovra/profile.ini", dir);
  FILE* f = fopen(ini, "w");
  fprintf(f, "[vumooqtvideo]\nLanBroadcastAddr=127.0.0.1\nLanSearchGroup=127.0.0.1\nLanDevicePort=%u\nLanAppPort=%u\n",
          search_port, app_port);
  fclose(f);
  setenv("XDG_CONFIG_HOME", dir, 1);

  vumovideo_devkey key;
  memset(&key, 0, sizeof key);
  strcpy(key.device_id, "CMDDEV-C");
  vumocmd_GetAlarm_RpcRequest channel = {1};
  vumocmd_GetAlarm_RpcResponse alarm;
  /* Refused before anything is sent, even before the library starts. */
  CHECK(vumovideo_cmd_exe(&key, 38, &channel, &alarm) == -1);
  CHECK(vumovideo_cmd_exe(&key, 98, &channel, &alarm) == -1);
  CHECK(vumovideo_cmd_exe(NULL, VUMOVIDEO_CMD_GETALARM, &channel, &alarm) == -1);
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETALARM, NULL, &alarm) == 3000);

  CHECK(lib_vumo_set_mode(1) == 0);
  vumovideo_userinfo user;
  memset(&user, 0, sizeof user);
  strcpy(user.user_id, "uid-c");
  CHECK(vumovideo_setuserinfo(&user) == 0);
  CHECK(lib_vumo_init(dir) == 0);
  vumovideolocalsearchadvsetcallback(OnDevice);
  CHECK(vumovideolocalsearchadvstart() == 0);
  for (int i = 0; i < 300 && !atomic_load(&found); ++i) SleepMs(50);
  CHECK(atomic_load(&found));

  memset(&alarm, 0xEE, sizeof alarm);
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETALARM, &channel, &alarm) == 0);
  CHECK(alarm.alarm_value1 == 1 && alarm.alarm_value11 == 11);
  CHECK(alarm.has_alarm_value13 && alarm.alarm_value13 == 13);

  vumocmd_GetBaseinfo_RpcRequest base_req = {0};
  vumocmd_GetBaseinfo_RpcResponse base;
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETBASEINFO, &base_req, &base) == 0);
  CHECK(strcmp(base.vumo_id, "CMDDEV-C") == 0 && strcmp(base.device_name, "porch") == 0);
  CHECK(strcmp(base.rom_ver, "rom-1.5") == 0 && base.baseinfo_value15 == 15000000000ull);
  CHECK(base.has_baseinfo_value13 && base.baseinfo_value13 == 13);
  CHECK(base.work_channel_count == 3 && base.work_channel[2] == 4);

  vumocmd_GetWifi_RpcRequest wifi_req = {0};
  vumocmd_GetWifi_RpcResponse wifi;
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETWIFI, &wifi_req, &wifi) == 0);
  CHECK(strcmp(wifi.essid, "home-net") == 0 && strcmp(wifi.auth_key, "wifi-key-123") == 0);
  CHECK(wifi.wifi_value3 == 3);

  /* The device's own code comes back; the output keeps what it held. */
  vumocmd_GetFlip_RpcRequest flip_req = {0};
  vumocmd_GetFlip_RpcResponse flip = {77};
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETFLIP, &flip_req, &flip) == 12);
  CHECK(flip.flip_value == 77);

  /* Settings: what the device decoded is what was set. */
  vumocmd_SetTime_RpcRequest when;
  memset(&when, 0, sizeof when);
  when.ch_no = 1;
  when.time_value = 1700000000123LL;
  strcpy(when.time_zone, "UTC+8");
  strcpy(when.ntpServer1, "ntp.example");
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_SETTIME, &when, NULL) == 0);
  CHECK(Ask(&fake, "got SetTime", line, sizeof line));
  /* The command hands both server texts over: the second goes as an empty text. */
  CHECK(strcmp(line, "ch=1 time=1700000000123 zone=UTC+8 ntp1=ntp.example ntp2=1") == 0);

  vumocmd_SetOsd_RpcRequest osd;
  memset(&osd, 0, sizeof osd);
  osd.ch_no = 2;
  osd.osd.chan_name_show = 1;
  osd.osd.show_name_x = 10;
  osd.osd.show_name_y = 90;
  osd.osd.datetime_show = 1;
  osd.osd.show_format = 5;
  osd.osd.custom1_show = 1;
  strcpy(osd.osd.show_custom1_str, "porch");
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_SETOSD, &osd, NULL) == 0);
  CHECK(Ask(&fake, "got SetOsd", line, sizeof line));
  CHECK(strcmp(line, "ch=2 name=1 x=10 y=90 date=1 format=5 custom1=1 text=porch custom2=0") == 0);
  osd.osd.show_format = 6; /* refused before anything is sent */
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_SETOSD, &osd, NULL) == -1);

  vumocmd_PtzCtrl_RpcRequest ptz = {3, 4, 6, 7};
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_PTZCTRL, &ptz, NULL) == 0);
  CHECK(Ask(&fake, "got PtzCtrl", line, sizeof line));
  CHECK(strcmp(line, "ch=3 v2=4 v6=6 v7=7") == 0);

  vumocmd_NvrListDevs_RpcRequest list = {9};
  vumocmd_NvrListDevs_RpcResponse channels;
  CHECK(vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_NVRLISTDEVS, &list, &channels) == 0);
  CHECK(channels.ch_no_count == 4 && channels.ch_no[0] == 2 && channels.ch_no[3] == 8);
  CHECK(Ask(&fake, "got NvrListDevs", line, sizeof line));
  CHECK(strcmp(line, "list=9") == 0);

  CHECK(Ask(&fake, "seen", line, sizeof line));
  CHECK(strcmp(line, "GetAlarm GetBaseinfo GetWifi GetFlip SetTime SetOsd PtzCtrl NvrListDevs") == 0);

  CHECK(vumovideolocalsearchadvstop() == 0);
  vumovideolocalsearchadvsetcallback(NULL);
  CHECK(vumovideo_close(&key) == 0);
  CHECK(lib_vumo_deint() == 0);
  End(&fake);
  return ChecksResult();
}
