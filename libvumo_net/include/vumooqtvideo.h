#ifndef VUMOOQTVIDEO_H
#define VUMOOQTVIDEO_H
/*
 * Public interface of the cloud-device library vumooqtvideo: flat C functions,
 * exported by name. Every function may be called from any thread unless its
 * comment says otherwise.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_EXPORT __attribute__((visibility("default")))

/* ---- debug log ---------------------------------------------------------- */

/* Writes one log line (local time, then the formatted text) to standard output
 * while the log is switched on. In the released build the log is compiled out:
 * dbg returns at once whatever dbg_on/dbg_off say. */
VUMO_EXPORT void dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
VUMO_EXPORT void dbg_on(void);
VUMO_EXPORT void dbg_off(void);

/* Log sink of the Android shape (priority, tag, text). It is stored and
 * answers 0; on this platform the library never calls it. */
typedef int (*vumo_log_write_callback)(int prio, const char* tag, const char* text);
VUMO_EXPORT int dbg_set_android_log_write_callback(vumo_log_write_callback callback);

/* ---- digests and encoders ------------------------------------------------ */

/* HMAC-SHA1 (RFC 2104) of msg under key into digest (20 bytes). A key longer
 * than 64 bytes is hashed first. Nothing happens when digest is null. */
VUMO_EXPORT void HMAC_SHA1(unsigned char* digest, const unsigned char* key, int key_len,
                           const unsigned char* msg, int msg_len);

/* Standard Base64 of len bytes into out (4 * ceil(len / 3) characters, not
 * zero-terminated). Returns the number of characters written; 0 for len <= 0
 * or a null argument. */
VUMO_EXPORT int base64Encode(const unsigned char* in, int len, char* out);

/* Writes the current UTC time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT")
 * into buf (64 bytes); English names whatever the locale. Nothing for null. */
VUMO_EXPORT void getDateYYMMDD(char* buf);

/* ---- RPC body keys --------------------------------------------------------- */

/* Installs a copy of suffix as the v1 body-key suffix; null restores the
 * library's default. Meant for start-up, but safe while frames are built. */
VUMO_EXPORT void vumo_enckey_v1_set(const char* suffix);
/* Installs the first 8 bytes at piece as the v2 body-key piece (the caller
 * passes 8 bytes); null changes nothing. */
VUMO_EXPORT void vumo_enckey_v2_set(const char* piece);


/* ---- LAN search, application side -------------------------------------------
 * Destinations and ports are settings of the section "vumooqtvideo" of the
 * application profile (LanBroadcastAddr 255.255.255.255, LanSearchGroup
 * 234.5.6.7, LanDevicePort 54102, LanAppPort 64102, LanWifiPort 44102), read
 * when an operation starts. */

/* One device found (pointer-free; layout fixed). sn is read up to its first
 * zero byte (at most 118 characters): bytes 119 to 128 hold the protocol
 * version of the reply ("0.1.2" for v1 frames, "10" for v2). */
typedef struct searchdevice_info {
  char sn[129];
  char ip[16];
  char netmask[16];
  uint32_t p2pport;
  char device_id[49];
  char version_api[129];
  uint32_t device_type; /* 100: an NVR */
  bool has_value;
  uint32_t value;
} searchdevice_info;

/* The result list of a one-shot search: one node per device id, in the order
 * the first reply of each arrived. The caller frees every node with free(). */
typedef struct vumooqtlocalsearch_result {
  searchdevice_info info;
  struct vumooqtlocalsearch_result* next;
} vumooqtlocalsearch_result;

/* Searches every device for timeout_us microseconds (the whole search) and
 * answers the list, or null when nothing was found or the search failed.
 * device_type 0 keeps every type. Blocks the caller. */
VUMO_EXPORT vumooqtlocalsearch_result* vumooqtlocalsearch_v2(uint32_t device_type, uint32_t encrypt_flag,
                                                             uint32_t timeout_us);
VUMO_EXPORT vumooqtlocalsearch_result* vumooqtlocalsearch(uint32_t encrypt_flag, uint32_t timeout_us);
/* Searches one device id: 0 and its reply in *info when it answered within
 * timeout_us, -1 otherwise. Blocks the caller. */
VUMO_EXPORT int vumooqtlocalsearchspecialdevice(uint32_t device_type, const char* device_id,
                                                uint32_t encrypt_flag, uint32_t timeout_us,
                                                searchdevice_info* info);
/* Broadcasts a Wi-Fi set-up request: 0 when a device acknowledged it with code
 * 0 within timeout_us, -1 otherwise (a non-zero code included). Texts: five
 * dotted addresses of at most 15 characters, essid 32, auth_key 64. */
VUMO_EXPORT int vumooqtlocalsetwifiap(uint32_t value1, uint32_t value2, const char* ipaddr,
                                      const char* netmask, const char* gateway, const char* dns_name1,
                                      const char* dns_name2, const char* essid, const char* auth_key,
                                      uint32_t value19, uint32_t encrypt_flag, uint32_t timeout_us);

/* A SearchApp request whose check text matched; the consumer owns it and
 * frees it with free(). */
typedef struct vumooqtlocalsearch_searchapp {
  char check_str[129];
  char device_id[49];
} vumooqtlocalsearch_searchapp;
typedef void (*vumooqtlocalsearch_searchapp_cb)(vumooqtlocalsearch_searchapp* request);
/* Starts the SearchApp listener on the application port: 1 when it runs (also
 * when it already ran), 0 when it cannot start or when the consumer or the
 * check text is missing. The consumer runs on the listener thread; unused is
 * kept and never read. */
VUMO_EXPORT int vumooqtlocalsearchstart(vumooqtlocalsearch_searchapp_cb consumer, const char* check_str,
                                        void* unused);
VUMO_EXPORT void vumooqtlocalsearchstop(void);

/* ---- LAN search, device side -------------------------------------------------- */

/* Starts the responder with the device's facts: 1 when it runs (also when it
 * already ran: nothing changes), 0 for a refused argument or a thread that
 * cannot start. value may be null (no optional value). */
VUMO_EXPORT int vumoipclocalsearchstart(const char* device_id, uint32_t device_type, const char* sn,
                                        const char* version_api, const uint32_t* value, const char* ip,
                                        const char* netmask, uint32_t p2pport, uint32_t encrypt_flag);
/* Replaces the facts of the running responder at once: true when replaced,
 * or when the responder does not run (nothing changes); false for a refused
 * argument. */
VUMO_EXPORT bool vumoipclocalsearchsetdevinfo(const char* device_id, uint32_t device_type, const char* sn,
                                              const char* version_api, const uint32_t* value,
                                              const char* ip, const char* netmask, uint32_t p2pport,
                                              uint32_t encrypt_flag);
VUMO_EXPORT void vumoipclocalsearchstop(void);
/* Starts announcing the device (bursts of ten datagrams, twice a second) for
 * the rest of the process: true when it runs (also when it already ran). */
VUMO_EXPORT bool vumoipconline_broadcast_service(void);

/* ---- library settings ----------------------------------------------------------- */

/* The account the library authenticates with (pointer-free; layout fixed). */
typedef struct vumovideo_userinfo {
  char user_id[60];   /* at most 59 characters */
  char user_name[60];
  char user_pass[60];
  int32_t auth_type;  /* 2 or 5: by user name and password */
} vumovideo_userinfo;

/* Stores the mode (1: local only, anything else online): 0. Call before
 * lib_vumo_init, from one thread. */
VUMO_EXPORT int lib_vumo_set_mode(int32_t mode);

/* Starts the library on a working folder (the first 513 characters kept;
 * the folder must exist): 0, also when already started, or -1 with nothing
 * left running. Call after the settings, from one thread. */
VUMO_EXPORT int lib_vumo_init(const char* folder);
/* Stops everything lib_vumo_init started, in reverse: 0, also when not
 * started. The account flag is cleared; mode, server and account stay. */
