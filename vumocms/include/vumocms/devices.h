#pragma once
// Device commands of the cloud web API: the user-API family (/apiv3/user,
// session-key header) and the V5 family (/v5/device, terminal header), with
// the records and lists they fill, and three local helpers that send nothing.
//
// Results as every command export (vumocms.h): -1, 2, or the reply's "code".
// On a non-zero result records are untouched and no list is allocated. A list
// is released only by its command's CVumoFree... function (any non-null list,
// also one with count 0; the pointer is nulled). Texts of records always end
// inside their fields; a "bounded" field is left empty when its text does not
// fit. Lists never hold more entries than their block has room for.
#include <stdint.h>

#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VumoDeviceProductInfo {
  char device_id[64];
  char photo_path[256];
  char product_code[256];
  char product_mode[256];
  char core_code[64];
  char fac_name[256];
  char fac_phone[32];
  char fac_website[256];
  char fac_mallsite[256];
  char fac_logopath[256];
  char class_code[64];
  int32_t is_media;
} VumoDeviceProductInfo;

typedef struct VumoDeviceCheckItem {
  char device_id[64];
  int32_t is_added;
  char owner_name[128];
  char owner_like_name[48];
  int32_t online;
  int32_t is_exist;
  int32_t is_perfect;
} VumoDeviceCheckItem;

typedef struct VumoRomCheckItemV2 {
  char device_id[64];
  char rom_ver[64];
  char change_log[256];
  double create_time;
  int32_t rom_status;
  char rom_cur_ver[64];
  char down_url[256];
  char rom_md5[64];
} VumoRomCheckItemV2;

typedef struct VumoDevMsg {
  int32_t msg_id;
  char push_id[128];
  char device_id[64];
  char reporter_name[128];
  char reporter_like_name[128];
  int32_t state;
  int32_t msg_type;
  char msg_title[384];
  int32_t att_flag;
  char att_path[256];
  char att_type[128];
  int32_t record_flag;
  double start_time;
  int32_t time_len;
  int32_t save_site;
  char save_path[256];
  double create_time;
  double alarm_time;
  int32_t alarm_level;
  char alarm_raw_deviceid[128];
  int32_t chan_no;
  int32_t is_read;
} VumoDevMsg;

typedef struct VumoDeviceListItem {
  char device_id[64];
  char like_name[128];
  char sn[48];
  char location[48];
  char ipaddr[64];
  char owner_name[128];
  char owner_like_name[128];
  int32_t share_type;
  int32_t device_type;
  int32_t online;
  int32_t channel_num;
  int32_t get_type;
  int32_t is_like;
  char class_code[48];
  char sup_netset[48];
  char device_feature[256];
  char device_cmd[64];
  char hub_id[48];
} VumoDeviceListItem;

#define VUMO_SUP_NETSET_SIZE 48
typedef struct VumoDeviceDetail {
  char device_id[64];
  char like_name[128];
  char sn[48];
  char location[48];
  char ipaddr[48];
  char owner_name[128];
  char owner_like_name[48];
  int32_t channel_num;
  int32_t device_type;
  int32_t online;
  char class_code[128];
  char sup_netset[VUMO_SUP_NETSET_SIZE];
} VumoDeviceDetail;

typedef struct VumoDeviceService {
  char device_id[64];
  int32_t service_type;
  char service_arg[1024];
  int32_t service_value;
  double expire_time;
} VumoDeviceService;

typedef struct VumoPtzSupport {
  int32_t supported;
  int32_t ptz_kind;
} VumoPtzSupport;

#define VUMO_TERMINAL_ID_SIZE 64
typedef struct VumoDigestAndAppId {
  char digest[64];
  char terminal_id[VUMO_TERMINAL_ID_SIZE];
} VumoDigestAndAppId;

typedef struct VumoRomCheckItem {
  char device_id[64];
  int32_t rom_status;
  char rom_ver[48];
  char rom_cur_ver[48];
  int32_t create_time;
  char change_log[256];
  char down_url[256];
  char rom_md5[64];
  char wifi_device_id[64];
  int32_t wifi_rom_status;
  char wifi_rom_ver[48];
  char wifi_rom_cur_ver[48];
  int32_t wifi_create_time;
  char wifi_change_log[256];
} VumoRomCheckItem;

