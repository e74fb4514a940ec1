// Sharing and device-message commands of V5, account binding and external
// accounts, push and safeguard plans.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmsresult.h"
#include "cmsstate.h"
#include "commandkit.h"
#include "devmsgfields.h"
#include "replyfields.h"
#include "textcopy.h"
#include "vumocms/sharing.h"

namespace vumocms {
namespace {

using SP = VumoSharedPermission;
// Runs the V5 sharing and device-message calls, the account-binding calls and the push and
// safeguard-plan calls. Each request pairs a CommandSpec with a lambda that writes the JSON body;
// calls that return data add a second lambda that unpacks the reply into the caller's struct or
// into a newly allocated list. Lists are stored in the caller's pointer at the end of unpacking
// and must be returned through the matching free function. Most calls keep nothing between them,
// but CVumoProduceAccessToken stores the access token and user name for later use, under the API
// mutex.
constexpr Field kPermissionFields[] = {VUMO_FIELD(SP, shared_user_id, kUnbounded), VUMO_FIELD(SP, device_id, kUnbounded),
                                       VUMO_FIELD(SP, permission, kUnbounded)};
using SH = VumoDeviceSharer;
constexpr Field kSharerFields[] = {VUMO_FIELD(SH, user_name, kUnbounded), VUMO_FIELD(SH, like_name, kUnbounded),
                                   VUMO_FIELD(SH, photo_path, kUnbounded), VUMO_FIELD(SH, user_id, kUnbounded)};

using CR = VumoConnectResult;
constexpr Field kConnectFields[] = {VUMO_FIELD(CR, is_terminal, kInt), VUMO_FIELD(CR, access_token, kUnbounded),
                                    VUMO_FIELD(CR, user_id, kUnbounded), VUMO_FIELD(CR, phone_code, kUnbounded),
                                    VUMO_FIELD(CR, user_name, kUnbounded), VUMO_FIELD(CR, is_perfect, kInt)};
using AT = VumoAccessTokenResult;
// Read only when the reply reports a nonzero is_terminal. The table after it is read in both
// cases, which is why one result struct has two tables.
constexpr Field kTokenTerminalFields[] = {VUMO_FIELD(AT, access_token, kUnbounded), VUMO_FIELD(AT, user_id, kUnbounded),
                                          VUMO_FIELD(AT, is_perfect, kInt)};
constexpr Field kTokenUserFields[] = {VUMO_FIELD(AT, phone_code, kUnbounded), VUMO_FIELD(AT, user_name, kUnbounded)};
constexpr Field kDeveloperFields[] = {VUMO_FIELD(VumoDeveloperAccount, app_id, kUnbounded),
                                      VUMO_FIELD(VumoDeveloperAccount, app_scope, kUnbounded),
                                      VUMO_FIELD(VumoDeveloperAccount, redirect_uri, kUnbounded)};
constexpr Field kThirdFields[] = {VUMO_FIELD(VumoThirdAccountMsg, is_perfect, kInt),
                                  VUMO_FIELD(VumoThirdAccountMsg, is_bind, kInt),
                                  VUMO_FIELD(VumoThirdAccountMsg, open_id, kUnbounded)};

constexpr Field kDurationFields[] = {VUMO_FIELD(VumoPushDuration, device_id, kUnbounded),
                                     VUMO_FIELD(VumoPushDuration, push_duration, kInt)};
using PI = VumoSafeGuardPlanItem;
// weekday is read with kPrinted and not as numbers, although CVumoSetSafeGuardPlan sends it as an
// array of integers. The plan item read here and the plan struct sent there are different types
// and cannot be exchanged.
constexpr Field kPlanFields[] = {VUMO_FIELD(PI, plan_id, kInt),           VUMO_FIELD(PI, item_switch, kBool),
                                 VUMO_FIELD(PI, weekday_count, kInt),     VUMO_FIELD(PI, weekday, kPrinted),
                                 VUMO_FIELD(PI, start_time, kUnbounded),  VUMO_FIELD(PI, end_time, kUnbounded),
                                 VUMO_FIELD(PI, time_zone, kUnbounded)};

// This helper and the next two differ in nothing but the path family. Choosing the wrong one posts
// a valid command on the wrong path, and the compiler cannot notice.
CommandSpec Dev(const char* name, const char* cmd, int id, size_t cap = kDefaultReplyCapacity) {
  return V5Api(name, cmd, id, PathFamily::kV5Device, cap);
}
CommandSpec OAuth(const char* name, const char* cmd, int id, size_t cap = kDefaultReplyCapacity) {
  return V5Api(name, cmd, id, PathFamily::kV5OAuth, cap);
}
CommandSpec Push(const char* name, const char* cmd, int id, size_t cap = kDefaultReplyCapacity) {
  return V5Api(name, cmd, id, PathFamily::kV5Push, cap);
}

// Frees the printed shared-device texts of a sharer list's entries.
void FreeSharerTexts(VumoDeviceSharerList* list) {
  // A null list ends the loop at once. The inner loop visits every pointer slot and not just the
  // first shared_device_count, so unused slots must be null, for which free does nothing. Clearing
  // each slot keeps a second pass over the same entries harmless.
  for (int i = 0; list != nullptr && i < list->count; ++i) {
    for (char*& text : list->items[i].shared_devices) {
      std::free(text);
      text = nullptr;
    }
  }
}

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// The plan list has two members of its own, at offsets 8 and 12, before its items start at 16.
// CVumoGetSafeGuardPlan depends on this when it works out how many items of 220 bytes fit, so a
// layout change has to stop the build.
static_assert(offsetof(VumoSafeGuardPlanList, all_switch) == 8 && offsetof(VumoSafeGuardPlanList, plan_count) == 12);
static_assert(offsetof(VumoSafeGuardPlanList, items) == 16 && sizeof(VumoSafeGuardPlanItem) == 220);
static_assert(sizeof(VumoSharedPermission) == 1152);

extern "C" {

VUMOCMS_API int CVumoUserDeviceShareV5(const char* device_id, const char* phone_code, const char* user_name,
                                       const char* permission, int action) {
  CommandSpec spec = Dev("CVumoUserDeviceShareV5", "UserDeviceShare", 3);
  // The one command in this group that turns this check on; the others leave the spec as the
  // helper returned it.
  spec.checkBodyRetCode = true;
  return NoOutput(spec, ObjectBody([&](cJSON* b) {
                    cJSON* shares = cJSON_AddArrayToObject(b, "shares");
                    cJSON* share = cJSON_CreateObject();
                    // The array already belongs to the body, but the new share belongs to nobody
                    // until it has been added. Each failure therefore deletes the share alone and
                    // leaves the array to the body. cJSON_Delete accepts null, so a failed
                    // creation needs no branch of its own.
                    if (shares == nullptr || share == nullptr || !cJSON_AddItemToArray(shares, share)) {
                      cJSON_Delete(share);
                      return false;
                    }
                    // The fields go into the share, not into the body, so the request carries one
                    // array element with all five values.
                    return AddText(share, "device_id", device_id) && AddText(share, "phone_code", phone_code) &&
                           AddText(share, "user_name", user_name) && AddText(share, "permission", permission) &&
                           AddInt(share, "action", action);
                  }));
}

VUMOCMS_API int CVumoUserDeviceShareDelV5(const char* device_id) {
  return NoOutput(Dev("CVumoUserDeviceShareDelV5", "UserDeviceShareDel", 7),
                  ObjectBody([&](cJSON* b) { return AddText(b, "device_id", device_id); }));
}

VUMOCMS_API int CVumoDelDeviceSharerV5(const char* user_name) {
  return NoOutput(Dev("CVumoDelDeviceSharerV5", "DelDeviceSharer", 6),
                  ObjectBody([&](cJSON* b) { return AddText(b, "user_name", user_name); }));
}

VUMOCMS_API int CVumoListDeviceSharerV5(const char** device_ids, int device_count, VumoDeviceSharerList** list) {
  // Checked first, because the reply could not be handed over and the request would be wasted.
  if (list == nullptr) return kNotSent;
  // Works in two passes over the reply: FillList allocates the list and fills the plain fields,
  // then the handler walks the same array again to attach the shared_devices texts, which the
  // field table cannot describe.
  return RunCommand(Dev("CVumoListDeviceSharerV5", "ListDeviceSharer", 6, 20480), DeviceIdsBody(device_ids, device_count),
                    [&](const cJSON* reply) {
                      void* block = nullptr;
                      const int r = FillList(reply,
                                             ListFill{.blockSize = 20480, .entrySize = sizeof(VumoDeviceSharer),
                                                      .fields = kSharerFields, .totalFromReply = true},
                                             &block);
                      // Leaves before the caller's pointer is touched, so a failed call does not
                      // hand out a half-built list.
                      if (r != 0) return r;
                      auto* sharers = static_cast<VumoDeviceSharerList*>(block);
                      int i = 0;
                      const cJSON* body = BodyArray(reply);
                      // Pairs the i-th array element with the i-th list entry. This holds as long
                      // as FillList stores elements in order and skips none; adding a filter to it
                      // would attach texts to the wrong sharer. The bound on count protects
                      // against a reply with more elements than the block had room for.
                      for (const cJSON* e = body ? body->child : nullptr; e != nullptr && i < sharers->count;
                           e = e->next, ++i) {
                        VumoDeviceSharer& s = sharers->items[i];
                        const cJSON* field = cJSON_GetObjectItemCaseSensitive(e, "shared_devices");
                        // A missing member or one of another type becomes null, over which
                        // cJSON_ArrayForEach makes no step, so the sharer ends up with a count of
                        // 0.
                        const cJSON* devices = cJSON_IsArray(field) ? field : nullptr;
                        int j = 0;
                        const cJSON* d = nullptr;
                        cJSON_ArrayForEach(d, devices) {
                          // Tested before printing, so nothing is allocated for an element that
                          // has no slot. Of twelve shared devices the first ten are kept,
                          // shared_device_count becomes 10 and the last two are dropped without an
                          // error.
                          if (j == 10) break;  // ten pointers of room
                          char* printed = cJSON_Print(d);
                          if (printed == nullptr) break;
                          // Owned by the list: copied with malloc so its release function frees it.
                          s.shared_devices[j] = strdup(printed);
                          // cJSON_Print allocates through cJSON's own hooks, so its text must go
                          // back through cJSON_free. The copy comes from strdup and is the one
                          // that FreeSharerTexts may pass to free.
                          cJSON_free(printed);
                          // j has not been advanced yet, so when memory runs out the count covers
                          // just the finished copies. The sharer keeps a shorter list and the call
                          // still succeeds.
                          if (s.shared_devices[j] == nullptr) break;
                          ++j;
                        }
                        s.shared_device_count = j;
                      }
                      *list = sharers;
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetSharedPermissionV5(int type, const char** device_ids, int device_count,
                                           VumoSharedPermissionList** list) {
  if (list == nullptr) return kNotSent;
  // A negative count is sent as an empty array instead of reaching the array builder.
  const int n = device_count > 0 ? device_count : 0;
  return RunCommand(Dev("CVumoGetSharedPermissionV5", "GetSharedPermission", 3, 25600), ObjectBody([&](cJSON* b) {
                      return AddInt(b, "type", type) && AddTextArray(b, "device_ids", device_ids, n);
                    }),
                    [&](const cJSON* reply) {
                      // The block is sized after the reply has arrived, from its count member
                      // limited against the number of elements really present.
                      const int total =
                          ClampCount(cJSON_GetObjectItemCaseSensitive(reply, "count"), ArraySize(BodyArray(reply)));
                      // Each entry gets 1536 bytes although the struct takes 1152. The spare 384
                      // bytes per entry also pay for the list header: two entries get 3072 bytes,
                      // need 2304 and leave 768. Lowering the factor to the bare struct size would
                      // leave no place for the header.
                      return TakeList(reply,
                                      ListFill{.blockSize = static_cast<size_t>(total) * 1536,
                                               .entrySize = sizeof(VumoSharedPermission), .fields = kPermissionFields,
                                               .totalFromReply = true},
                                      list);
                    });
}

VUMOCMS_API int CVumoSetSharedPermissionV5(const char* shared_user, const char* shared_device, const char* permission) {
  return NoOutput(Dev("CVumoSetSharedPermissionV5", "SetSharedPermission", 3), ObjectBody([&](cJSON* b) {
                    return AddText(b, "shared_user", shared_user) && AddText(b, "shared_device", shared_device) &&
                           AddText(b, "permission", permission);
                  }));
}

VUMOCMS_API int CVumoGetUnHandledSharesV5(void) {
  // Passes null where other calls pass a body builder, as there are no parameters to send. The
  // caller gets the result code, not the shares themselves.
  return NoOutput(Dev("CVumoGetUnHandledSharesV5", "GetUnHandledShares", 7), nullptr);
}

VUMOCMS_API int CVumoHandleUserDeviceShareV5(const char* device_id, const char* msg_id, int action) {
  return NoOutput(Dev("CVumoHandleUserDeviceShareV5", "HandleUserDeviceShare", 4), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddText(b, "msg_id", msg_id) &&
                           AddInt(b, "action", action);
                  }));
}

VUMOCMS_API int CVumoGetDevMsgAbstractV5(const char** device_ids, int device_count, int msg_type,
                                         VumoDevMsgList** list) {
  // device_count scales the reply capacity and the block size below, so zero or a negative number
  // is refused before it can reach the size arithmetic.
  if (list == nullptr || device_count <= 0) return kNotSent;
  // The user header, on the V5 message path.
  CommandSpec spec = UserApi("CVumoGetDevMsgAbstractV5", "GetDevMsgAbstract", 130, ScaledCapacity(device_count, 2048));
  // Replaces the family that UserApi chose, and nothing else in the spec.
  spec.family = PathFamily::kV5Msg;
  return RunCommand(spec, ObjectBody([&](cJSON* b) {
                      return AddTextArray(b, "device_ids", device_ids, device_count) && AddInt(b, "msg_type", msg_type);
                    }),
                    [&](const cJSON* reply) {
                      // Must stay the same formula as the reply capacity in the spec above; the
                      // lambda recomputes it because the two are written separately.
                      const size_t blockSize = ScaledCapacity(device_count, 2048);
                      // Takes the smaller of what the nominal block could hold and what the reply
                      // contains. If the block could hold six messages and two arrived, memory for
                      // two is allocated; if nine arrived, the walk stops at six.
                      const int room = std::min(ListRoom(blockSize, sizeof(ListHeader), sizeof(VumoDevMsg)),
                                                ArraySize(BodyArray(reply)));
                      auto* block = static_cast<VumoDevMsgList*>(
                          AllocListBlock(sizeof(ListHeader) + static_cast<size_t>(room) * sizeof(VumoDevMsg)));
                      if (block == nullptr) return kNotSent;
                      // One entry per element; without "last_msg" it stays zero-filled.
                      block->count = WalkArray(BodyArray(reply), room, [&](const cJSON* e, int i) {
                        const cJSON* last = cJSON_GetObjectItemCaseSensitive(e, "last_msg");
                        // An element without a usable last_msg still takes its slot, because the
                        // step below stores it either way. Entry i therefore keeps matching
                        // element i of the reply, and callers must be ready for blank entries.
                        if (cJSON_IsObject(last)) FillFields(last, &block->items[i], kDevMsgFields);
                        return WalkStep::kStore;
                      });
                      // The total is set to the number of entries stored, not to a figure sent by
                      // the service, so here the two are equal by construction.
                      block->total = block->count;
                      *list = block;
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetDevMsgListV5(const char* device_id, int msg_type, double start_time, double end_time,
                                     unsigned total_num, VumoDevMsgList** list) {
  if (list == nullptr) return kNotSent;
  const CommandSpec spec =
      V5Api("CVumoGetDevMsgListV5", "GetDevMsgList", 17, PathFamily::kV5Msg, ScaledCapacity(total_num, 1024));
  // A capacity of zero leaves no room for any answer, so the call ends before anything is sent.
  if (spec.replyCapacity == 0) return kNotSent;
  // total_num is unsigned and is sent as a double, which holds each 32-bit value exactly. Passed
  // as an int, a value such as 3000000000 would not fit.
  return RunCommand(spec, ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddInt(b, "msg_type", msg_type) &&
                             AddDouble(b, "start_time", start_time) && AddDouble(b, "end_time", end_time) &&
                             AddDouble(b, "total_num", total_num);
                    }),
                    [&](const cJSON* reply) {
                      // The header is added outside the scaled part, so it does not take space
                      // away from the messages that total_num asked for.
                      return TakeList(reply,
                                      ListFill{.blockSize = sizeof(ListHeader) + ScaledCapacity(total_num, sizeof(VumoDevMsg)),
                                               .entrySize = sizeof(VumoDevMsg), .fields = kDevMsgFields,
                                               .totalFromReply = true},
                                      list);
                    });
}

VUMOCMS_API int CVumoFreeGetSharedPermissionV5(VumoSharedPermissionList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeListDeviceSharerV5(VumoDeviceSharerList** list) {
  // The texts must go first: their pointers are stored inside the entries, and once ReleaseList
  // has run they could no longer be reached. The test here covers a null argument, and the helper
  // covers a list pointer that is itself null.
  if (list != nullptr) FreeSharerTexts(*list);
  return ReleaseList(list);
}
VUMOCMS_API int CVumoFreeGetDevMsgAbstractV5(VumoDevMsgList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetDevMsgListV5(VumoDevMsgList** list) { return ReleaseList(list); }

// --- account binding ---

VUMOCMS_API int CVumoBindEmailOrPhone(int user_type, const char* phone_code, const char* user_name) {
  // user_type goes out as a number next to the two texts. As in the other builders, the first
  // addition that fails ends the chain and the builder reports false.
  return NoOutput(OAuth("CVumoBindEmailOrPhone", "BindEmailOrPhone", 3), ObjectBody([&](cJSON* b) {
                    return AddInt(b, "user_type", user_type) && AddText(b, "phone_code", phone_code) &&
                           AddText(b, "user_name", user_name);
                  }));
}

VUMOCMS_API int CVumoBindThirdAccount(int account_type, int app_type, const char* core_code, const char* client_id,
                                      int third_mode, const char* third_token_or_code, int third_expires_in,
                                      const char* third_refresh_token, const char* third_nick_name,
                                      const char* third_figure_url) {
  return NoOutput(OAuth("CVumoBindThirdAccount", "BindThirdAccount", 6), ObjectBody([&](cJSON* b) {
                    return AddInt(b, "account_type", account_type) && AddInt(b, "app_type", app_type) &&
                           AddText(b, "core_code", core_code) && AddText(b, "client_id", client_id) &&
                           AddInt(b, "third_mode", third_mode) && AddText(b, "third_token_or_code", third_token_or_code) &&
                           AddInt(b, "third_expires_in", third_expires_in) &&
                           AddText(b, "third_refresh_token", third_refresh_token) &&
                           AddText(b, "third_nick_name", third_nick_name) && AddText(b, "third_figure_url", third_figure_url);
                  }));
}

VUMOCMS_API int CVumoConnectEmailOrPhone(const char* user_pass, const char* check_code, const char* client_id,
                                         int app_core, const char* app_did, int client_type, const char* app_lang,
                                         const char* location, const char* push_id, const char* terminal_device_id,
                                         const char* terminal_device_name, const char* terminal_device_type,
                                         VumoConnectResult* result) {
  if (result == nullptr) return kNotSent;
  return RunCommand(OAuth("CVumoConnectEmailOrPhone", "ConnectEmailOrPhone", 4, 6144), ObjectBody([&](cJSON* b) {
                      return AddText(b, "user_pass", user_pass) && AddText(b, "check_code", check_code) &&
                             AddText(b, "client_id", client_id) && AddInt(b, "app_core", app_core) &&
                             AddText(b, "app_did", app_did) && AddInt(b, "client_type", client_type) &&
                             AddText(b, "app_lang", app_lang) && AddText(b, "location", location) &&
                             AddText(b, "push_id", push_id) && AddText(b, "terminal_device_id", terminal_device_id) &&
                             AddText(b, "terminal_device_name", terminal_device_name) &&
                             AddText(b, "terminal_device_type", terminal_device_type);
                    }),
                    [&](const cJSON* reply) {
                      // Fills the caller's struct and nothing more. Unlike
                      // CVumoProduceAccessToken, this handler does not store the received token or
                      // user name, so a caller who wants them used later has to take them from the
                      // result.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), result, kConnectFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoEmailOrPhoneCheck(const char* user_pass, const char* check_code, const char* terminal_device_id,
                                       const char* terminal_device_name, const char* terminal_device_type) {
  // Sends the same password, check code and terminal fields as CVumoConnectEmailOrPhone but
  // returns no account data, just the result code.
  return NoOutput(OAuth("CVumoEmailOrPhoneCheck", "EmailOrPhoneCheck", 5), ObjectBody([&](cJSON* b) {
                    return AddText(b, "user_pass", user_pass) && AddText(b, "check_code", check_code) &&
                           AddText(b, "terminal_device_id", terminal_device_id) &&
                           AddText(b, "terminal_device_name", terminal_device_name) &&
                           AddText(b, "terminal_device_type", terminal_device_type);
                  }));
}

VUMOCMS_API int CVumoEmailOrPhoneVerify(const char* check_code) {
  return NoOutput(OAuth("CVumoEmailOrPhoneVerify", "EmailOrPhoneVerify", 5),
                  ObjectBody([&](cJSON* b) { return AddText(b, "check_code", check_code); }));
}

VUMOCMS_API int CVumoGetDeveloperAccount(int account_type, const char* core_code, const char* client_id, int app_type,
                                         VumoDeveloperAccount* account) {
  if (account == nullptr) return kNotSent;
  return RunCommand(OAuth("CVumoGetDeveloperAccount", "GetDeveloperAccount", 1, 6144), ObjectBody([&](cJSON* b) {
                      return AddInt(b, "account_type", account_type) && AddText(b, "core_code", core_code) &&
                             AddText(b, "client_id", client_id) && AddInt(b, "app_type", app_type);
                    }),
                    [&](const cJSON* reply) {
                      // The record is written in place and is not cleared here first, and the
                      // handler reports 0 even if the reply lacks some of these members.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), account, kDeveloperFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetThirdAccountMsg(int account_type, const char* client_id, const char* open_id,
                                        const char* third_token_or_code, int third_expires_in,
                                        const char* third_refresh_token, const char* core_code, int client_type,
                                        VumoThirdAccountMsg* msg) {
  if (msg == nullptr) return kNotSent;
  return RunCommand(OAuth("CVumoGetThirdAccountMsg", "GetThirdAccountMsg", 8, 6144), ObjectBody([&](cJSON* b) {
                      return AddInt(b, "account_type", account_type) && AddText(b, "client_id", client_id) &&
                             AddText(b, "open_id", open_id) && AddText(b, "third_token_or_code", third_token_or_code) &&
                             AddInt(b, "third_expires_in", third_expires_in) &&
                             AddText(b, "third_refresh_token", third_refresh_token) &&
                             AddText(b, "core_code", core_code) && AddInt(b, "client_type", client_type);
                    }),
                    [&](const cJSON* reply) {
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), msg, kThirdFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoProduceAccessToken(int account_type, const char* core_code, const char* client_id,
                                        int third_mode, const char* third_token_or_code, int third_expires_in,
                                        const char* third_refresh_token, const char* third_nick_name,
                                        const char* third_figure_url, int app_core, const char* app_did,
                                        int client_type, const char* app_lang, const char* location,
                                        const char* push_id, int terminal_check, const char* terminal_device_id,
                                        const char* terminal_device_name, const char* terminal_device_type,
                                        VumoAccessTokenResult* result) {
  if (result == nullptr) return kNotSent;
  // Held from before the request until its reply has been unpacked, so that sending and storing
  // the new token and name look like one step to other code taking this mutex. Such code also
  // waits for the whole network exchange.
  ApiLock lock(ApiMutex());
  return RunCommand(
      OAuth("CVumoProduceAccessToken", "ProduceAccessToken", 2, 6144), ObjectBody([&](cJSON* b) {
        return AddInt(b, "account_type", account_type) && AddText(b, "core_code", core_code) &&
               AddText(b, "client_id", client_id) && AddInt(b, "third_mode", third_mode) &&
               AddText(b, "third_token_or_code", third_token_or_code) && AddInt(b, "third_expires_in", third_expires_in) &&
               AddText(b, "third_refresh_token", third_refresh_token) && AddText(b, "third_nick_name", third_nick_name) &&
               AddText(b, "third_figure_url", third_figure_url) && AddInt(b, "app_core", app_core) &&
               AddText(b, "app_did", app_did) && AddInt(b, "client_type", client_type) &&
               AddText(b, "app_lang", app_lang) && AddText(b, "location", location) && AddText(b, "push_id", push_id) &&
               AddInt(b, "terminal_check", terminal_check) && AddText(b, "terminal_device_id", terminal_device_id) &&
               AddText(b, "terminal_device_name", terminal_device_name) &&
               AddText(b, "terminal_device_type", terminal_device_type);
      }),
      [&](const cJSON* reply) {
        const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
        // Has to be read ahead of the other fields, since its value decides which of them are
        // taken from the body.
        ReadInt(body, "is_terminal", &result->is_terminal);
        // With is_terminal = 1 the token, user_id and is_perfect are filled and the token is
        // stored, while user_type is not read. With is_terminal = 0 it is the other way round:
        // user_type is read and the stored token stays as it was.
        if (result->is_terminal != 0) {
          FillFields(body, result, kTokenTerminalFields);
          // Must follow FillFields, because it passes on the text that was just written into the
          // result.
          SetAccessToken(result->access_token);
        } else {
          ReadInt(body, "user_type", &result->user_type);
        }
        // Common to both branches. The user name is stored from the result right afterwards, so
        // these two statements cannot be swapped, and the name is replaced even when no token was.
        FillFields(body, result, kTokenUserFields);
        SetStoredUserName(result->user_name);
        return 0;
      });
}

VUMOCMS_API int CVumoUnbindThirdAccount(int account_type) {
  return NoOutput(OAuth("CVumoUnbindThirdAccount", "UnbindThirdAccount", 7),
                  ObjectBody([&](cJSON* b) { return AddInt(b, "account_type", account_type); }));
}

// Returns a constant 0 without a request or a look at local state, so the result says nothing
// about a particular user.
VUMOCMS_API int CVumoUserHasThirdAccount(void) { return 0; }

// --- push and safeguard plans ---

VUMOCMS_API int CVumoGetMsgPushSwitch(const char* device_id, int* is_push_msg) {
  if (is_push_msg == nullptr) return kNotSent;
  return RunCommand(Push("CVumoGetMsgPushSwitch", "GetMsgPushSwitch", 1),
                    ObjectBody([&](cJSON* b) { return AddText(b, "device_id", device_id); }), [&](const cJSON* reply) {
                      int32_t v;
                      // v has no initial value and is copied only if the read succeeded. If the
                      // member is missing, the caller's variable keeps its old content and the
                      // handler still returns 0, so callers should preset it.
                      if (ReadInt(cJSON_GetObjectItemCaseSensitive(reply, "body"), "is_push_msg", &v)) *is_push_msg = v;
                      return 0;
                    });
}

VUMOCMS_API int CVumoSetMsgPushSwitch(const char* device_id, int is_push_msg) {
  return NoOutput(Push("CVumoSetMsgPushSwitch", "SetMsgPushSwitch", 1), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddInt(b, "is_push_msg", is_push_msg);
                  }));
}

VUMOCMS_API int CVumoGetPushDurationList(const char** device_ids, unsigned n, VumoPushDurationList** list) {
  // Zero ids are refused because both the reply capacity and the list block are scaled from n.
  if (list == nullptr || n == 0) return kNotSent;
  return RunCommand(Push("CVumoGetPushDurationList", "GetPushDuration", 2, ScaledCapacity(n, 1024)),
                    DeviceIdsBody(device_ids, n), [&](const cJSON* reply) {
                      // The block gets 1024 bytes per id and the header is taken out of that same
                      // space, as in the online list of the device commands.
                      return TakeList(reply,
                                      ListFill{.blockSize = ScaledCapacity(n, 1024), .entrySize = sizeof(VumoPushDuration),
                                               .fields = kDurationFields, .totalFromReply = true},
                                      list);
                    });
}

VUMOCMS_API int CVumoSetPushDuration(const char* device_id, int push_duration) {
  return NoOutput(Push("CVumoSetPushDuration", "SetPushDuration", 1), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddInt(b, "push_duration", push_duration);
                  }));
}

VUMOCMS_API int CVumoGetSafeGuardPlan(const char* device_id, VumoSafeGuardPlanList** list) {
  if (list == nullptr) return kNotSent;
  return RunCommand(Push("CVumoGetSafeGuardPlan", "GetSafeGuardPlan", 5, 7168),
                    ObjectBody([&](cJSON* b) { return AddText(b, "device_id", device_id); }), [&](const cJSON* reply) {
                      // The items start after the plan list's two additional members, so the
                      // offset is taken from the struct itself and not from the size of the common
                      // list header.
                      constexpr size_t kHeader = offsetof(VumoSafeGuardPlanList, items);
                      constexpr size_t kBlock = 6144;
                      auto* block = static_cast<VumoSafeGuardPlanList*>(AllocListBlock(kBlock));
                      if (block == nullptr) return kNotSent;
                      const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
                      // plan_count is stored twice, as the common total and as the list's own
                      // member. Both repeat what the service claims, whereas count below is the
                      // number of items really stored; loops over items must use count.
                      ReadInt(body, "plan_count", &block->total);
                      ReadInt(body, "plan_count", &block->plan_count);
                      uint8_t on = 0;
                      // The switch is written only when the reply contains it; otherwise the value
                      // from the fresh block stays. The local byte is needed because ReadBool is
                      // given a uint8_t to fill.
                      if (ReadBool(body, "all_switch", &on)) block->all_switch = on != 0;
                      // The block has a fixed size, so the number of plans is limited: (6144 - 16)
                      // / 220 gives 27 whole items. If the service reports 30 plans, total and
                      // plan_count say 30 while count is at most 27.
                      const int room = ListRoom(kBlock, kHeader, sizeof(VumoSafeGuardPlanItem));
                      block->count = WalkArray(cJSON_GetObjectItemCaseSensitive(body, "plan_list"), room,
                                               [&](const cJSON* e, int i) {
                                                 // Each element is stored, even if it lacks fields,
                                                 // so the items keep the order of plan_list.
                                                 FillFields(e, &block->items[i], kPlanFields);
                                                 return WalkStep::kStore;
                                               });
                      *list = block;
                      return 0;
                    });
}

VUMOCMS_API int CVumoSetSafeGuardPlan(const char* device_id, const VumoSafeGuardPlan* plan) {
  if (plan == nullptr) return kNotSent;
  // Each buffer is one byte longer than its field, which leaves room for a terminator when the
  // text fills the field to the last byte. They are declared outside the lambda, which uses them
  // by reference, and live until NoOutput has returned.
  char start[sizeof plan->start_time + 1], end[sizeof plan->end_time + 1], zone[sizeof plan->time_zone + 1];
  return NoOutput(Push("CVumoSetSafeGuardPlan", "SetSafeGuardPlan", 6), ObjectBody([&](cJSON* b) {
                    if (!AddText(b, "device_id", device_id)) return false;
                    cJSON* p = cJSON_AddObjectToObject(b, "plan");
                    cJSON* days = cJSON_CreateIntArray(plan->weekday, 7);  // all seven, whatever the count
                    // The plan object was created inside the body and is owned by it, so just the
                    // detached weekday array has to be deleted. cJSON_Delete accepts null if that
                    // was the part that failed.
                    if (p == nullptr || days == nullptr) {
                      cJSON_Delete(days);
                      return false;
                    }
                    const bool ok = AddInt(p, "plan_id", plan->plan_id) && AddBool(p, "item_switch", plan->item_switch) &&
                                    AddInt(p, "weekday_count", plan->weekday_count);
                    // The test short-circuits: if an earlier field failed, the array was never
                    // attached, and if attaching failed, it is still owned here. Both cases need
                    // the delete. After success the plan object owns the array, and deleting it in
                    // a later failure would free it twice.
                    if (!ok || !cJSON_AddItemToObject(p, "weekday", days)) {
                      cJSON_Delete(days);
                      return false;
                    }
                    // Each text is first turned into a proper string in its own buffer. Sharing
                    // one buffer between the three would tie the result to AddText having finished
                    // with it.
                    return AddText(p, "start_time", FieldText(plan->start_time, sizeof plan->start_time, start)) &&
                           AddText(p, "end_time", FieldText(plan->end_time, sizeof plan->end_time, end)) &&
                           AddText(p, "time_zone", FieldText(plan->time_zone, sizeof plan->time_zone, zone));
                  }));
}

VUMOCMS_API int CVumoSetSafeGuardPlanSwitch(const char* device_id, int plan_id, bool on) {
  return NoOutput(Push("CVumoSetSafeGuardPlanSwitch", "SetSafeGuardPlanSwitch", 7), ObjectBody([&](cJSON* b) {
                    // The switch is sent through AddBool, as item_switch is in the full plan,
                    // while is_push_msg in CVumoSetMsgPushSwitch goes out as an integer.
                    return AddText(b, "device_id", device_id) && AddInt(b, "plan_id", plan_id) && AddBool(b, "switch", on);
                  }));
}

VUMOCMS_API int CVumoDelSafeGuardPlan(const char* device_id, int plan_id) {
  // A plan is addressed by the device and plan_id together, the same pair the switch call above
  // sends.
  return NoOutput(Push("CVumoDelSafeGuardPlan", "DelSafeGuardPlan", 8), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddInt(b, "plan_id", plan_id);
                  }));
}

// The push and plan lists go straight to ReleaseList, with no pass over their entries such as the
// sharer list needs.
VUMOCMS_API int CVumoFreeGetPushDurationList(VumoPushDurationList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetSafeGuardPlan(VumoSafeGuardPlanList** list) { return ReleaseList(list); }

}  // extern "C"