VUMO_EXPORT int lib_vumo_deint(void);

/* Device data channels. A device is named by its key; callbacks get a
 * pointer to the channel, whose first bytes are the key. */
typedef struct vumovideo_devkey {
  char device_id[49];     /* at most 48 characters */
  char device_suffix[16]; /* at most 15 characters */
} vumovideo_devkey;

/* Audio, video and picture frames; the header fields travel as they are. */
typedef struct vumo_av_frame {
  uint8_t kind;
  uint8_t attr1;
  uint8_t attr2;
  uint8_t key_frame;       /* video: non-zero starts a new sequence */
  uint32_t value32;
  uint16_t fragment_count; /* 0: the frame is whole */
  uint16_t fragment_index; /* 1..fragment_count */
  uint32_t length;
  uint8_t* data;
} vumo_av_frame;

typedef struct vumo_data_block {
  uint32_t length;         /* at most 65,536 to send */
  uint8_t* data;
} vumo_data_block;

/* Extend data to send: the low byte of kind travels. */
typedef struct vumo_extend_data {
  uint32_t kind;
  uint8_t* data;
  uint32_t length;
} vumo_extend_data;

/* Extend data as received. */
typedef struct vumo_extend_frame {
  uint8_t* data;
  uint32_t length;
} vumo_extend_frame;

#define VUMO_MSG_AUDIO 0x20000000u
#define VUMO_MSG_VIDEO 0x40000000u
#define VUMO_MSG_EXTEND 0x60000000u
#define VUMO_MSG_PICTURE 0x80000000u
#define VUMO_MSG_DATA 0xA0000000u

/* frame: vumo_av_frame (audio, video, picture), vumo_extend_frame or
 * vumo_data_block; valid only during the call, which runs on the channel's
 * receive thread (it must not close its own channel). */
typedef void (*vumovideo_avdata_callback)(const vumovideo_devkey* channel, uint32_t msg_type, const void* frame);
/* status 2: the connection broke (answer 0 to reconnect, else the channel
 * closes); 3: reconnected (answer ignored). */
typedef int (*vumovideo_connstatus_callback)(const vumovideo_devkey* channel, int status);

/* The connection information of a device: the public connection record from
 * its first reserved field on. */
typedef struct vumovideo_conninfo {
  uint8_t bytes[792];
} vumovideo_conninfo;

/* Sends one item (record by type: vumo_av_frame, vumo_extend_data,
 * vumo_data_block; the bytes are copied): 0, 3000 missing argument, -1, or
 * for extend data the device's result code. */
VUMO_EXPORT int vumovideo_data_send(const vumovideo_devkey* key, uint32_t msg_type, const void* record);
VUMO_EXPORT int vumovideo_close(const vumovideo_devkey* key);
VUMO_EXPORT int vumovideo_close_all(void);
/* 0 when the pool has a connection for the key, else -1. */
VUMO_EXPORT int vumovideo_conn_status(const vumovideo_devkey* key);
VUMO_EXPORT int vumovideo_getconninfo(const vumovideo_devkey* key, vumovideo_conninfo* out);
VUMO_EXPORT vumovideo_avdata_callback vumovideo_setavdatacallback(vumovideo_avdata_callback callback);
VUMO_EXPORT vumovideo_connstatus_callback vumovideo_setconnstatus_callback(vumovideo_connstatus_callback callback);

/* Device commands: vumovideo_cmd_exe(key, code, argument, output) runs one
 * command on the calling thread: it sends the argument record as the
 * command's request over the device's data channel and waits up to 5 s for
 * the answer with the same transaction id. Results: 0 (the output record
 * then holds the answer), -1 (null key, unknown code, a refused request or
 * a bad answer), 3000 (a null argument, or a null output for a command
 * that answers), 3001 (no answer in time), the data channel's failure code,
 * or the device's own non-zero code. The output is written only on 0 (the
 * guard plan, warning tone and watcher queries may leave a partial answer
 * after a bad one); commands without an answer never touch it and take
 * null. Records: vumocmd_<Message>_RpcRequest and _RpcResponse below;
 * codes 38, 43, 44, 74-77, 88 and 89 are unassigned. Blocks the caller;
 * any thread, several at once. */
enum vumovideo_cmd_code {
  VUMOVIDEO_CMD_DEVDEF = 0,
  VUMOVIDEO_CMD_DEV_REBOOT = 1,
  VUMOVIDEO_CMD_GETSCREEN = 2,
  VUMOVIDEO_CMD_GETALARM = 3,
  VUMOVIDEO_CMD_GETBASEINFO = 4,
  VUMOVIDEO_CMD_GETCOLOR = 5,
  VUMOVIDEO_CMD_GETFLIP = 6,
  VUMOVIDEO_CMD_GETFUNLIST = 7,
  VUMOVIDEO_CMD_GETNETINFO = 8,
  VUMOVIDEO_CMD_GETPOWERFREQ = 9,
  VUMOVIDEO_CMD_GETTIME = 10,
  VUMOVIDEO_CMD_GETWIFIAP = 11,
  VUMOVIDEO_CMD_GETWIFI = 12,
  VUMOVIDEO_CMD_PTZCTRL = 13,
  VUMOVIDEO_CMD_SDCFORMAT = 14,
  VUMOVIDEO_CMD_SETALARM = 15,
  VUMOVIDEO_CMD_SETCHAN = 16,
  VUMOVIDEO_CMD_SETCOLOR = 17,
  VUMOVIDEO_CMD_SETFLIP = 18,
  VUMOVIDEO_CMD_SETNETINFO = 19,
  VUMOVIDEO_CMD_SETPOWERFREQ = 20,
  VUMOVIDEO_CMD_SETTIME = 21,
  VUMOVIDEO_CMD_SETVIDEO = 22,
  VUMOVIDEO_CMD_SETWIFIAP = 23,
  VUMOVIDEO_CMD_SETWIFI = 24,
  VUMOVIDEO_CMD_STARTAUDIO = 25,
  VUMOVIDEO_CMD_STARTTALKBACK = 26,
  VUMOVIDEO_CMD_STARTVIDEO = 27,
  VUMOVIDEO_CMD_STOPAUDIO = 28,
  VUMOVIDEO_CMD_STOPTALKBACK = 29,
  VUMOVIDEO_CMD_STOPVIDEO = 30,
  VUMOVIDEO_CMD_RECLIST = 31,
  VUMOVIDEO_CMD_RECPLAY = 32,
  VUMOVIDEO_CMD_RECSTOP = 33,
  VUMOVIDEO_CMD_RECACTION = 34,
  VUMOVIDEO_CMD_RECSETRATE = 35,
  VUMOVIDEO_CMD_RECPLANGET = 36,
  VUMOVIDEO_CMD_RECPLANSET = 37,
  VUMOVIDEO_CMD_SETOSD = 39,
  VUMOVIDEO_CMD_GETOSD = 40,
  VUMOVIDEO_CMD_SETCHANNAME = 41,
  VUMOVIDEO_CMD_GETCHANNAME = 42,
  VUMOVIDEO_CMD_NVRLISTDEVS = 45,
  VUMOVIDEO_CMD_NVRADDDEVS = 46,
  VUMOVIDEO_CMD_NVRDELDEVS = 47,
  VUMOVIDEO_CMD_NVRGETDEVINFO = 48,
  VUMOVIDEO_CMD_NVRSETDEVINFO = 49,
  VUMOVIDEO_CMD_NVRDEVAUTHINFO = 50,
  VUMOVIDEO_CMD_FLIGHTCMD = 51,
  VUMOVIDEO_CMD_FLIGHTCONTROL = 52,
  VUMOVIDEO_CMD_FLIGHTSTATUS = 53,
  VUMOVIDEO_CMD_SETWAYPOINT = 54,
  VUMOVIDEO_CMD_GETWAYPOINT = 55,
  VUMOVIDEO_CMD_MAKEPAIR = 56,
  VUMOVIDEO_CMD_DELPAIR = 57,
  VUMOVIDEO_CMD_DELEVENTLINK = 58,
  VUMOVIDEO_CMD_GETEVENTLINK = 59,
  VUMOVIDEO_CMD_GETSENSORSTATUS = 60,
  VUMOVIDEO_CMD_LISTEVENTLINK = 61,
  VUMOVIDEO_CMD_LISTSENSOR = 62,
  VUMOVIDEO_CMD_SETEVENTLINK = 63,
  VUMOVIDEO_CMD_SETEVENT = 64,
  VUMOVIDEO_CMD_SETSENSORNAME = 65,
  VUMOVIDEO_CMD_CALLPSP = 66,
  VUMOVIDEO_CMD_GETPSP = 67,
  VUMOVIDEO_CMD_SETPSP = 68,
  VUMOVIDEO_CMD_SETPSPDEF = 69,
  VUMOVIDEO_CMD_GETLAYOUT = 70,
  VUMOVIDEO_CMD_SETCHANADV = 71,
  VUMOVIDEO_CMD_SECKEYGET = 72,
  VUMOVIDEO_CMD_SECKEYSET = 73,
  VUMOVIDEO_CMD_SETICR = 78,
  VUMOVIDEO_CMD_GETICR = 79,
  VUMOVIDEO_CMD_SETBC = 80,
  VUMOVIDEO_CMD_GETBC = 81,
  VUMOVIDEO_CMD_GETSDCSTATUS = 82,
  VUMOVIDEO_CMD_GETVIDEO = 83,
  VUMOVIDEO_CMD_GETBATTERYSTATUS = 84,
  VUMOVIDEO_CMD_GETUSERPASS = 85,
  VUMOVIDEO_CMD_SETUSERPASS = 86,
  VUMOVIDEO_CMD_CONTROLLED = 87,
  VUMOVIDEO_CMD_GETMOTRACK = 90,
  VUMOVIDEO_CMD_SETMOTRACK = 91,
  VUMOVIDEO_CMD_GETRECORDPERIOD = 92,
  VUMOVIDEO_CMD_GETWATCHERS = 93,
  VUMOVIDEO_CMD_GETWARINGTONESTATUS = 94,
  VUMOVIDEO_CMD_SETWARINGTONESTATUS = 95,
  VUMOVIDEO_CMD_GETSAFEGUARDPLAN = 96,
  VUMOVIDEO_CMD_SETSAFEGUARDPLAN = 97
};