typedef struct VumoDeviceOnline {
  char device_id[64];
  int32_t online;
} VumoDeviceOnline;

typedef struct VumoSleepStatus {
  char device_id[64];
  int32_t online;
  int32_t offline_time;
} VumoSleepStatus;

typedef struct VumoProductConfig {
  char device_id[64];
  char product_config[1024];
} VumoProductConfig;

// Lists: `total`, `count` (entries stored), then `count` entries.
#define VUMO_DECLARE_LIST(Name, Entry) \
  typedef struct Name {                \
    int32_t total;                     \
    int32_t count;                     \
    Entry items[1];                    \
  } Name
VUMO_DECLARE_LIST(VumoDeviceCheckList, VumoDeviceCheckItem);
VUMO_DECLARE_LIST(VumoRomCheckListV2, VumoRomCheckItemV2);
VUMO_DECLARE_LIST(VumoDeviceProductInfoList, VumoDeviceProductInfo);
VUMO_DECLARE_LIST(VumoDevMsgList, VumoDevMsg);
VUMO_DECLARE_LIST(VumoDeviceList, VumoDeviceListItem);
VUMO_DECLARE_LIST(VumoRomCheckList, VumoRomCheckItem);
VUMO_DECLARE_LIST(VumoDeviceOnlineList, VumoDeviceOnline);
VUMO_DECLARE_LIST(VumoSleepStatusList, VumoSleepStatus);
VUMO_DECLARE_LIST(VumoProductConfigList, VumoProductConfig);

// Its first int is the entries stored; the second is not used.
typedef struct VumoDeviceServiceList {
  int32_t count;
  int32_t unused;
  VumoDeviceService items[1];
} VumoDeviceServiceList;

// The share users of one device, laid out without gaps.
typedef struct VumoDeviceShareList {
  int32_t count;
  char device_id[64];
  char users[83][48];
} VumoDeviceShareList;

// --- user API (/apiv3/user) ---
VUMOCMS_API int CVumoDeviceCheckIsAdded(const char** device_ids, unsigned device_count, VumoDeviceCheckList** list);
VUMOCMS_API int CVumoDeviceProductInfo(const char* device_id, VumoDeviceProductInfo* info);
VUMOCMS_API int CVumoDeviceRomCheckV2(const char** device_ids, int device_count, VumoRomCheckListV2** list);
VUMOCMS_API int CVumoDevicesProductInfoList(const char** device_ids, unsigned device_count,
                                            VumoDeviceProductInfoList** list);
// total_num 0 is refused with -1 before sending.
VUMOCMS_API int CVumoGetDevMsgListV3(const char* device_id, int msg_type, int page, int page_size, double start_time,
                                     double end_time, unsigned total_num, VumoDevMsgList** list);
VUMOCMS_API int CVumoHandleUserDeviceShare(const char* device_id, const char* msg_id, int action);
VUMOCMS_API int CVumoPushSetRead(int msg_id);
VUMOCMS_API int CVumoUserDevList(int get_type, int page, int page_size, VumoDeviceList** list);
VUMOCMS_API int CVumoUserDevServicesApply(const char* device_id, int service_type, int service_value);
VUMOCMS_API int CVumoUserDevServicesGet(const char* device_id, VumoDeviceServiceList** list);
VUMOCMS_API int CVumoUserDevShareDel(const char* device_id);
VUMOCMS_API int CVumoUserDeviceAdd(const char* device_id, const char* like_name);
VUMOCMS_API int CVumoUserDeviceDel(const char* device_id);
VUMOCMS_API int CVumoUserDeviceDetailInfo(const char* device_id, VumoDeviceDetail* detail);
VUMOCMS_API int CVumoUserDeviceEdit(const char* device_id, const char* like_name);
VUMOCMS_API int CVumoUserDeviceShare(const char* device_id, const char* user_name, int action, int need_confirm);
VUMOCMS_API int CVumoUserDeviceShareList(const char* device_id, VumoDeviceShareList** list);
VUMOCMS_API int CVumoUserSetLike(const char* device_id, int active);

