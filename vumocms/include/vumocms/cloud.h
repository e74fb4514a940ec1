/*
 * Declares the C interface for cloud storage states, recordings and orders, with the records and
 * lists its calls fill. Single records are the caller's memory; lists and the token block come
 * from the library and go back through the free function for their type. CVumoGetDeviceServers has
 * no output pointer: it sets shared state that later device-server commands depend on. Times are
 * doubles in some records and 32-bit integers in others, so check the field type before passing
 * one on.
 */
#pragma once
// Cloud storage, record and order commands (terminal header). They go to the
// cloud service (/apiv5/vumo_cloud_service on the service host) or to the
// device server that the latest successful CVumoGetDeviceServers named; a
// device-server command before that fails with -1 and sends nothing.
// Results and list rules as in devices.h.
#include <stdint.h>

#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VumoCloudState {
  char device_id[64];
  int32_t chan_no;
  int32_t state;
} VumoCloudState;

// One entry of VumoCloudTokens. It has a ret_code of its own, separate from the command's result.
typedef struct VumoCloudSignInfo {
  int32_t ret_code;
  char name[48];
  int32_t size;
  char sign[64];
} VumoCloudSignInfo;

// One block of num × 1024 bytes; signs[] holds sign_count entries.
typedef struct VumoCloudTokens {
  // Where doubles align to 8 bytes, signs starts at offset 348 and an entry takes 120 bytes. A
  // block for num 1 has 1024 bytes and so room for five entries, (1024 - 348) / 120 rounded down;
  // num 2 has room for fourteen.
  char device_id[64];
  int32_t chan_no;
  double cur_time;
  int32_t offset;
  int32_t time_len;
  char url_prefix[128];
  char url_suffix[128];
  int32_t sign_count;
  VumoCloudSignInfo signs[1];
} VumoCloudTokens;

#define VUMO_TRADING_ACCOUNT_SIZE 64
// total_fee is a float and holds a value such as 19.99 only approximately, so do not compare it
// for equality.
typedef struct VumoOrderDetail {
  int32_t server_id;
  double create_time;
  int32_t time_len;
  char currency[48];
  float total_fee;
  char card_type[48];
  char trading_account[VUMO_TRADING_ACCOUNT_SIZE];
} VumoOrderDetail;

typedef struct VumoOrderItem {
  char order_id[48];
  int32_t server_id;
  int32_t free_trial;
  double create_time;
  int32_t time_len;
} VumoOrderItem;

#define VUMO_PORT_TEXT_SIZE 16
// port is text, not a number; its field holds 15 characters and the NUL.
typedef struct VumoPayWebServers {
  char server[128];
  char path[128];
  char port[VUMO_PORT_TEXT_SIZE];
} VumoPayWebServers;

// start_time and expire_time are 32-bit integers here, while VumoOrderItem keeps its create_time
// as a double.
typedef struct VumoUserCloudInfo {
  char id[64];
  char cloud_id[64];
  char order_id[64];
  char service_name[48];
  char desc[64];
  char device_id[64];
  char country[48];
  char site_path[256];
  char cloud_url[64];
  char cloud_bucket[64];
  char photo_url[256];
  char photo_param[64];
  int32_t service_id;
  int32_t service_type;
  int32_t service_state;
  int32_t space_size;
  int32_t used_space_size;
  int32_t time_len;
  int32_t chan_no;
  int32_t b_used;
  int32_t start_time;
  int32_t expire_time;
  int32_t save_site;
} VumoUserCloudInfo;

// Room for 2047 characters and the NUL. With the three 128-byte texts before it, the record takes
// 2432 bytes.
#define VUMO_CLOUD_TOKEN_SIZE 2048
typedef struct VumoDeviceCloudToken {
  char cloud_keyId[128];
  char cloud_keySecret[128];
  char cloud_expireTime[128];
  char cloud_token[VUMO_CLOUD_TOKEN_SIZE];
} VumoDeviceCloudToken;

// record_version is text here but an integer in VumoRecordStorageInfo, and the field order differs
// too, so neither record can stand in for the other.
typedef struct VumoRecordFileInfo {
  int32_t save_site;
  char save_path[256];
  int32_t pos_offset;
  int32_t video_type;
  int32_t audio_type;
  char bucket[64];
  char url[128];
  char record_version[48];
  int32_t file_index;
  int32_t time_len;
} VumoRecordFileInfo;

typedef struct VumoRecordStorageInfo {
  int32_t save_site;
  int32_t pos_offset;
  int32_t video_type;
  int32_t audio_type;
  int32_t record_version;
  char secret_id[64];
  char secret_key[64];
  char bucket[64];
  char save_path[256];
  double start_time;
  int32_t time_len;
} VumoRecordStorageInfo;