/* The command records (the library checks that they keep its layout). */
typedef struct vumocmd_DevDef_RpcRequest {
  uint32_t ch_no;
} vumocmd_DevDef_RpcRequest;

typedef struct vumocmd_DevReboot_RpcRequest {
  uint32_t ch_no;
} vumocmd_DevReboot_RpcRequest;

typedef struct vumocmd_GetScreen_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetScreen_RpcRequest;

typedef struct vumocmd_GetAlarm_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetAlarm_RpcRequest;

typedef struct vumocmd_GetAlarm_RpcResponse {
  uint32_t alarm_value1;
  uint32_t alarm_value3;
  uint32_t alarm_value5;
  uint32_t alarm_value7;
  uint32_t alarm_value9;
  uint32_t alarm_value11;
  bool has_alarm_value13;
  uint32_t alarm_value13;
} vumocmd_GetAlarm_RpcResponse;

typedef struct vumocmd_GetBaseinfo_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetBaseinfo_RpcRequest;

typedef struct vumocmd_GetBaseinfo_RpcResponse {
  char vumo_id[49];
  char api_ver[129];
  char sn[129];
  char device_name[129];
  char rom_ver[129];
  uint32_t baseinfo_value11;
  bool has_baseinfo_value13;
  uint32_t baseinfo_value13;
  uint64_t baseinfo_value15;
  uint64_t baseinfo_value17;
  uint32_t work_channel_count;
  uint32_t work_channel[48];
} vumocmd_GetBaseinfo_RpcResponse;

typedef struct vumocmd_GetColor_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetColor_RpcRequest;

typedef struct vumocmd_GetColor_RpcResponse {
  uint32_t color_value1;
  uint32_t color_value2;
  uint32_t color_value3;
  uint32_t color_value4;
} vumocmd_GetColor_RpcResponse;

typedef struct vumocmd_GetFlip_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetFlip_RpcRequest;

typedef struct vumocmd_GetFlip_RpcResponse {
  uint32_t flip_value;
} vumocmd_GetFlip_RpcResponse;

typedef struct vumocmd_GetFunlist_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetFunlist_RpcRequest;

typedef struct vumocmd_GetFunlist_RpcResponse {
  uint32_t methods_count;
  uint32_t methods[160];
} vumocmd_GetFunlist_RpcResponse;

typedef struct vumocmd_GetNetinfo_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetNetinfo_RpcRequest;

typedef struct vumocmd_GetNetinfo_RpcResponse {
  uint32_t netinfo_value1;
  char ipaddr[16];
  char netmask[16];
  char gateway[16];
  uint32_t netinfo_value9;
  char dns_name1[16];
  char dns_name2[16];
  uint32_t netinfo_value15;
} vumocmd_GetNetinfo_RpcResponse;

typedef struct vumocmd_GetPowerfreq_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetPowerfreq_RpcRequest;

typedef struct vumocmd_GetPowerfreq_RpcResponse {
  uint32_t powerfreq_value;
} vumocmd_GetPowerfreq_RpcResponse;

typedef struct vumocmd_GetTime_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetTime_RpcRequest;

typedef struct vumocmd_GetTime_RpcResponse {
  int64_t time_value;
  char time_zone[65];
  bool has_ntpServer1;
  char ntpServer1[257];
  bool has_ntpServer2;
  char ntpServer2[257];
} vumocmd_GetTime_RpcResponse;

typedef struct vumocmd_GetWifiAp_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetWifiAp_RpcRequest;

typedef struct vumocmd_WifiListEntry {
  char essid[33];
  uint32_t wifi_value3;
  uint32_t wifi_value5;
} vumocmd_WifiListEntry;

typedef struct vumocmd_GetWifiAp_RpcResponse {
  uint32_t wifiap_value1;
  uint32_t wifiList_count;
  vumocmd_WifiListEntry wifiList[20];
} vumocmd_GetWifiAp_RpcResponse;

typedef struct vumocmd_GetWifi_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetWifi_RpcRequest;

typedef struct vumocmd_GetWifi_RpcResponse {
  char essid[33];
  char auth_key[65];
  uint32_t wifi_value3;
} vumocmd_GetWifi_RpcResponse;

typedef struct vumocmd_PtzCtrl_RpcRequest {
  uint32_t ch_no;
  uint32_t ptz_value2;
  uint32_t ptz_value6;
  uint32_t ptz_value7;
} vumocmd_PtzCtrl_RpcRequest;

typedef struct vumocmd_SdcFormat_RpcRequest {
  uint32_t ch_no;
} vumocmd_SdcFormat_RpcRequest;

typedef struct vumocmd_SetAlarm_RpcRequest {
  uint32_t ch_no;
  uint32_t alarm_value2;
  uint32_t alarm_value3;
  uint32_t alarm_value5;
  uint32_t alarm_value7;
  uint32_t alarm_value9;
  uint32_t alarm_value11;
  bool has_alarm_value13;
  uint32_t alarm_value13;
} vumocmd_SetAlarm_RpcRequest;

typedef struct vumocmd_SetChan_RpcRequest {
  uint32_t ch_no;
  uint32_t chans_count;
  uint32_t chans[33];
} vumocmd_SetChan_RpcRequest;

