/*
 * Declares two generations of account commands side by side: the user API and V5. Single answers
 * fill a struct the caller owns, while lists come back through a pointer to a pointer and go to
 * the release function of the matching name. The generations use different types for country lists
 * but share VumoSysMsgList, whose two counters change meaning with the getter. Code that handles
 * system messages must therefore know which getter filled the list.
 */
#pragma once
// User and system commands of the user API (/apiv3/user, session-key header)
// and client, agreement and system-message commands of V5 (/v5/user,
// /v5/client, /v5/msg). Results and list rules as in devices.h.
#include <stdint.h>

#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each size includes the NUL, so like_name and user_name hold up to 47 characters and photo_url up
// to 255.
typedef struct VumoUserInfo {
  char like_name[48];
  char user_name[48];
  char sign_text[128];
  char photo_url[256];
} VumoUserInfo;

#define VUMO_PHONE_CODE_LAN_SIZE 64
typedef struct VumoCurrentCountry {
  char ipaddr[64];
  char country_code[64];
  char phone_code[64];
  char phone_code_lan[VUMO_PHONE_CODE_LAN_SIZE];
} VumoCurrentCountry;

// Has the three phone and country texts of VumoCurrentCountry but no ipaddr, and is_default sits
// between them, so the layouts are not interchangeable.
typedef struct VumoCountryCode {
  char country_code[64];
  int32_t is_default;
  char phone_code[64];
  char phone_code_lan[64];
} VumoCountryCode;

typedef struct VumoCountryCodeList {
  int32_t total;
  int32_t count;
  // Start of a run of entries, not a single one: the list's sizeof includes one item, so copying a
  // list by sizeof loses the rest.
  VumoCountryCode items[1];
} VumoCountryCodeList;

// One flat record serves the different message types, with device, plan and payment fields side by
// side. Look at msg_type before relying on a field that belongs to one kind of message.
typedef struct VumoSysMsg {
  char msg_id[128];
  int32_t msg_type;
  // Where double aligns to 8 bytes, four bytes of padding precede this field: 128 + 4 gives 132,
  // and it starts at 136. Bindings from other languages must allow for that.
  double create_time;
  int32_t is_read;
  int32_t status;
  char sender_id[128];
  char sender_name[128];
  int32_t action;
  char device_id[64];
  char device_name[128];
  char receiver_name[128];
  char plan_name[128];
  char plan_device_name[128];
  int32_t trial_duration;
  char trial_duration_unit[64];
  char pay_day[64];
  char card_number[128];
  char money[64];
  char pay_method[64];
} VumoSysMsg;

// V2: total = the reply's "count", count = entries. V5: total = entries
// stored, count = messages of types 1 to 9 met.
typedef struct VumoSysMsgList {
  int32_t total;
  int32_t count;
  // The loop bound depends on the getter: count after CVumoGetSysMsgListV2, total after
  // CVumoGetSysMsgListV5. Using the other counter can run past the stored entries or stop short of
  // them.
  VumoSysMsg items[1];
} VumoSysMsgList;

// Filled by both CVumoGetUserAgreementV5 and CVumoUserAgreementCheckV5, so a field added for one
// of them appears in the other's result too.
typedef struct VumoUserAgreement {
  int32_t accept_agreement;
  char agreement_ver[64];
  char agreement_url[256];
  char agreement_term_url[256];
  char agreement_privacy_url[256];
  char agreement_url_scroll[256];
} VumoUserAgreement;

// Version codes and sizes are texts, so convert them before comparing: as text, "1000" sorts
// before "999".
typedef struct VumoAppUpdateInfo {
  int32_t has_new;
  char new_version_name[64];
  char new_version_code[64];
  int32_t is_force_update;
  int32_t update_method;
  double release_time;
  char old_md5[256];
  char full_url[512];
  char full_md5[256];
  char full_size[128];
  char diff_url[512];
  char diff_md5[256];
  char diff_size[128];
  char change_log[1024];
} VumoAppUpdateInfo;

// The V5 counterpart of VumoCountryCode, with a region name and flag address added and is_default
// moved to the end; the two list types cannot stand in for each other.
typedef struct VumoRegionCode {
  char region_code[64];
  char phone_code[64];
  char region_name[64];
  char flag_url[128];
  int32_t is_default;
} VumoRegionCode;

typedef struct VumoRegionCodeList {
  int32_t total;
  int32_t count;
  VumoRegionCode items[1];
} VumoRegionCodeList;

typedef struct VumoCurrentRegion {
  char country_code[64];
  char flag_url[128];
  char ipaddr[64];
  char location[64];
  char phone_code[64];
  char phone_code_lan[64];
} VumoCurrentRegion;

