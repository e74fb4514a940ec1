/*
 * Declares the C interface for accounts, terminals and log-in, with the plain records its calls
 * read and fill. Answers come back through pointers the caller passes, since the return value
 * holds the result code. Single records are the caller's own memory, while the terminal list is a
 * block handed out through a double pointer. The record layouts are part of the binary interface,
 * so after a field changes, the library and its callers must be rebuilt together.
 */
#pragma once
// Account, terminal and log-in commands of the V5 API (/v5/user, terminal
// header). The log-ins store the credentials (before sending) and, on
// success, the access token that every later /v5 request carries.
#include <stdint.h>

#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// CVumoLogInV5 and CVumoLogInV5_2 return this when the reply's code is 0 but
// its "is_terminal" is not 1 (nothing written, token "0.notoken").
#define VUMOCMS_LOGIN_NOT_TERMINAL 1234

// Filled by both log-in forms. Each text size includes the NUL, so access_token has room for 127
// characters.
typedef struct VumoLoginResult {
  char access_token[128];
  int32_t is_perfect;
  int32_t is_terminal;
  char user_id[48];
} VumoLoginResult;

// Sizes the last text of VumoLoginParams and of VumoDeviceRecordCheckParams; a new value changes
// the size of both records.
#define VUMO_PARAMS_LAST_TEXT_SIZE 64
// The fields follow the parameter order of CVumoLogInV5. A text may fill its field without a NUL:
// client_id can use all 48 bytes.
typedef struct VumoLoginParams {
  char client_id[48];
  char user_name[48];
  char user_pass[48];
  int32_t user_type;
  char phone_code[24];
  char location[48];
  char app_lang[24];
  char push_id[48];
  int32_t terminal_check;
  char terminal_device_id[64];
  char terminal_device_name[64];
  char terminal_device_type[VUMO_PARAMS_LAST_TEXT_SIZE];
} VumoLoginParams;

typedef struct VumoUserInfoV5 {
  char like_name[128];
  char photo_url[256];
  char sign_text[128];
  char user_name[64];
  int32_t user_type;
} VumoUserInfoV5;

// Three 64-byte texts put login_time at offset 192, already aligned for a double, so an entry
// takes 200 bytes without padding.
typedef struct VumoTerminalDevice {
  char terminal_device_id[64];
  char terminal_device_name[64];
  char terminal_device_type[64];
  double login_time;
} VumoTerminalDevice;

// items[1] only marks where the entries start; valid indexes run from 0 to count - 1. Three
// entries take 8 + 3 * 200 = 608 bytes but sizeof gives 208, so copying the struct by value keeps
// only the first.
typedef struct VumoTerminalDeviceList {
  int32_t total;
  int32_t count;
  VumoTerminalDevice items[1];
} VumoTerminalDeviceList;

// The fields match the parameters of CVumoCommonDeviceRecordCheck one for one, in the same order.
typedef struct VumoDeviceRecordCheckParams {
  int32_t app_core;
  char app_did[48];
  char client_id[48];
  int32_t client_type;
  char app_lang[24];
  char location[48];
  char push_id[48];
  char user_name[48];
  char terminal_device_id[64];
  char terminal_device_name[64];
  char terminal_device_type[64];
  char check_code[VUMO_PARAMS_LAST_TEXT_SIZE];
} VumoDeviceRecordCheckParams;

// phone_code is accepted and not sent.
VUMOCMS_API int CVumoLogInV5(const char* client_id, const char* user_name, const char* user_pass, int user_type,
                             const char* phone_code, const char* location, const char* app_lang, const char* push_id,
                             int terminal_check, const char* terminal_device_id, const char* terminal_device_name,
                             const char* terminal_device_type, VumoLoginResult* result);
// Texts of the record are read up to their NUL or the end of their field.
VUMOCMS_API int CVumoLogInV5_2(const VumoLoginParams* params, VumoLoginResult* result);
VUMOCMS_API int CVumoLogOutV5(void);
VUMOCMS_API int CVumoUserRegV5(const char* phone_code, const char* region_code, const char* client_id,
                               const char* user_name, int user_type, const char* core_code);
// Carries the verification code and the password, for which CVumoUserRegV5 has no parameter.
VUMOCMS_API int CVumoUserRegCheckV5(const char* phone_code, const char* user_name, const char* verification_code,
                                    const char* user_pass, const char* location);
VUMOCMS_API int CVumoVerifyUserNameV5(const char* phone_code, const char* user_name, const char* verification_code,
                                      int verify_type);
VUMOCMS_API int CVumoUserForgetPwdV5(const char* phone_code, const char* user_name);
// Takes the phone code and user name of CVumoUserForgetPwdV5 again, plus the check code and the
// new password.
VUMOCMS_API int CVumoUserForgetPwdCheckV5(const char* phone_code, const char* user_name, const char* check_code,
                                          const char* new_pass);
VUMOCMS_API int CVumoUserEditV5(const char* old_pass, const char* new_pass);
VUMOCMS_API int CVumoUserInfoV5(const char* user_name, const char* phone_code, VumoUserInfoV5* info);
VUMOCMS_API int CVumoUserSetLikeNameV5(const char* like_name);
VUMOCMS_API int CVumoUserSetPhotoV5(const char* photo_str);
VUMOCMS_API int CVumoUserSetSignV5(const char* sign_text);
// The setting arrives through the pointer; the return value is the result code, so do not read one
// as the other.
VUMOCMS_API int CVumoGetUserSetting(int* is_open_safe);
VUMOCMS_API int CVumoSetUserSetting(int is_open_safe);
// Pass the address of a list pointer; the block it receives is released with
// CVumoFreeGetAllTerminalDevice, not with free.
VUMOCMS_API int CVumoGetAllTerminalDevice(VumoTerminalDeviceList** list);
VUMOCMS_API int CVumoFreeGetAllTerminalDevice(VumoTerminalDeviceList** list);
VUMOCMS_API int CVumoTerminalDeviceDelete(const char* terminal_device_id);
VUMOCMS_API int CVumoTerminalDeviceEdit(const char* terminal_device_id, const char* terminal_new_name);
VUMOCMS_API int CVumoCommonDeviceRecord(int user_type, const char* phone_code, const char* user_name);
VUMOCMS_API int CVumoCommonDeviceRecordCheck(int app_core, const char* app_did, const char* client_id, int client_type,
                                             const char* app_lang, const char* location, const char* push_id,
                                             const char* user_name, const char* terminal_device_id,
                                             const char* terminal_device_name, const char* terminal_device_type,
                                             const char* check_code);
VUMOCMS_API int CVumoCommonDeviceRecordCheck_2(const VumoDeviceRecordCheckParams* params);

#ifdef __cplusplus
}
#endif