typedef struct vumocmd_SetColor_RpcRequest {
  uint32_t ch_no;
  uint32_t color_value2;
  uint32_t color_value4;
  uint32_t color_value6;
  uint32_t color_value8;
  uint32_t color_value10;
} vumocmd_SetColor_RpcRequest;

typedef struct vumocmd_SetFlip_RpcRequest {
  uint32_t ch_no;
  uint32_t flip_value;
} vumocmd_SetFlip_RpcRequest;

typedef struct vumocmd_SetNetinfo_RpcRequest {
  uint32_t ch_no;
  uint32_t netinfo_value2;
  char ipaddr[16];
  char netmask[16];
  char gateway[16];
  uint32_t netinfo_value9;
  char dns_name1[16];
  char dns_name2[16];
  uint32_t netinfo_value15;
} vumocmd_SetNetinfo_RpcRequest;

typedef struct vumocmd_SetPowerfreq_RpcRequest {
  uint32_t ch_no;
  uint32_t powerfreq_value;
} vumocmd_SetPowerfreq_RpcRequest;

typedef struct vumocmd_SetTime_RpcRequest {
  uint32_t ch_no;
  int64_t time_value;
  char time_zone[65];
  bool has_ntpServer1;
  char ntpServer1[257];
  bool has_ntpServer2;
  char ntpServer2[257];
} vumocmd_SetTime_RpcRequest;

typedef struct vumocmd_SetVideo_RpcRequest {
  uint32_t ch_no;
  uint32_t video_value;
} vumocmd_SetVideo_RpcRequest;

typedef struct vumocmd_SetVideo_RpcResponse {
  bool has_setvideo_value1;
  uint32_t setvideo_value1;
} vumocmd_SetVideo_RpcResponse;

typedef struct vumocmd_SetWifiAp_RpcRequest {
  uint32_t wifiap_value1;
  uint32_t wifiap_value2;
  char ipaddr[16];
  char netmask[16];
  char gateway[16];
  char dns_name1[16];
  char dns_name2[16];
  char essid[33];
  char auth_key[65];
  uint32_t wifiap_value19;
} vumocmd_SetWifiAp_RpcRequest;

typedef struct vumocmd_SetWifi_RpcRequest {
  uint32_t ch_no;
  char essid[33];
  char auth_key[65];
  uint32_t wifi_value6;
} vumocmd_SetWifi_RpcRequest;

typedef struct vumocmd_StartAudio_RpcRequest {
  uint32_t ch_no;
} vumocmd_StartAudio_RpcRequest;

typedef struct vumocmd_StartAudio_RpcResponse {
  bool has_startaudio_value1;
  uint32_t startaudio_value1;
  bool has_startaudio_value2;
  uint32_t startaudio_value2;
  bool has_startaudio_value3;
  uint32_t startaudio_value3;
  bool has_startaudio_value4;
  uint32_t startaudio_value4;
} vumocmd_StartAudio_RpcResponse;

typedef struct vumocmd_StartTalkback_RpcRequest {
  uint32_t ch_no;
  bool has_talkback_param2;
  uint32_t talkback_param2;
  bool has_talkback_param3;
  uint32_t talkback_param3;
  bool has_talkback_param4;
  uint32_t talkback_param4;
  bool has_talkback_param5;
  uint32_t talkback_param5;
} vumocmd_StartTalkback_RpcRequest;

typedef struct vumocmd_StartTalkback_RpcResponse {
  uint32_t talkback_value1;
  bool has_talkback_value2;
  uint32_t talkback_value2;
  bool has_talkback_value3;
  uint32_t talkback_value3;
  bool has_talkback_value4;
  uint32_t talkback_value4;
} vumocmd_StartTalkback_RpcResponse;

typedef struct vumocmd_StartVideo_RpcRequest {
  uint32_t ch_no;
  uint32_t startvideo_value2;
  uint32_t startvideo_value4;
  uint32_t startvideo_value6;
} vumocmd_StartVideo_RpcRequest;

typedef struct vumocmd_StartVideo_RpcResponse {
  bool has_startvideo_value1;
  uint32_t startvideo_value1;
} vumocmd_StartVideo_RpcResponse;

typedef struct vumocmd_StopAudio_RpcRequest {
  uint32_t ch_no;
} vumocmd_StopAudio_RpcRequest;

typedef struct vumocmd_StopTalkback_RpcRequest {
  uint32_t ch_no;
} vumocmd_StopTalkback_RpcRequest;

typedef struct vumocmd_StopVideo_RpcRequest {
  uint32_t ch_no;
} vumocmd_StopVideo_RpcRequest;

typedef struct vumocmd_RecList_RpcRequest {
  uint32_t ch_no;
  uint32_t reclist_value7;
  uint32_t reclist_value8;
  int64_t reclist_value10;
} vumocmd_RecList_RpcRequest;

typedef struct vumocmd_RecListEntry {
  int64_t entry_value5;
  uint32_t entry_value7;
  uint32_t entry_value9;
} vumocmd_RecListEntry;

typedef struct vumocmd_RecList_RpcResponse {
  uint32_t rec_lists_count;
  vumocmd_RecListEntry rec_lists[35];
} vumocmd_RecList_RpcResponse;

typedef struct vumocmd_RecPlay_RpcRequest {
  uint32_t ch_no;
  int64_t recplay_value5;
} vumocmd_RecPlay_RpcRequest;

typedef struct vumocmd_RecStop_RpcRequest {
  uint32_t ch_no;
} vumocmd_RecStop_RpcRequest;

typedef struct vumocmd_RecAction_RpcRequest {
  uint32_t ch_no;
  uint32_t action;
} vumocmd_RecAction_RpcRequest;

typedef struct vumocmd_RecSetrate_RpcRequest {
  uint32_t ch_no;
  uint32_t rate;
} vumocmd_RecSetrate_RpcRequest;

typedef struct vumocmd_RecPlanGet_RpcRequest {
  uint32_t ch_no;
} vumocmd_RecPlanGet_RpcRequest;

typedef struct vumocmd_RecPlan {
  uint32_t recplan_value2;
  uint32_t week_count;
  uint32_t week[7];
  char start_time[33];
  char end_time[33];
  uint32_t recplan_value9;
} vumocmd_RecPlan;

typedef struct vumocmd_RecPlanGet_RpcResponse {
  uint32_t rec_plans_count;
  vumocmd_RecPlan rec_plans[3];
} vumocmd_RecPlanGet_RpcResponse;

typedef struct vumocmd_RecPlanSet_RpcRequest {
  uint32_t ch_no;
  uint32_t recplan_value2;
  uint32_t week_count;
  uint32_t week[7];
  char start_time[33];
  char end_time[33];
  uint32_t recplan_value9;
} vumocmd_RecPlanSet_RpcRequest;

typedef struct vumocmd_OsdSettings {
  uint32_t chan_name_show;
  bool has_show_name_x;
  uint32_t show_name_x;
  bool has_show_name_y;
  uint32_t show_name_y;
  uint32_t datetime_show;
  bool has_show_datetime_x;
  uint32_t show_datetime_x;
  bool has_show_datetime_y;
  uint32_t show_datetime_y;
  bool has_show_format;
  uint32_t show_format;
  bool has_hour_format;
  uint32_t hour_format;
  bool has_show_week;
  uint32_t show_week;
  bool has_datetime_attr;
  uint32_t datetime_attr;
  uint32_t custom1_show;
  bool has_show_custom1_str;
  char show_custom1_str[45];
  bool has_show_custom1_x;
  uint32_t show_custom1_x;
  bool has_show_custom1_y;
  uint32_t show_custom1_y;
  uint32_t custom2_show;
  bool has_show_custom2_str;
  char show_custom2_str[45];
  bool has_show_custom2_x;
  uint32_t show_custom2_x;
  bool has_show_custom2_y;
  uint32_t show_custom2_y;
} vumocmd_OsdSettings;

