// Account, terminal and log-in commands of the V5 API (/v5/user, terminal
// header).
#include <cstring>
#include <string>

#include "cmsresult.h"
#include "cmsstate.h"
#include "commandkit.h"
#include "replyfields.h"
#include "vumocms/account.h"

namespace vumocms {
namespace {

// Stands in for a real token while a log-in is under way; LogIn replaces it only once the reply is
// accepted.
constexpr char kNoToken[] = "0.notoken";

// The id is not unique: UserForgetPwd, UserEdit and UserSetPhoto all use 4, so cmd is what tells
// the commands apart.
CommandSpec User(const char* name, const char* cmd, int id, size_t capacity = kDefaultReplyCapacity) {
  return V5Api(name, cmd, id, PathFamily::kV5User, capacity);
}

using LR = VumoLoginResult;
// LogIn depends on the access_token row: it reads the new token back from the filled record.
constexpr Field kLoginFields[] = {VUMO_FIELD(LR, access_token, kBounded), VUMO_FIELD(LR, is_perfect, kInt),
                                  VUMO_FIELD(LR, is_terminal, kInt), VUMO_FIELD(LR, user_id, kBounded)};

using UI = VumoUserInfoV5;
constexpr Field kUserInfoFields[] = {VUMO_FIELD(UI, like_name, kBounded), VUMO_FIELD(UI, photo_url, kBounded),
                                     VUMO_FIELD(UI, sign_text, kBounded), VUMO_FIELD(UI, user_name, kBounded),
                                     VUMO_FIELD(UI, user_type, kInt)};

using TD = VumoTerminalDevice;
// Describes one entry of the terminal list. CVumoGetAllTerminalDevice pairs this table with
// sizeof(VumoTerminalDevice), so both must stay on the same type.
constexpr Field kTerminalFields[] = {VUMO_FIELD(TD, terminal_device_id, kUnbounded),
                                     VUMO_FIELD(TD, terminal_device_name, kUnbounded),
                                     VUMO_FIELD(TD, terminal_device_type, kUnbounded),
                                     VUMO_FIELD(TD, login_time, kDouble)};

// Gathers the inputs of both log-in entry points so that one LogIn serves them. It only borrows
// its pointers, so the texts must outlive the call. Both callers initialise it by position:
// reordering members of the same type would swap values without a compiler error.
struct LoginArgs {
  const char* client_id;
  const char* user_name;
  const char* user_pass;
  int user_type;
  const char* location;
  const char* app_lang;
  const char* push_id;
  int terminal_check;
  const char* terminal_device_id;
  const char* terminal_device_name;
  const char* terminal_device_type;
};

// Runs the log-in as one locked sequence: set the new credentials, drop the old token, send, then
// on acceptance fill the caller's record and store name, password and token. After a failed or
// refused log-in the earlier credentials and token are not put back.
int LogIn(const char* tag, const LoginArgs& a, VumoLoginResult* result) {
  // Tested before any shared state changes, so a null result leaves an earlier log-in as it was.
  if (result == nullptr) return kNotSent;
  // Held until the return, so other code that takes ApiMutex cannot change the credentials or
  // token between setting them and sending this request.
  ApiLock lock(ApiMutex());
  // The log-in's own request is signed with the new credentials, whatever
  // its outcome; its URL carries no token of an earlier log-in.
  SetCredentials(a.user_name, a.user_pass);
  SetAccessToken(kNoToken);
  // Copied before sending, with null turned into an empty string; the reply handler stores these
  // copies and needs the caller's pointers no more.
  const std::string userName = a.user_name ? a.user_name : "";
  const std::string userPass = a.user_pass ? a.user_pass : "";
  // The && chain adds the members in the written order and stops at the first failure, which makes
  // the builder return false. app_core, app_did and client_type are fixed for both log-in entry
  // points, whereas RecordCheck takes those three from its caller.
  return RunCommand(User(tag, "UserLogin", 8, 5120), ObjectBody([&](cJSON* b) {
                      return AddInt(b, "app_core", 1) && AddText(b, "app_did", "uuid") &&
                             AddText(b, "client_id", a.client_id) && AddInt(b, "client_type", 4) &&
                             AddText(b, "app_lang", a.app_lang) && AddText(b, "location", a.location) &&
                             AddText(b, "push_id", a.push_id) && AddText(b, "user_name", a.user_name) &&
                             AddInt(b, "user_type", a.user_type) && AddText(b, "user_pass", a.user_pass) &&
                             AddInt(b, "terminal_check", a.terminal_check) &&
                             AddText(b, "terminal_device_id", a.terminal_device_id) &&
                             AddText(b, "terminal_device_name", a.terminal_device_name) &&
                             AddText(b, "terminal_device_type", a.terminal_device_type);
                    }),
                    [&](const cJSON* reply) {
                      const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
                      int32_t isTerminal = 0;
                      // Only a number that reads as 1 passes. A missing body, a missing key, a
                      // JSON true, 0 or 2 all return VUMOCMS_LOGIN_NOT_TERMINAL before the
                      // caller's record is filled or the placeholder token replaced.
                      if (!ReadInt(body, "is_terminal", &isTerminal) || isTerminal != 1)
                        return VUMOCMS_LOGIN_NOT_TERMINAL;
                      FillFields(body, result, kLoginFields);
                      SetStoredUserName(userName.c_str());
                      SetStoredPassword(userPass.c_str());
                      // Takes the token from the caller's record, so FillFields has to run first.
                      SetAccessToken(result->access_token);
                      return 0;
                    });
}

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// Callers lay out these records from the C header, so their sizes are part of the interface; a
// changed field stops the build here.
static_assert(sizeof(VumoLoginResult) == 184);
static_assert(sizeof(VumoTerminalDevice) == 200);
// 8 is the size of ListHeader: the first entry starts right behind total and count.
static_assert(offsetof(VumoTerminalDeviceList, items) == 8);

extern "C" {

VUMOCMS_API int CVumoLogInV5(const char* client_id, const char* user_name, const char* user_pass, int user_type,
                             const char* /*phone_code: not sent*/, const char* location, const char* app_lang,
                             const char* push_id, int terminal_check, const char* terminal_device_id,
                             const char* terminal_device_name, const char* terminal_device_type,
                             VumoLoginResult* result) {
  return LogIn("CVumoLogInV5",
               LoginArgs{client_id, user_name, user_pass, user_type, location, app_lang, push_id, terminal_check,
                         terminal_device_id, terminal_device_name, terminal_device_type},
               result);
}

// Feeds LogIn from one record of fixed-width fields. Each local buffer is one byte wider than its
// field, so a field filled to its last byte still gets a NUL.
VUMOCMS_API int CVumoLogInV5_2(const VumoLoginParams* p, VumoLoginResult* result) {
  if (p == nullptr) return kNotSent;
  // The record's texts are read up to their NUL or their field's end.
  char client[sizeof p->client_id + 1], name[sizeof p->user_name + 1], pass[sizeof p->user_pass + 1],
      location[sizeof p->location + 1], lang[sizeof p->app_lang + 1], push[sizeof p->push_id + 1],
      tid[sizeof p->terminal_device_id + 1], tname[sizeof p->terminal_device_name + 1],
      ttype[sizeof p->terminal_device_type + 1];
  // The texts may lie in the buffers above, so those have to live until LogIn returns. The values
  // must follow the member order of LoginArgs.
  const LoginArgs a{FieldText(p->client_id, sizeof p->client_id, client),
                    FieldText(p->user_name, sizeof p->user_name, name),
                    FieldText(p->user_pass, sizeof p->user_pass, pass),
                    p->user_type,
                    FieldText(p->location, sizeof p->location, location),
                    FieldText(p->app_lang, sizeof p->app_lang, lang),
                    FieldText(p->push_id, sizeof p->push_id, push),
                    p->terminal_check,
                    FieldText(p->terminal_device_id, sizeof p->terminal_device_id, tid),
                    FieldText(p->terminal_device_name, sizeof p->terminal_device_name, tname),
                    FieldText(p->terminal_device_type, sizeof p->terminal_device_type, ttype)};
  const int r = LogIn("CVumoLogInV5_2", a, result);
  std::memset(pass, 0, sizeof pass);
  return r;
}

VUMOCMS_API int CVumoLogOutV5(void) { return NoOutput(User("CVumoLogOutV5", "UserLogout", 14), nullptr); }

// The password is not part of this request; it goes with verification_code in CVumoUserRegCheckV5.
VUMOCMS_API int CVumoUserRegV5(const char* phone_code, const char* region_code, const char* client_id,
                               const char* user_name, int user_type, const char* core_code) {
  // The builder refers to this function's parameters, so it has to run before NoOutput returns and
  // must not be kept. The same holds for the other by-reference builders below.
  return NoOutput(User("CVumoUserRegV5", "UserReg", 1), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "region_code", region_code) &&
                           AddText(b, "client_id", client_id) && AddText(b, "user_name", user_name) &&
                           AddInt(b, "user_type", user_type) && AddText(b, "core_code", core_code);
                  }));
}