// Where doubles align to 8 bytes, four bytes of padding follow chan_no and an entry takes 88
// bytes.
typedef struct VumoRecordItem {
  char device_id[64];
  int32_t chan_no;
  double start_time;
  int32_t time_len;
  int32_t record_type;
} VumoRecordItem;

typedef struct VumoOrderCloudItem {
  char owner_guid[48];
  char country[48];
  int32_t create_time;
  char currency[48];
  int32_t num;
  char order_id[48];
  int32_t service_id;
  char service_name[64];
  int32_t service_state;
  int32_t service_type;
  int32_t space_size;
  char state[24];
  int32_t time_len;
  float total_fee;
  char user_guid[64];
} VumoOrderCloudItem;

// Gives each list the same head of two integers, with the entries in place behind it. Three
// VumoCloudState entries of 72 bytes need 8 + 3 * 72 = 224 bytes, while sizeof covers one entry,
// 80 bytes. The closing semicolon is left to each use.
#define VUMO_CLOUD_LIST(Name, Entry) \
  typedef struct Name {              \
    int32_t total;                   \
    int32_t count;                   \
    Entry items[1];                  \
  } Name
VUMO_CLOUD_LIST(VumoCloudStateList, VumoCloudState);
VUMO_CLOUD_LIST(VumoOrderList, VumoOrderItem);
VUMO_CLOUD_LIST(VumoRecordList, VumoRecordItem);
VUMO_CLOUD_LIST(VumoOrderCloudList, VumoOrderCloudItem);

// The room `periods` of CVumoGetRecordPeriod must have.
#define VUMO_RECORD_PERIODS_SIZE 20480

VUMOCMS_API int CVumoDeviceGetCloudState2(const char** device_ids, unsigned device_count, VumoCloudStateList** list);
// Fills one caller-owned record, so there is no list to free, unlike the call above.
VUMOCMS_API int CVumoDeviceGetCloudState2ForOne(const char* device_id, VumoCloudState* state);
VUMOCMS_API int CVumoCheckMsgIsLinkRecord(int msg_id, const char* device_id, int chan_no, double cur_time);
// num 0 is refused with -1. The block goes back with CVumoFreeGetCloudSecurityTokens.
VUMOCMS_API int CVumoGetCloudSecurityTokens(int version, const char* device_id, int chan_no, double cur_time,
                                            unsigned num, VumoCloudTokens** tokens);
VUMOCMS_API int CVumoFreeGetCloudSecurityTokens(VumoCloudTokens** tokens);
// A later success replaces the earlier server: after calls for device A and then B, device-server
// commands go to the server named for B.
VUMOCMS_API int CVumoGetDeviceServers(const char* device_id);
VUMOCMS_API int CVumoGetOrderDetail(const char* order_id, VumoOrderDetail* detail);
VUMOCMS_API int CVumoGetOrderList(const char* order_id, VumoOrderList** list);
VUMOCMS_API int CVumoGetPayWebServers(VumoPayWebServers* servers);
VUMOCMS_API int CVumoUserCloudInfo_v2(int service_type, const char* device_id, int chan_no, VumoUserCloudInfo* info);
// Easily confused with CVumoUserDeviceRecordInfo_V2, which takes the same inputs but fills a
// VumoRecordStorageInfo.
VUMOCMS_API int CVumoUserDeviceRecordInfoV2_V2(const char* device_id, int chan_no, double cur_time,
                                               VumoRecordFileInfo* info);
VUMOCMS_API int CVumoUserOrderCloudList(int start_time, int end_time, int page, int page_size,
                                        VumoOrderCloudList** list);
// periods: VUMO_RECORD_PERIODS_SIZE bytes.
VUMOCMS_API int CVumoGetRecordPeriod(const char* device_id, int chan_no, double start_time, int days, char* periods);
VUMOCMS_API int CVumoUserDeviceCloudToken(VumoDeviceCloudToken* token);
VUMOCMS_API int CVumoUserDeviceRecordDateList(const char* device_id, int chan_no, const char* start_date,
                                              const char* end_date);
VUMOCMS_API int CVumoUserDeviceRecordInfo_V2(const char* device_id, int chan_no, double cur_time,
                                             VumoRecordStorageInfo* info);
VUMOCMS_API int CVumoUserDeviceRecordList(const char* device_id, int chan_no, double data_time, int page,
                                          int page_size, VumoRecordList** list);
// The four list types are separate structs, so a C++ compiler rejects a list passed to the wrong
// free function.
VUMOCMS_API int CVumoFreeDeviceGetCloudState2(VumoCloudStateList** list);
VUMOCMS_API int CVumoFreeGetOrderList(VumoOrderList** list);
VUMOCMS_API int CVumoFreeUserDeviceRecordList(VumoRecordList** list);
VUMOCMS_API int CVumoFreeUserOrderCloudList(VumoOrderCloudList** list);

#ifdef __cplusplus
}
#endif