typedef struct vumocmd_SetOsd_RpcRequest {
  uint32_t ch_no;
  vumocmd_OsdSettings osd;
} vumocmd_SetOsd_RpcRequest;

typedef struct vumocmd_GetOsd_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetOsd_RpcRequest;

typedef struct vumocmd_GetOsd_RpcResponse {
  vumocmd_OsdSettings osd;
} vumocmd_GetOsd_RpcResponse;

typedef struct vumocmd_SetChanName_RpcRequest {
  uint32_t ch_no;
  char chan_name[128];
} vumocmd_SetChanName_RpcRequest;

typedef struct vumocmd_GetChanName_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetChanName_RpcRequest;

typedef struct vumocmd_GetChanName_RpcResponse {
  char chan_name[128];
} vumocmd_GetChanName_RpcResponse;

typedef struct vumocmd_NvrListDevs_RpcRequest {
  uint32_t list_value1;
} vumocmd_NvrListDevs_RpcRequest;

typedef struct vumocmd_NvrListDevs_RpcResponse {
  uint32_t ch_no_count;
  uint32_t ch_no[128];
} vumocmd_NvrListDevs_RpcResponse;

typedef struct vumocmd_NvrAddDevs_RpcRequest {
  uint32_t ch_no_count;
  uint32_t ch_no[128];
} vumocmd_NvrAddDevs_RpcRequest;

typedef struct vumocmd_NvrAddDevs_RpcResponse {
  uint32_t ch_no_count;
  uint32_t ch_no[128];
} vumocmd_NvrAddDevs_RpcResponse;

typedef struct vumocmd_NvrDelDevs_RpcRequest {
  uint32_t ch_no_count;
  uint32_t ch_no[128];
} vumocmd_NvrDelDevs_RpcRequest;

typedef struct vumocmd_NvrDelDevs_RpcResponse {
  uint32_t ch_no_count;
  uint32_t ch_no[128];
} vumocmd_NvrDelDevs_RpcResponse;

typedef struct vumocmd_NvrGetDevInfo_RpcRequest {
  uint32_t ch_no;
} vumocmd_NvrGetDevInfo_RpcRequest;

typedef struct vumocmd_NvrGetDevInfo_RpcResponse {
  uint32_t ch_no;
  char device_id[49];
  char alias[129];
  char username[385];
  char userpass[385];
  uint32_t dev_value6;
  bool has_dev_flag7;
  uint32_t dev_flag7;
} vumocmd_NvrGetDevInfo_RpcResponse;

typedef struct vumocmd_NvrSetDevInfo_RpcRequest {
  uint32_t ch_no;
  bool has_alias;
  char alias[129];
  bool has_username;
  char username[385];
  bool has_userpass;
  char userpass[385];
  bool has_dev_flag5;
  uint32_t dev_flag5;
} vumocmd_NvrSetDevInfo_RpcRequest;

typedef struct vumocmd_NvrDevAuthInfo_RpcRequest {
  uint32_t ch_no;
} vumocmd_NvrDevAuthInfo_RpcRequest;

typedef struct vumocmd_NvrDevAuthInfo_RpcResponse {
  char device_id[49];
  char username_encrypted[385];
  char userpass_encrypted[385];
  char ip[16];
  uint32_t port;
} vumocmd_NvrDevAuthInfo_RpcResponse;

typedef struct vumocmd_FlightCmd_RpcRequest {
  uint32_t ch_no;
  uint32_t flight_cmd;
} vumocmd_FlightCmd_RpcRequest;

typedef struct vumocmd_FlightControl_RpcRequest {
  uint32_t ch_no;
  bool has_control_value2;
  uint32_t control_value2;
  bool has_control_value3;
  uint32_t control_value3;
  bool has_control_value4;
  uint32_t control_value4;
  bool has_control_value5;
  uint32_t control_value5;
  bool has_control_value6;
  uint32_t control_value6;
  bool has_control_value7;
  uint32_t control_value7;
  bool has_control_value8;
  uint32_t control_value8;
} vumocmd_FlightControl_RpcRequest;

typedef struct vumocmd_FlightStatus_RpcRequest {
  uint32_t ch_no;
} vumocmd_FlightStatus_RpcRequest;

typedef struct vumocmd_FlightStatus_RpcResponse {
  uint32_t status_value1;
  uint32_t status_value2;
  uint32_t status_value3;
  uint32_t status_value4;
  double status_d5;
  double status_d6;
  double status_d7;
  double status_d8;
  double status_d9;
  double status_d10;
  double status_d11;
  double status_d12;
  uint32_t status_value13;
  uint32_t status_value14;
  uint32_t status_value15;
} vumocmd_FlightStatus_RpcResponse;

typedef struct vumocmd_WayPoint {
  uint32_t point_value2;
  double coord3;
  double coord4;
  double coord5;
  uint32_t point_value7;
} vumocmd_WayPoint;

typedef struct vumocmd_SetWayPoint_RpcRequest {
  uint32_t ch_no;
  uint32_t points_count;
  vumocmd_WayPoint points[24];
} vumocmd_SetWayPoint_RpcRequest;

typedef struct vumocmd_GetWayPoint_RpcRequest {
  uint32_t ch_no;
  uint32_t waypoint_value2;
} vumocmd_GetWayPoint_RpcRequest;

typedef struct vumocmd_GetWayPoint_RpcResponse {
  uint32_t points_count;
  vumocmd_WayPoint points[24];
  uint32_t waypoint_value5;
} vumocmd_GetWayPoint_RpcResponse;

typedef struct vumocmd_MakePair_RpcRequest {
  char sensor_id[49];
} vumocmd_MakePair_RpcRequest;

typedef struct vumocmd_DelPair_RpcRequest {
  char sensor_id[49];
} vumocmd_DelPair_RpcRequest;

typedef struct vumocmd_DelEventLink_RpcRequest {
  uint32_t eventlink_id;
} vumocmd_DelEventLink_RpcRequest;

typedef struct vumocmd_GetEventLink_RpcRequest {
  uint32_t eventlink_id;
} vumocmd_GetEventLink_RpcRequest;

typedef struct vumocmd_EventLinkRecord {
  char sensor_id[49];
  uint32_t sensor_param;
  char ans_sensor_id[49];
  uint32_t ans_sensor_param;
  uint32_t event_param;
  bool has_event_arg;
  char event_arg[512];
} vumocmd_EventLinkRecord;

typedef struct vumocmd_GetEventLink_RpcResponse {
  vumocmd_EventLinkRecord eventlink;
} vumocmd_GetEventLink_RpcResponse;

typedef struct vumocmd_GetSensorStatus_RpcRequest {
  char sensor_id[49];
} vumocmd_GetSensorStatus_RpcRequest;

typedef struct vumocmd_SensorGroupA {
  bool has_a1;
  uint32_t a1;
  bool has_a2;
  uint32_t a2;
  bool has_a3;
  uint32_t a3;
  bool has_a4;
  uint32_t a4;
} vumocmd_SensorGroupA;

typedef struct vumocmd_SensorGroupB {
  bool has_b1;
  int32_t b1;
} vumocmd_SensorGroupB;

typedef struct vumocmd_SensorGroupC {
  bool has_c1;
  float c1;
  bool has_c2;
  float c2;
} vumocmd_SensorGroupC;

typedef struct vumocmd_SensorGroupD {
  bool has_d1;
  uint32_t d1;
  bool has_d2;
  float d2;
  bool has_d3;
  float d3;
  bool has_d4;
  float d4;
  bool has_d5;
  float d5;
  bool has_d6;
  float d6;
  bool has_d7;
  float d7;
} vumocmd_SensorGroupD;

typedef struct vumocmd_SwitchSetEntry {
  bool has_switch_param;
  uint32_t switch_param;
  bool has_switch_value;
  int32_t switch_value;
} vumocmd_SwitchSetEntry;