// user_pass is sent but not stored here; among these commands only LogIn and CVumoUserEditV5 store
// a password.
VUMOCMS_API int CVumoUserRegCheckV5(const char* phone_code, const char* user_name, const char* verification_code,
                                    const char* user_pass, const char* location) {
  return NoOutput(User("CVumoUserRegCheckV5", "UserRegCheck", 2), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddText(b, "user_pass", user_pass) && AddText(b, "verification_code", verification_code) &&
                           AddText(b, "location", location);
                  }));
}

VUMOCMS_API int CVumoVerifyUserNameV5(const char* phone_code, const char* user_name, const char* verification_code,
                                      int verify_type) {
  return NoOutput(User("CVumoVerifyUserNameV5", "VerifyUserName", 3), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddInt(b, "verify_type", verify_type) && AddText(b, "verification_code", verification_code);
                  }));
}

// Sends only the account's name and phone code; the new password goes with check_code in
// CVumoUserForgetPwdCheckV5.
VUMOCMS_API int CVumoUserForgetPwdV5(const char* phone_code, const char* user_name) {
  return NoOutput(User("CVumoUserForgetPwdV5", "UserForgetPwd", 4), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name);
                  }));
}

// Leaves the stored password alone even on success; the new one reaches shared state with the next
// log-in.
VUMOCMS_API int CVumoUserForgetPwdCheckV5(const char* phone_code, const char* user_name, const char* check_code,
                                          const char* new_pass) {
  return NoOutput(User("CVumoUserForgetPwdCheckV5", "UserForgetPwdCheck", 5), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddText(b, "check_code", check_code) && AddText(b, "new_pass", new_pass);
                  }));
}