VUMOCMS_API int CVumoFreeDeviceCheckIsAdded(VumoDeviceCheckList** list);
VUMOCMS_API int CVumoFreeDeviceRomCheckV2(VumoRomCheckListV2** list);
VUMOCMS_API int CVumoFreeDevicesProductInfoList(VumoDeviceProductInfoList** list);
VUMOCMS_API int CVumoFreeGetDevMsgListV3(VumoDevMsgList** list);
VUMOCMS_API int CVumoFreeUserDevList(VumoDeviceList** list);
VUMOCMS_API int CVumoFreeDevServicesGet(VumoDeviceServiceList** list);
VUMOCMS_API int CVumoFreeUserDeviceShareList(VumoDeviceShareList** list);

// Local: the MD5 of text and the terminal id. Always 0.
VUMOCMS_API int CVumoDealMd5PswdAndGetAppID(const char* text, VumoDigestAndAppId* out);
// Local: PTZ support from the type code ("4105".."4108"). Always 0.
VUMOCMS_API int CVumoGetDeviceSupportPtzType(const char* type_code, VumoPtzSupport* out);
// Local: 60000, 4140, 4142, 4144, or 99999 (also for 60001/60002 with none
// of 4140..4145 in the product code).
VUMOCMS_API int CVumoGetDeviceType(const char* type_code, const char* product_code);

// --- V5 (/v5/device) ---
// Commands whose list is sized by device_count or page_size refuse 0 with -1.
VUMOCMS_API int CVumoDeviceCheckIsAddedV5(const char** device_ids, unsigned device_count, VumoDeviceCheckList** list);
VUMOCMS_API int CVumoDeviceProductInfoV5(const char* device_id, VumoDeviceProductInfo* info);
VUMOCMS_API int CVumoDeviceRomCheckV5(const char** device_ids, unsigned device_count, VumoRomCheckList** list);
VUMOCMS_API int CVumoDevicesProductInfoListV5(const char** device_ids, unsigned device_count,
                                              VumoDeviceProductInfoList** list);
VUMOCMS_API int CVumoGetDeviceBatteryStatusV5(const char** device_ids, int device_count);
VUMOCMS_API int CVumoGetDeviceFeatureV5(const char** device_ids, int device_count);
VUMOCMS_API int CVumoGetDeviceOnlineInfoV5(const char** device_ids, unsigned device_count,
                                           VumoDeviceOnlineList** list);
VUMOCMS_API int CVumoGetDeviceWifiPassV5(const char** device_ids, int device_count);
VUMOCMS_API int CVumoGetProductConfigV5(const char** device_ids, unsigned device_count, VumoProductConfigList** list);
VUMOCMS_API int CVumoGetSleepStatusV5(const char** device_ids, unsigned device_count, VumoSleepStatusList** list);
VUMOCMS_API int CVumoMyAllDeviceListV5(int size, int offset, int page, int page_size, VumoDeviceList** list);
VUMOCMS_API int CVumoSetSleepStatusV5(const char* device_id, int online);
VUMOCMS_API int CVumoSetSuspendV5(const char* device_id, int level);
VUMOCMS_API int CVumoUserDeviceAddV5(const char* device_id, const char* like_name, const char* location,
                                     const char* core_code, int subscription);
VUMOCMS_API int CVumoUserDeviceDelV5(const char* device_id, const char* core_code);
VUMOCMS_API int CVumoUserDeviceDetailInfoV5(const char* device_id, VumoDeviceDetail* detail);
VUMOCMS_API int CVumoUserDeviceEditV5(const char* device_id, const char* like_name);

VUMOCMS_API int CVumoFreeDeviceCheckIsAddedV5(VumoDeviceCheckList** list);
VUMOCMS_API int CVumoFreeDevicesProductInfoListV5(VumoDeviceProductInfoList** list);
VUMOCMS_API int CVumoFreeDeviceRomCheckV5(VumoRomCheckList** list);
VUMOCMS_API int CVumoFreeDeviceOnlineInfoV5(VumoDeviceOnlineList** list);
VUMOCMS_API int CVumoFreeGetSleepStatusV5(VumoSleepStatusList** list);
VUMOCMS_API int CVumoFreeGetProductConfigV5(VumoProductConfigList** list);
VUMOCMS_API int CVumoFreeMyAllDeviceListV5(VumoDeviceList** list);

#ifdef __cplusplus
}
#endif