typedef struct vumocmd_SensorGroupE {
  bool has_e1;
  uint32_t e1;
  bool has_e2;
  uint32_t e2;
  bool has_e3;
  uint32_t e3;
  bool has_e4;
  uint32_t e4;
} vumocmd_SensorGroupE;

typedef struct vumocmd_SensorStatus {
  bool has_sensor_name;
  char sensor_name[49];
  uint32_t status_code;
  bool has_status_value;
  uint32_t status_value;
  bool has_group_a;
  vumocmd_SensorGroupA group_a;
  bool has_group_b;
  vumocmd_SensorGroupB group_b;
  bool has_group_c;
  vumocmd_SensorGroupC group_c;
  bool has_group_d;
  vumocmd_SensorGroupD group_d;
  uint32_t switchset_count;
  vumocmd_SwitchSetEntry switchset[8];
  bool has_group_e;
  vumocmd_SensorGroupE group_e;
} vumocmd_SensorStatus;

typedef struct vumocmd_GetSensorStatus_RpcResponse {
  vumocmd_SensorStatus sensor_status;
} vumocmd_GetSensorStatus_RpcResponse;

typedef struct vumocmd_ListEventLink_RpcRequest {
  char sensor_id[49];
  uint32_t list_param;
} vumocmd_ListEventLink_RpcRequest;

typedef struct vumocmd_ListEventLink_RpcResponse {
  uint32_t eventlink_ids_count;
  uint32_t eventlink_ids[160];
} vumocmd_ListEventLink_RpcResponse;

typedef struct vumocmd_ListSensor_RpcRequest {
  uint32_t list_param1;
  uint32_t list_param2;
  uint32_t list_param3;
} vumocmd_ListSensor_RpcRequest;

typedef struct vumocmd_ListSensor_RpcResponse {
  uint32_t sensor_ids_count;
  char sensor_ids[16][49];
  uint32_t list_result;
} vumocmd_ListSensor_RpcResponse;

typedef struct vumocmd_SetEventLink_RpcRequest {
  uint32_t eventlink_id;
  vumocmd_EventLinkRecord eventlink;
} vumocmd_SetEventLink_RpcRequest;

typedef struct vumocmd_SetEventLink_RpcResponse {
  uint32_t eventlink_id;
  uint32_t loop_eventlink_ids_count;
  uint32_t loop_eventlink_ids[160];
  bool has_set_result;
  uint32_t set_result;
} vumocmd_SetEventLink_RpcResponse;

typedef struct vumocmd_SetEvent_RpcRequest {
  char sensor_id[49];
  uint32_t sensor_param;
  uint32_t event_param;
  bool has_event_arg;
  char event_arg[512];
  uint32_t event_option;
} vumocmd_SetEvent_RpcRequest;

typedef struct vumocmd_SetSensorName_RpcRequest {
  char sensor_id[49];
  char sensor_name[49];
} vumocmd_SetSensorName_RpcRequest;

typedef struct vumocmd_CallPsp_RpcRequest {
  uint32_t ch_no;
  uint32_t psp_id;
} vumocmd_CallPsp_RpcRequest;

typedef struct vumocmd_GetPsp_RpcRequest {
  uint32_t ch_no;
  uint32_t psp_param2;
  uint32_t psp_param3;
} vumocmd_GetPsp_RpcRequest;

typedef struct vumocmd_PspEntry {
  uint32_t psp_id;
  char psp_name[60];
  bool psp_flag3;
  bool psp_flag5;
} vumocmd_PspEntry;

typedef struct vumocmd_GetPsp_RpcResponse {
  uint32_t psp_value1;
  uint32_t psp_count;
  vumocmd_PspEntry psp[10];
} vumocmd_GetPsp_RpcResponse;

typedef struct vumocmd_SetPsp_RpcRequest {
  uint32_t ch_no;
  vumocmd_PspEntry psp;
} vumocmd_SetPsp_RpcRequest;

typedef struct vumocmd_SetPspDef_RpcRequest {
  uint32_t ch_no;
  uint32_t psp_id;
} vumocmd_SetPspDef_RpcRequest;

typedef struct vumocmd_GetLayout_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetLayout_RpcRequest;

typedef struct vumocmd_GetLayout_RpcResponse {
  uint32_t layout_value1;
  uint32_t layout_value2;
  uint32_t chans_count;
  uint32_t chans[64];
  uint32_t layout_value5;
  uint32_t layout_value6;
  uint32_t use_chs_count;
  uint32_t use_chs[98];
} vumocmd_GetLayout_RpcResponse;

typedef struct vumocmd_SetChanAdv_RpcRequest {
  uint32_t ch_no;
  uint32_t chanadv_value2;
  uint32_t chanadv_value3;
  uint32_t chans_count;
  uint32_t chans[64];
} vumocmd_SetChanAdv_RpcRequest;

typedef struct vumocmd_SecKeyGet_RpcRequest {
  uint32_t seckey_value1;
} vumocmd_SecKeyGet_RpcRequest;

typedef struct vumocmd_SecKeyGet_RpcResponse {
  struct { uint32_t size; uint8_t bytes[512]; } sec_key;
  uint32_t enc_methods_supported_count;
  uint32_t enc_methods_supported[32];
  uint32_t seckey_value4;
} vumocmd_SecKeyGet_RpcResponse;

typedef struct vumocmd_SecKeySet_RpcRequest {
  uint32_t seckey_value1;
  struct { uint32_t size; uint8_t bytes[512]; } sec_key;
  uint32_t seckey_value3;
} vumocmd_SecKeySet_RpcRequest;

typedef struct vumocmd_SetICR_RpcRequest {
  uint32_t ch_no;
  uint32_t icr_value;
} vumocmd_SetICR_RpcRequest;

typedef struct vumocmd_GetICR_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetICR_RpcRequest;

typedef struct vumocmd_GetICR_RpcResponse {
  uint32_t icr_value;
} vumocmd_GetICR_RpcResponse;

typedef struct vumocmd_BcEntry {
  uint32_t bc_param;
  bool has_bc_data;
  struct { uint32_t size; uint8_t bytes[68]; } bc_data;
} vumocmd_BcEntry;

typedef struct vumocmd_SetBc_RpcRequest {
  uint32_t ch_no;
  uint32_t bc_count;
  vumocmd_BcEntry bc[4];
} vumocmd_SetBc_RpcRequest;

typedef struct vumocmd_GetBc_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetBc_RpcRequest;

typedef struct vumocmd_GetBc_RpcResponse {
  uint32_t bc_count;
  vumocmd_BcEntry bc[4];
} vumocmd_GetBc_RpcResponse;

typedef struct vumocmd_GetSdcStatus_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetSdcStatus_RpcRequest;

typedef struct vumocmd_GetSdcStatus_RpcResponse {
  uint32_t sdc_value1;
  bool has_sdc_value2;
  uint32_t sdc_value2;
  bool has_sdc_value3;
  uint32_t sdc_value3;
  bool has_sdc_value4;
  uint32_t sdc_value4;
} vumocmd_GetSdcStatus_RpcResponse;

typedef struct vumocmd_GetVideo_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetVideo_RpcRequest;

typedef struct vumocmd_GetVideo_RpcResponse {
  uint32_t video_value;
} vumocmd_GetVideo_RpcResponse;

typedef struct vumocmd_GetBatteryStatus_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetBatteryStatus_RpcRequest;

typedef struct vumocmd_GetBatteryStatus_RpcResponse {
  uint32_t battery_value1;
  bool has_battery_value3;
  uint32_t battery_value3;
  bool has_battery_value4;
  uint32_t battery_value4;
} vumocmd_GetBatteryStatus_RpcResponse;

typedef struct vumocmd_GetUserPass_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetUserPass_RpcRequest;

typedef struct vumocmd_GetUserPass_RpcResponse {
  char user_id[60];
  char user_pass[60];
} vumocmd_GetUserPass_RpcResponse;