// One lock spans the request and the update of the stored password, so no other holder of ApiMutex
// can run between the server's change and the local one.
VUMOCMS_API int CVumoUserEditV5(const char* old_pass, const char* new_pass) {
  ApiLock lock(ApiMutex());
  const int r = NoOutput(User("CVumoUserEditV5", "UserEdit", 4), ObjectBody([&](cJSON* b) {
                           return AddText(b, "old_pass", old_pass) && AddText(b, "new_pass", new_pass);
                         }));
  // Must wait for success: after a refused change the old password is still the valid one.
  if (r == 0) SetStoredPassword(new_pass);
  return r;
}

VUMOCMS_API int CVumoUserInfoV5(const char* user_name, const char* phone_code, VumoUserInfoV5* info) {
  if (info == nullptr) return kNotSent;
  return RunCommand(User("CVumoUserInfoV5", "UserInfo", 3, 5120), ObjectBody([&](cJSON* b) {
                      return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name);
                    }),
                    [&](const cJSON* reply) {
                      // The body is a single object in this reply, so it is looked up directly;
                      // BodyArray would give null for it.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), info, kUserInfoFields);
                      return 0;
                    });
}

// A null name is sent as an empty string, not left out; the photo and sign setters below do the
// same.
VUMOCMS_API int CVumoUserSetLikeNameV5(const char* like_name) {
  return NoOutput(User("CVumoUserSetLikeNameV5", "UserSetLikeName", 5),
                  ObjectBody([&](cJSON* b) { return AddText(b, "like_name", like_name); }));
}