// --- user API ---
// Stores the credentials before sending; user_id (64 bytes) on success.
// phone_code is accepted and not sent.
VUMOCMS_API int CVumoLogIn(const char* user_name, const char* user_pass, const char* phone_code, const char* location,
                           const char* app_lang, const char* push_id, char* user_id);
VUMOCMS_API int CVumoLogOut(void);
VUMOCMS_API int CVumoUserRegV2(const char* phone_code, const char* user_name, int user_type, const char* core_code);
// The verification code comes before the password, as in CVumoUserForgetPwdCheckV2, while
// CVumoLogIn takes the password second. All these are const char*, so the compiler does not notice
// a swap.
VUMOCMS_API int CVumoUserRegCheckV2(const char* phone_code, const char* user_name, const char* verification_code,
                                   const char* user_pass);
VUMOCMS_API int CVumoVerifyUserNameV2(const char* phone_code, const char* user_name, const char* verification_code,
                                     int verify_type);
VUMOCMS_API int CVumoUserForgetPwdV2(const char* phone_code, const char* user_name);
VUMOCMS_API int CVumoUserForgetPwdCheckV2(const char* phone_code, const char* user_name, const char* check_code,
                                         const char* new_pass);
// The first parameter keeps new_pass in second place; dropping it would break callers already
// compiled.
VUMOCMS_API int CVumoUserEdit(int unused, const char* new_pass);
VUMOCMS_API int CVumoUserInfo(const char* user_name, VumoUserInfo* info);
VUMOCMS_API int CVumoUserSetLikeName(const char* like_name);
VUMOCMS_API int CVumoUserSetSign(const char* sign_text);
VUMOCMS_API int CVumoUserSetPhoto(const char* photo_str);
VUMOCMS_API int CVumoGetCountryCodes(const char* unused, VumoCountryCodeList** list);
VUMOCMS_API int CVumoGetCurrentCountryCode(const char* location, const char* ipaddr, VumoCurrentCountry* country);
// total_num 0 is refused with -1 before sending.
VUMOCMS_API int CVumoGetSysMsgListV2(double end_time, unsigned total_num, VumoSysMsgList** list);
VUMOCMS_API int CVumoSetSysMsgReadV2(const char* msg_id);
VUMOCMS_API int CVumoDeleteSystemMsg(const char* msg_id, int clear_all);
VUMOCMS_API int CVumoFreeGetCountryCodes(VumoCountryCodeList** list);
// CVumoGetSysMsgListV5 yields the same list type, so the compiler cannot catch a list passed to
// the other generation's release function.
VUMOCMS_API int CVumoFreeGetSysMsgListV2(VumoSysMsgList** list);

// --- V5 client, agreement and system messages ---
VUMOCMS_API int CVumoGetUserAgreementV5(const char* app_lang, VumoUserAgreement* agreement);
VUMOCMS_API int CVumoUserAgreementCheckV5(const char* app_lang, VumoUserAgreement* agreement);
// agreement_ver is a text like the field of that name in VumoUserAgreement, so a version read
// there can be passed on without conversion.
VUMOCMS_API int CVumoAcceptUserAgreementV5(int accept_agreement, const char* agreement_ver,
                                           const char* agreement_lang);
VUMOCMS_API int CVumoAccountComplaintV5(const char* phone_code, const char* user_name, int user_type,
                                        const char* contacts_code, const char* contacts, const char* region_code,
                                        const char* reason);
// version_code is a text but channel_code an int, although both are codes; client_id and
// client_type differ in the same way.
VUMOCMS_API int CVumoAppUpdateCheckV5(const char* version_name, const char* version_code, const char* client_id,
                                      int client_type, const char* app_lang, const char* package_name,
                                      int channel_code, VumoAppUpdateInfo* info);
// Yields a VumoRegionCodeList, not the VumoCountryCodeList of CVumoGetCountryCodes, and app_lang
// comes before ipaddr.
VUMOCMS_API int CVumoGetCountryCodesV5(const char* app_lang, const char* ipaddr, VumoRegionCodeList** list);
VUMOCMS_API int CVumoGetCurrentRegionCodeV5(const char* location, const char* ipaddr, VumoCurrentRegion* region);
// total_num 0 is refused with -1 before sending.
VUMOCMS_API int CVumoGetSysMsgListV5(double end_time, unsigned total_num, VumoSysMsgList** list);
VUMOCMS_API int CVumoSetSysMsgReadV5(const char* msg_id);
VUMOCMS_API int CVumoDeleteSystemMsgV5(const char* msg_id, int clear_all);
VUMOCMS_API int CVumoFreeGetCountryCodesV5(VumoRegionCodeList** list);
// Pass the address of the pointer that CVumoGetSysMsgListV5 filled, and read no entry of the list
// afterwards.
VUMOCMS_API int CVumoFreeGetSysMsgListV5(VumoSysMsgList** list);

#ifdef __cplusplus
}
#endif