typedef struct vumocmd_SetUserPass_RpcRequest {
  uint32_t ch_no;
  char user_id[60];
  char user_pass[60];
} vumocmd_SetUserPass_RpcRequest;

typedef struct vumocmd_ControlLed_RpcRequest {
  uint32_t flag;
  uint32_t ch_no;
  bool has_onoff;
  uint32_t onoff;
} vumocmd_ControlLed_RpcRequest;

typedef struct vumocmd_ControlLed_RpcResponse {
  uint32_t led_result;
} vumocmd_ControlLed_RpcResponse;

typedef struct vumocmd_GetMotrack_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetMotrack_RpcRequest;

typedef struct vumocmd_GetMotrack_RpcResponse {
  uint32_t motrack_value;
} vumocmd_GetMotrack_RpcResponse;

typedef struct vumocmd_SetMotrack_RpcRequest {
  uint32_t ch_no;
  uint32_t motrack_value;
} vumocmd_SetMotrack_RpcRequest;

typedef struct vumocmd_GetRecordPeriod_RpcRequest {
  uint32_t ch_no;
  uint64_t tm_start;
  uint64_t tm_end;
  uint64_t tm_interval;
} vumocmd_GetRecordPeriod_RpcRequest;

typedef struct vumocmd_GetRecordPeriod_RpcResponse {
  uint32_t status_count;
  uint32_t status[64];
} vumocmd_GetRecordPeriod_RpcResponse;

typedef struct vumocmd_GetWatchers_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetWatchers_RpcRequest;

typedef struct vumocmd_GetWatchers_RpcResponse {
  uint32_t user_ids_count;
  char user_ids[16][60];
} vumocmd_GetWatchers_RpcResponse;

typedef struct vumocmd_GetWaringToneStatus_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetWaringToneStatus_RpcRequest;

typedef struct vumocmd_GetWaringToneStatus_RpcResponse {
  uint32_t tone_value1;
  uint32_t tone_value2;
} vumocmd_GetWaringToneStatus_RpcResponse;

typedef struct vumocmd_SetWaringToneStatus_RpcRequest {
  uint32_t ch_no;
  uint32_t tone_value3;
  uint32_t tone_value5;
} vumocmd_SetWaringToneStatus_RpcRequest;

typedef struct vumocmd_GetSafeguardPlan_RpcRequest {
  uint32_t ch_no;
} vumocmd_GetSafeguardPlan_RpcRequest;

typedef struct vumocmd_SafeguardValues {
  uint32_t sg_value1;
  uint32_t sg_value2;
  uint32_t sg_value3;
  uint32_t sg_value4;
  uint32_t sg_value5;
  uint32_t sg_value6;
  uint32_t sg_value7;
} vumocmd_SafeguardValues;

typedef struct vumocmd_SafeguardPlan {
  uint32_t plan_value1;
  uint32_t plan_value2;
  uint32_t weekday_count;
  uint32_t weekday[7];
  char plan_text4[33];
  char plan_text5[33];
} vumocmd_SafeguardPlan;

typedef struct vumocmd_GetSafeguardPlan_RpcResponse {
  uint32_t safeguard_value1;
  vumocmd_SafeguardValues sg_values;
  uint32_t sg_plans_count;
  vumocmd_SafeguardPlan sg_plans[6];
} vumocmd_GetSafeguardPlan_RpcResponse;

typedef struct vumocmd_SetSafeguardPlan_RpcRequest {
  uint32_t ch_no;
  uint32_t safeguard_value2;
  vumocmd_SafeguardValues sg_values;
  uint32_t sg_plans_count;
  vumocmd_SafeguardPlan sg_plans[6];
} vumocmd_SetSafeguardPlan_RpcRequest;

VUMO_EXPORT int vumovideo_cmd_exe(const vumovideo_devkey* key, unsigned int code, const void* argument, void* output);

/* ---- cloud-recording reader ------------------------------------------------
 * The application writes downloaded recording blocks; the reader's own thread
 * cuts them into frames of the stream form (1) or the datagram form (0); the
 * application takes the frames, decrypted, without ever waiting. A reader is
 * a non-zero id (0: none); every function refuses an unknown or closed one. */
typedef uint32_t vumocloud_reader;

/* Callbacks run on the reader's thread or the writer's; none may call
 * vumoclouduninit for its own reader. on_cache_level gets 3 when the block
 * queue is 80 % full (slow the download), then 2, 1 and 0 at 60, 40 and 20 %
 * while it drains (0: resume), each level once per change. on_error comes
 * once, when the recording cannot be read on. */
typedef struct vumocloud_callbacks {
  void (*on_error)(void* user);
  void (*on_alarm_end)(void* user);
  void (*on_cache_level)(void* user, int level);
} vumocloud_callbacks;

/* One frame (vumoclouddestroyavdata frees it). length -1: the recording has
 * ended (no data). Datagram-form frames keep their type byte and header:
 * data is the decrypted payload. */
typedef struct vumocloud_frame {
  uint8_t frame_type;
  uint8_t stream_tag;
  uint8_t key_frame;
  uint8_t spare;
  uint32_t value32;
  int32_t length;
  uint8_t* data;
} vumocloud_frame;

#define VUMOCLOUD_FORM_DGRAM 0
#define VUMOCLOUD_FORM_STREAM 1

/* The reader's id, or 0 when it cannot be made. callbacks may be null. */
VUMO_EXPORT vumocloud_reader vumocloudinit(int form, const vumocloud_callbacks* callbacks, void* user);
/* Stops the reader's thread and frees everything: 0; -3 for an unknown id;
 * -1 when called from the reader's own callback. */
VUMO_EXPORT int vumoclouduninit(vumocloud_reader reader);
/* Queues a copy of one block (or, with end set, the end of the recording):
 * 0, or -1 when the reader is unknown, nothing is given or the block queue is
 * full (write it again later). file_index: the file's index text (8
 * characters) that marks its tail; whole_file: the block is a whole file. */
VUMO_EXPORT int vumocloudwritestream(vumocloud_reader reader, const uint8_t* bytes, int32_t length,
                                     const char* file_index, uint8_t video_tag, uint8_t audio_tag,
                                     int whole_file, int end);
/* The next frame, or null when none is ready (or one that did not decrypt
 * was dropped: call again). */
VUMO_EXPORT vumocloud_frame* vumocloudreadvideo(vumocloud_reader reader);
VUMO_EXPORT vumocloud_frame* vumocloudreadaudio(vumocloud_reader reader);
VUMO_EXPORT int vumoclouddestroyavdata(vumocloud_frame* frame);
/* With the limit on, a read that found its queue empty waits (null) until 80
 * frames are queued again. 0; -1 for an unknown reader. */
VUMO_EXPORT int vumocloudcachelimitswitch(vumocloud_reader reader, int on);

/* A cloud snapshot (vumoclouddecodesnap fills it; vumocloudfreesnap frees
 * snap_data and record_url). */
typedef struct vumocloud_snap {
  uint32_t file_header;  /* the total length */
  uint8_t snap_kind;
  uint8_t* snap_data;
  uint32_t snap_data_len;
  uint8_t snap_extra[4];
  char* record_url;      /* zero-terminated copy */
  uint8_t snap_flag;
  uint32_t snap_value1;
  uint32_t snap_value2;
  uint64_t snap_value64;
  uint32_t snap_value3;
  uint32_t record_url_len;
} vumocloud_snap;

/* 0, or -1 for missing arguments, lengths that do not fit the bytes, or a
 * snapshot that does not decrypt. */
VUMO_EXPORT int vumoclouddecodesnap(const uint8_t* in, int32_t size, vumocloud_snap* out);
VUMO_EXPORT int vumocloudfreesnap(vumocloud_snap* snap);
/* "1.0.171110", in a static buffer every call rewrites. */
VUMO_EXPORT const char* lib_vumovideo_version_str(void);
/* The directory server's dotted address (no further check: a text that is no
 * address gives the all-ones address) and port 20: 0; -1 for null. */