// photo_str is read as a C string up to its first NUL, so binary picture data has to be turned
// into text by the caller.
VUMOCMS_API int CVumoUserSetPhotoV5(const char* photo_str) {
  return NoOutput(User("CVumoUserSetPhotoV5", "UserSetPhoto", 4),
                  ObjectBody([&](cJSON* b) { return AddText(b, "photo_str", photo_str); }));
}

VUMOCMS_API int CVumoUserSetSignV5(const char* sign_text) {
  return NoOutput(User("CVumoUserSetSignV5", "UserSetSign", 6),
                  ObjectBody([&](cJSON* b) { return AddText(b, "sign_text", sign_text); }));
}

VUMOCMS_API int CVumoGetUserSetting(int* is_open_safe) {
  if (is_open_safe == nullptr) return kNotSent;
  return RunCommand(User("CVumoGetUserSetting", "GetUserSetting", 4, 5120), nullptr, [&](const cJSON* reply) {
    int32_t v;
    // v has no start value and is read only after ReadInt returned true, which means it was
    // written. Without a numeric is_open_safe the caller's value stays and the handler still
    // returns 0, so callers should set a default first.
    if (ReadInt(cJSON_GetObjectItemCaseSensitive(reply, "body"), "is_open_safe", &v)) *is_open_safe = v;
    return 0;
  });
}

// Sent as a number, the form CVumoGetUserSetting reads back; ReadInt would not take a JSON true.
VUMOCMS_API int CVumoSetUserSetting(int is_open_safe) {
  return NoOutput(User("CVumoSetUserSetting", "SetUserSetting", 4),
                  ObjectBody([&](cJSON* b) { return AddInt(b, "is_open_safe", is_open_safe); }));
}

// 25600 is both the reply capacity and the block size. Behind the 8-byte header the block has room
// for (25600 - 8) / 200 = 127 whole entries.
VUMOCMS_API int CVumoGetAllTerminalDevice(VumoTerminalDeviceList** list) {
  return ListCommand(User("CVumoGetAllTerminalDevice", "GetAllTerminalDevice", 5, 25600), nullptr, list,
                     ListFill{.blockSize = 25600, .entrySize = sizeof(VumoTerminalDevice), .fields = kTerminalFields,
                              .stopWithout = "terminal_device_id"});
}

// Takes a null list as well as a list whose pointer is null; both return 0.
VUMOCMS_API int CVumoFreeGetAllTerminalDevice(VumoTerminalDeviceList** list) { return ReleaseList(list); }

// The server's command is DeleteTerminalDevice, with the words in another order than in this
// function's name; the edit command below keeps its order.
VUMOCMS_API int CVumoTerminalDeviceDelete(const char* terminal_device_id) {
  return NoOutput(User("CVumoTerminalDeviceDelete", "DeleteTerminalDevice", 4),
                  ObjectBody([&](cJSON* b) { return AddText(b, "terminal_device_id", terminal_device_id); }));
}

VUMOCMS_API int CVumoTerminalDeviceEdit(const char* terminal_device_id, const char* terminal_new_name) {
  return NoOutput(User("CVumoTerminalDeviceEdit", "TerminalDeviceEdit", 4), ObjectBody([&](cJSON* b) {
                    return AddText(b, "terminal_device_id", terminal_device_id) &&
                           AddText(b, "terminal_new_name", terminal_new_name);
                  }));
}

