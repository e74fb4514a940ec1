/*
 * Declares a C interface of functions that take NUL-terminated texts and return an int status,
 * together with the fixed-size structs that carry what comes back. Single results, such as
 * VumoConnectResult, go into a struct the caller supplies, while lists come back through a pointer
 * to a pointer. Each list getter has a release function with Free in its name, and the two must be
 * paired by that name. Array sizes and field order are part of the binary interface, so changing
 * them breaks callers that are already compiled.
 */
#pragma once
// Sharing and device-message commands of V5 (/v5/device, /v5/msg), account
// binding and external accounts (/v5/oauth), push and safeguard plans
// (/v5/push). Results and list rules as in devices.h.
#include <stdbool.h>
#include <stdint.h>

#include "vumocms/devices.h"
#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// One row ties a user and a device to a permission text; CVumoSetSharedPermissionV5 takes the same
// three values as separate arguments.
typedef struct VumoSharedPermission {
  char shared_user_id[64];
  char device_id[64];
  // The size includes the NUL, so 1023 characters of permission text fit.
  char permission[1024];
} VumoSharedPermission;

// shared_devices texts belong to the list and go with its release function;
// at most 10 are kept and shared_device_count says how many.
typedef struct VumoDeviceSharer {
  char user_name[64];
  char like_name[64];
  char photo_path[128];
  char user_id[128];
  // These are pointers, not inline texts, so copying the struct copies only the addresses. A copy
  // kept past CVumoFreeListDeviceSharerV5 points at released memory; duplicate the texts first if
  // they must outlive the list.
  char* shared_devices[10];
  // Bounds any walk over shared_devices: with 3 here, only indices 0 to 2 may be read.
  int32_t shared_device_count;
} VumoDeviceSharer;

// The layout comes from a macro in devices.h, so a change there alters these two lists and
// VumoPushDurationList together.
VUMO_DECLARE_LIST(VumoSharedPermissionList, VumoSharedPermission);
VUMO_DECLARE_LIST(VumoDeviceSharerList, VumoDeviceSharer);

VUMOCMS_API int CVumoUserDeviceShareV5(const char* device_id, const char* phone_code, const char* user_name,
                                       const char* permission, int action);
VUMOCMS_API int CVumoUserDeviceShareDelV5(const char* device_id);
VUMOCMS_API int CVumoDelDeviceSharerV5(const char* user_name);
// The array carries no length of its own, so device_count must not exceed the number of pointers
// in device_ids.
VUMOCMS_API int CVumoListDeviceSharerV5(const char** device_ids, int device_count, VumoDeviceSharerList** list);
VUMOCMS_API int CVumoGetSharedPermissionV5(int type, const char** device_ids, int device_count,
                                           VumoSharedPermissionList** list);
VUMOCMS_API int CVumoSetSharedPermissionV5(const char* shared_user, const char* shared_device, const char* permission);
// With no output parameter, the int result is all that this call hands back directly.
VUMOCMS_API int CVumoGetUnHandledSharesV5(void);
VUMOCMS_API int CVumoHandleUserDeviceShareV5(const char* device_id, const char* msg_id, int action);
// device_count 0 and total_num 0 are refused with -1 before sending.
VUMOCMS_API int CVumoGetDevMsgAbstractV5(const char** device_ids, int device_count, int msg_type,
                                         VumoDevMsgList** list);
// total_num is unsigned: a negative int converts to a huge value (-1 becomes 4294967295 at 32
// bits), which is not the 0 that gets refused. Check the sign before calling.
VUMOCMS_API int CVumoGetDevMsgListV5(const char* device_id, int msg_type, double start_time, double end_time,
                                     unsigned total_num, VumoDevMsgList** list);
// Takes the address of the caller's list pointer, the same form the getter filled, not the list
// pointer itself.
VUMOCMS_API int CVumoFreeGetSharedPermissionV5(VumoSharedPermissionList** list);
VUMOCMS_API int CVumoFreeListDeviceSharerV5(VumoDeviceSharerList** list);
// Both message getters yield a VumoDevMsgList, so the compiler accepts either release function;
// pair them by name.
VUMOCMS_API int CVumoFreeGetDevMsgAbstractV5(VumoDevMsgList** list);
VUMOCMS_API int CVumoFreeGetDevMsgListV5(VumoDevMsgList** list);

// --- account binding and external accounts ---
typedef struct VumoConnectResult {
  int32_t is_terminal;
  char access_token[64];
  char user_id[48];
  char phone_code[12];
  char user_name[48];
  int32_t is_perfect;
} VumoConnectResult;

// Holds the fields of VumoConnectResult plus user_type, but in another order: access_token starts
// at byte 68 here (4 + 4 + 12 + 48) and at byte 4 there. Copy field by field; never cast one to
// the other.
typedef struct VumoAccessTokenResult {
  int32_t is_terminal;
  int32_t user_type;
  char phone_code[12];
  char user_name[48];
  char access_token[64];
  char user_id[48];
  int32_t is_perfect;
} VumoAccessTokenResult;

// Counts the NUL, so a redirect URI of up to 255 characters fits whole.
#define VUMO_REDIRECT_URI_SIZE 256
typedef struct VumoDeveloperAccount {
  char app_id[48];
  char app_scope[64];
  char redirect_uri[VUMO_REDIRECT_URI_SIZE];
} VumoDeveloperAccount;

#define VUMO_OPEN_ID_SIZE 128
typedef struct VumoThirdAccountMsg {
  int32_t is_perfect;
  int32_t is_bind;
  char open_id[VUMO_OPEN_ID_SIZE];
} VumoThirdAccountMsg;