VUMO_EXPORT int vumovideo_setsrvip(const char* ip);
/* Copies the account record: 0; -1 for null. */
VUMO_EXPORT int vumovideo_setuserinfo(const vumovideo_userinfo* info);

/* ---- device information store: LAN search and network ---------------------- */

/* The current Wi-Fi access point (6 bytes): 0; -1 for null. A new BSSID
 * clears the found devices and starts NAT detection again. */
VUMO_EXPORT int vumovideo_setwifibssid(const uint8_t* bssid);
/* The application's LAN search callback: called with code 0 and a record that
 * stays the library's, with the library's device list locked (it must not
 * call back into these functions). */
typedef void (*vumovideo_localsearch_cb)(int code, const searchdevice_info* info);
VUMO_EXPORT void vumovideolocalsearchadvsetcallback(vumovideo_localsearch_cb callback);
/* Starts handing found devices to the callback and searches at the fast
 * pace: 0; -1 while the library is not started. */
VUMO_EXPORT int vumovideolocalsearchadvstart(void);
/* Stops handing them on; the search goes back to its normal pace: 0. */
VUMO_EXPORT int vumovideolocalsearchadvstop(void);

/* ---- push-message client ------------------------------------------------------
 * One client per library: it finds the push server through the directory
 * (lib_oqtpushsetsrvip; ports from the setting PushDirPorts of the section
 * "vumooqtvideo", a comma-separated list, else the video-policy port list),
 * authenticates with the account, keeps the connection alive and hands every
 * pushed message to the callback on a short-lived thread of its own.
 * Results: 0 success, -1 failure, 3000 missing argument, 3001 no answer in
 * time, or the push service's code. */

/* A pushed message of the advanced form, flattened (pointer-free; 1024 bytes).
 * Optional fields that were absent stay zero. */
typedef struct oqtpush_msgadv {
  char device_id[52];
  uint32_t push_value1;
  uint32_t push_value2;
  char msg_title[32];
  uint32_t push_value4;
  char msg_body[264];
  int64_t push_value7;
  uint32_t att_flag;
  char att_path[257];
  char att_type[11];
  uint32_t record_flag;
  uint32_t record_flag_pad; /* always 0 */
  int64_t push_value13;
  uint32_t push_value14;
  uint32_t push_value15;
  char save_path[257];
  char push_id[49];
  char alarm_rawdevice[54];
} oqtpush_msgadv;

/* What a kind-0 callback gets (pointer-free; 1768 bytes). msg_type 2 and 3:
 * JSON or XML text in msg_body; 3003: the message in msg_adv. */
typedef struct oqtpush_message {
  int32_t qd_value1;
  char qd_text10[30];
  char qd_text11[60];
  char qd_text12[60];
  int32_t msg_type;
  oqtpush_msgadv msg_adv;
  int32_t msg_body_len;
  uint8_t msg_body[512];
  char msg_id[60];
  int64_t qd_value20;
} oqtpush_message;

/* One push subscription (pointer-free; 172 bytes); has_ marks an optional
 * field as present. */
typedef struct oqtpush_subscription {
  char sub_key[30]; /* at most 29 characters */
  bool has_sub_text11;
  char sub_text11[60];
  bool has_sub_text12;
  char sub_text12[60];
  bool has_sub_option13;
  int32_t sub_option13;
  int32_t sub_value20;
  bool has_sub_option21;
  int32_t sub_option21;
} oqtpush_subscription;

/* A page of the subscription list (pointer-free; 868 bytes). */
typedef struct oqtpush_listsub {
  uint32_t sub_total;
  uint32_t subs_count;
  oqtpush_subscription subs[5];
} oqtpush_listsub;

/* Kinds: 0 a message (msg set, length 1768, or 1024 for one that came in the
 * advanced form), 1252 the user signed in elsewhere (the client has stopped
 * its threads: stop and start it again), 2 the client could not keep a
 * received frame, 3 the connection is back. msg is valid during the call. */
typedef void (*lib_oqtpush_callback)(int kind, int mode, oqtpush_message* msg, int length);

VUMO_EXPORT int lib_oqtpushinit(void);
VUMO_EXPORT int lib_oqtpushdeinit(void);
/* Texts of at most 59 characters; auth_type 2 or 5 for the directory. */
VUMO_EXPORT int lib_oqtpushsetaccount(const char* user_id, const char* user_pass, int auth_type);
/* app_device_id at most 32 characters. */
VUMO_EXPORT int lib_oqtpushsetappinfo(uint32_t app_type, uint32_t app_code, const char* app_device_id);
/* The directory's dotted IPv4 address. */
VUMO_EXPORT int lib_oqtpushsetsrvip(const char* ip);
/* Heartbeat interval in microseconds (whole seconds are kept). */
VUMO_EXPORT int lib_oqtpushsethbinterval(uint32_t interval_us);
VUMO_EXPORT int lib_oqtpushstart(int mode, lib_oqtpush_callback callback);
VUMO_EXPORT int lib_oqtpushstop(void);
/* 0 while connected and authenticated, else -1. */
VUMO_EXPORT int lib_oqtpushstatus(void);
/* Adds up to 5 subscriptions and waits for the answer. */
VUMO_EXPORT int lib_oqtpushsubmsg(int count, const oqtpush_subscription* subs);
/* page_size at most 5; out is zeroed first. */
VUMO_EXPORT int lib_oqtpushlistsub(uint32_t page_no, uint32_t page_size, oqtpush_listsub* out);
VUMO_EXPORT int lib_oqtpushlogout(void);

/* ---- cloud storage connection ------------------------------------------------
 * A blocking TLS client: connect by host name (resolved through the cloud's
 * name service, the result kept 360 s), send a header, then send, receive and
 * wait with fixed time-outs. The server's certificate is always verified
 * against the system's roots, or the file named by the setting CAFile of the
 * section "vumooqtvideo", and must name the host. The port of
 * vumo_cloud_conn_connect is the setting CloudConnPort (443). Results 0 / -1. */
/* A connection handle is a non-zero id, never an address: a destroyed or
 * unknown one is refused like null. */
typedef struct vumo_cloud_conn vumo_cloud_conn;

/* Once, before any connection: 0, also when already done; -1. */
VUMO_EXPORT int vumo_cloud_conn_init(void);
/* After every connection: 0 when not initialised, else 1 on success. */
VUMO_EXPORT int vumo_cloud_conn_deinit(void);
VUMO_EXPORT vumo_cloud_conn* vumo_cloud_conn_create(void);
/* 0, also for null. */
VUMO_EXPORT int vumo_cloud_conn_destory(vumo_cloud_conn* conn);
/* Connects to url (a host name), then sends header (its bytes, no zero). */
VUMO_EXPORT int vumo_cloud_conn_connect(vumo_cloud_conn* conn, const char* url, const char* header);
/* The same on the caller's port within *timeout_us (time left written back
 * after the TCP connect); a null header sends nothing. */
VUMO_EXPORT int vumo_cloud_conn_connect_with_port_timeout(vumo_cloud_conn* conn, const char* url,
                                                          const char* header, uint16_t port,
                                                          uint32_t* timeout_us);
/* > 0 readable (time left written back), 0 time-out, -1 error. */
VUMO_EXPORT int vumo_cloud_conn_select(vumo_cloud_conn* conn, uint32_t* timeout_us);
/* 0 when every byte is sent within 6 s. */
VUMO_EXPORT int vumo_cloud_conn_send(vumo_cloud_conn* conn, const void* buf, int len);
/* Bytes received (> 0), or -1 (closed, or nothing within 6 s). */
VUMO_EXPORT int vumo_cloud_conn_recv(vumo_cloud_conn* conn, void* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