VUMOCMS_API int CVumoCommonDeviceRecord(int user_type, const char* phone_code, const char* user_name) {
  return NoOutput(User("CVumoCommonDeviceRecord", "CommonDeviceRecord", 5, 10240), ObjectBody([&](cJSON* b) {
                    return AddInt(b, "user_type", user_type) && AddText(b, "phone_code", phone_code) &&
                           AddText(b, "user_name", user_name);
                  }));
}

namespace {

// Builds the request for both entry points, which differ in how they pass the inputs and in tag
// and reply capacity. Most parameters are neighbouring texts, so two swapped arguments would still
// compile; call sites must follow this order exactly.
int RecordCheck(const char* tag, size_t capacity, int app_core, const char* app_did, const char* client_id,
                int client_type, const char* app_lang, const char* location, const char* push_id,
                const char* user_name, const char* tid, const char* tname, const char* ttype, const char* check_code) {
  return NoOutput(User(tag, "CommonDeviceRecordCheck", 5, capacity), ObjectBody([&](cJSON* b) {
                    return AddInt(b, "app_core", app_core) && AddText(b, "app_did", app_did) &&
                           AddText(b, "client_id", client_id) && AddInt(b, "client_type", client_type) &&
                           AddText(b, "app_lang", app_lang) && AddText(b, "location", location) &&
                           AddText(b, "push_id", push_id) && AddText(b, "user_name", user_name) &&
                           AddText(b, "terminal_device_id", tid) && AddText(b, "terminal_device_name", tname) &&
                           AddText(b, "terminal_device_type", ttype) && AddText(b, "check_code", check_code);
                  }));
}

}  // namespace

VUMOCMS_API int CVumoCommonDeviceRecordCheck(int app_core, const char* app_did, const char* client_id, int client_type,
                                             const char* app_lang, const char* location, const char* push_id,
                                             const char* user_name, const char* terminal_device_id,
                                             const char* terminal_device_name, const char* terminal_device_type,
                                             const char* check_code) {
  return RecordCheck("CVumoCommonDeviceRecordCheck", kDefaultReplyCapacity, app_core, app_did, client_id, client_type,
                     app_lang, location, push_id, user_name, terminal_device_id, terminal_device_name,
                     terminal_device_type, check_code);
}

VUMOCMS_API int CVumoCommonDeviceRecordCheck_2(const VumoDeviceRecordCheckParams* p) {
  if (p == nullptr) return kNotSent;
  // One extra byte per buffer leaves room for the NUL of a full field. RecordCheck reads the texts
  // while building the request, so the buffers must last for the whole call.
  char did[sizeof p->app_did + 1], client[sizeof p->client_id + 1], lang[sizeof p->app_lang + 1],
      location[sizeof p->location + 1], push[sizeof p->push_id + 1], name[sizeof p->user_name + 1],
      tid[sizeof p->terminal_device_id + 1], tname[sizeof p->terminal_device_name + 1],
      ttype[sizeof p->terminal_device_type + 1], code[sizeof p->check_code + 1];
  // C++ does not fix the order in which arguments are evaluated. That does not matter while each
  // FieldText has a buffer of its own; two fields sharing one would overwrite each other.
  return RecordCheck("CVumoCommonDeviceRecordCheck_2", 10240, p->app_core, FieldText(p->app_did, sizeof p->app_did, did),
                     FieldText(p->client_id, sizeof p->client_id, client), p->client_type,
                     FieldText(p->app_lang, sizeof p->app_lang, lang), FieldText(p->location, sizeof p->location, location),
                     FieldText(p->push_id, sizeof p->push_id, push), FieldText(p->user_name, sizeof p->user_name, name),
                     FieldText(p->terminal_device_id, sizeof p->terminal_device_id, tid),
                     FieldText(p->terminal_device_name, sizeof p->terminal_device_name, tname),
                     FieldText(p->terminal_device_type, sizeof p->terminal_device_type, ttype),
                     FieldText(p->check_code, sizeof p->check_code, code));
}

}  // extern "C"