VUMOCMS_API int CVumoBindEmailOrPhone(int user_type, const char* phone_code, const char* user_name);
// Neighbouring parameters share the type const char*, so swapped arguments compile silently.
// app_type comes second here but fourth in CVumoGetDeveloperAccount.
VUMOCMS_API int CVumoBindThirdAccount(int account_type, int app_type, const char* core_code, const char* client_id,
                                      int third_mode, const char* third_token_or_code, int third_expires_in,
                                      const char* third_refresh_token, const char* third_nick_name,
                                      const char* third_figure_url);
VUMOCMS_API int CVumoConnectEmailOrPhone(const char* user_pass, const char* check_code, const char* client_id,
                                         int app_core, const char* app_did, int client_type, const char* app_lang,
                                         const char* location, const char* push_id, const char* terminal_device_id,
                                         const char* terminal_device_name, const char* terminal_device_type,
                                         VumoConnectResult* result);
VUMOCMS_API int CVumoEmailOrPhoneCheck(const char* user_pass, const char* check_code, const char* terminal_device_id,
                                       const char* terminal_device_name, const char* terminal_device_type);
VUMOCMS_API int CVumoEmailOrPhoneVerify(const char* check_code);
VUMOCMS_API int CVumoGetDeveloperAccount(int account_type, const char* core_code, const char* client_id, int app_type,
                                         VumoDeveloperAccount* account);
// Here client_id comes second and core_code seventh, whereas the bind, developer-account and token
// functions pass core_code directly before client_id. The open_id argument is input only; the one
// in msg is a separate buffer.
VUMOCMS_API int CVumoGetThirdAccountMsg(int account_type, const char* client_id, const char* open_id,
                                        const char* third_token_or_code, int third_expires_in,
                                        const char* third_refresh_token, const char* core_code, int client_type,
                                        VumoThirdAccountMsg* msg);
VUMOCMS_API int CVumoProduceAccessToken(int account_type, const char* core_code, const char* client_id,
                                        int third_mode, const char* third_token_or_code, int third_expires_in,
                                        const char* third_refresh_token, const char* third_nick_name,
                                        const char* third_figure_url, int app_core, const char* app_did,
                                        int client_type, const char* app_lang, const char* location,
                                        const char* push_id, int terminal_check, const char* terminal_device_id,
                                        const char* terminal_device_name, const char* terminal_device_type,
                                        VumoAccessTokenResult* result);
VUMOCMS_API int CVumoUnbindThirdAccount(int account_type);
// Sends nothing; always 0.
VUMOCMS_API int CVumoUserHasThirdAccount(void);

// --- push and safeguard plans ---
typedef struct VumoPushDuration {
  char device_id[64];
  int32_t push_duration;
} VumoPushDuration;
VUMO_DECLARE_LIST(VumoPushDurationList, VumoPushDuration);

// The weekdays are one text here but an array of numbers in VumoSafeGuardPlan, so a listed plan
// has to be converted, not copied byte for byte, before it goes to CVumoSetSafeGuardPlan.
typedef struct VumoSafeGuardPlanItem {
  int32_t plan_id;
  bool item_switch;
  int32_t weekday_count;
  char weekday[48];
  char start_time[48];
  char end_time[48];
  char time_zone[64];
} VumoSafeGuardPlanItem;

typedef struct VumoSafeGuardPlanList {
  int32_t total;  // body."plan_count"
  int32_t count;  // entries stored
  bool all_switch;
  int32_t plan_count;
  // First of the entries laid out one after another, so sizeof the list covers just one. Three
  // entries need room for two more items; walk them by count, since total comes from the reply and
  // can differ.
  VumoSafeGuardPlanItem items[1];
} VumoSafeGuardPlanList;

// Equals the size of time_zone in VumoSafeGuardPlanItem, so a zone text taken from a listed plan
// fits without being cut.
#define VUMO_TIME_ZONE_SIZE 64
typedef struct VumoSafeGuardPlan {
  // Holds plan_id at byte 64; removing it would shift each later field for callers already
  // compiled.
  char leading[64];  // not read
  int32_t plan_id;
  bool item_switch;
  // The array below has room for 7 entries, so keep this between 0 and 7.
  int32_t weekday_count;
  int32_t weekday[7];
  char start_time[48];
  char end_time[48];
  char time_zone[VUMO_TIME_ZONE_SIZE];
} VumoSafeGuardPlan;

VUMOCMS_API int CVumoGetMsgPushSwitch(const char* device_id, int* is_push_msg);
VUMOCMS_API int CVumoSetMsgPushSwitch(const char* device_id, int is_push_msg);
// n 0 is refused with -1 before sending.
VUMOCMS_API int CVumoGetPushDurationList(const char** device_ids, unsigned n, VumoPushDurationList** list);
VUMOCMS_API int CVumoSetPushDuration(const char* device_id, int push_duration);
VUMOCMS_API int CVumoGetSafeGuardPlan(const char* device_id, VumoSafeGuardPlanList** list);
// The plan's id travels inside the struct, while the switch and delete functions take plan_id as
// an argument of its own.
VUMOCMS_API int CVumoSetSafeGuardPlan(const char* device_id, const VumoSafeGuardPlan* plan);
VUMOCMS_API int CVumoSetSafeGuardPlanSwitch(const char* device_id, int plan_id, bool on);
VUMOCMS_API int CVumoDelSafeGuardPlan(const char* device_id, int plan_id);
VUMOCMS_API int CVumoFreeGetPushDurationList(VumoPushDurationList** list);
VUMOCMS_API int CVumoFreeGetSafeGuardPlan(VumoSafeGuardPlanList** list);

#ifdef __cplusplus
}
#endif
