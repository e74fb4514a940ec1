// User and system commands of the user API, and the V5 client, agreement and
// system-message commands.
#include <cstring>
#include <string>

#include "cmsresult.h"
#include "cmsstate.h"
#include "commandkit.h"
#include "replyfields.h"
#include "textcopy.h"
#include "vumocms/userapi.h"

namespace vumocms {
namespace {

using UI = VumoUserInfo;
// Each entry ties a key in the reply to the offset and size of the member with the same name, so
// renaming a struct member here also changes the JSON key that is looked up. The Copy kind says
// how the value is written.
constexpr Field kUserInfoFields[] = {VUMO_FIELD(UI, like_name, kBounded), VUMO_FIELD(UI, user_name, kBounded),
                                     VUMO_FIELD(UI, sign_text, kBounded), VUMO_FIELD(UI, photo_url, kBounded)};
using CC = VumoCurrentCountry;
constexpr Field kCurrentCountryFields[] = {VUMO_FIELD(CC, ipaddr, kUnbounded), VUMO_FIELD(CC, country_code, kUnbounded),
                                           VUMO_FIELD(CC, phone_code, kUnbounded),
                                           VUMO_FIELD(CC, phone_code_lan, kUnbounded)};
using Code = VumoCountryCode;
constexpr Field kCountryFields[] = {VUMO_FIELD(Code, country_code, kUnbounded), VUMO_FIELD(Code, is_default, kInt),
                                    VUMO_FIELD(Code, phone_code, kUnbounded), VUMO_FIELD(Code, phone_code_lan, kUnbounded)};
using SM = VumoSysMsg;
// These keys sit on the list element itself. The other message tables are applied to the JSON
// parsed out of the element's msg_body text, so a key moved between the two groups would be looked
// up in the wrong object.
constexpr Field kSysMsgElementFields[] = {VUMO_FIELD(SM, msg_id, kUnbounded), VUMO_FIELD(SM, msg_type, kInt),
                                          VUMO_FIELD(SM, create_time, kDouble), VUMO_FIELD(SM, is_read, kInt),
                                          VUMO_FIELD(SM, status, kInt)};
constexpr Field kSysMsgShareFields[] = {VUMO_FIELD(SM, sender_id, kUnbounded),   VUMO_FIELD(SM, sender_name, kUnbounded),
                                        VUMO_FIELD(SM, action, kInt),            VUMO_FIELD(SM, device_id, kUnbounded),
                                        VUMO_FIELD(SM, device_name, kUnbounded), VUMO_FIELD(SM, receiver_name, kUnbounded)};
// FillSysMsgV5 applies this to type 2 only, together with kSysMsgPlanFields.
constexpr Field kSysMsgTrialFields[] = {VUMO_FIELD(SM, trial_duration, kInt),
                                        VUMO_FIELD(SM, trial_duration_unit, kUnbounded),
                                        VUMO_FIELD(SM, pay_day, kUnbounded)};
// The second entry is spelled out because key and member differ: the body's device_name goes to
// plan_device_name, while kSysMsgShareFields sends the same key to the device_name member.
// VUMO_FIELD would force both names to match.
constexpr Field kSysMsgPlanFields[] = {VUMO_FIELD(SM, plan_name, kUnbounded),
                                       Field{"device_name", offsetof(SM, plan_device_name), sizeof(SM::plan_device_name),
                                             Copy::kUnbounded}};
constexpr Field kSysMsgPayFields[] = {VUMO_FIELD(SM, plan_name, kUnbounded), VUMO_FIELD(SM, card_number, kUnbounded),
                                      VUMO_FIELD(SM, money, kUnbounded), VUMO_FIELD(SM, pay_method, kUnbounded)};

using UA = VumoUserAgreement;
// Shared by both agreement queries. The number accept_agreement is left out, and
// CVumoUserAgreementCheckV5 reads it separately.
constexpr Field kAgreementTexts[] = {VUMO_FIELD(UA, agreement_ver, kBounded), VUMO_FIELD(UA, agreement_url, kBounded),
                                     VUMO_FIELD(UA, agreement_term_url, kBounded),
                                     VUMO_FIELD(UA, agreement_privacy_url, kBounded),
                                     VUMO_FIELD(UA, agreement_url_scroll, kBounded)};
using AU = VumoAppUpdateInfo;
// Copied only when has_new is 1. That flag is not in the table because it has to be read first.
constexpr Field kUpdateFields[] = {
    VUMO_FIELD(AU, new_version_name, kBounded), VUMO_FIELD(AU, new_version_code, kBounded),
    VUMO_FIELD(AU, is_force_update, kInt),      VUMO_FIELD(AU, update_method, kInt),
    VUMO_FIELD(AU, release_time, kDouble),      VUMO_FIELD(AU, old_md5, kBounded),
    VUMO_FIELD(AU, full_url, kBounded),         VUMO_FIELD(AU, full_md5, kBounded),
    VUMO_FIELD(AU, full_size, kBounded),        VUMO_FIELD(AU, diff_url, kBounded),
    VUMO_FIELD(AU, diff_md5, kBounded),         VUMO_FIELD(AU, diff_size, kBounded),
    VUMO_FIELD(AU, change_log, kBounded)};
using RC = VumoRegionCode;
constexpr Field kRegionFields[] = {VUMO_FIELD(RC, region_code, kUnbounded), VUMO_FIELD(RC, phone_code, kUnbounded),
                                   VUMO_FIELD(RC, region_name, kUnbounded), VUMO_FIELD(RC, flag_url, kUnbounded),
                                   VUMO_FIELD(RC, is_default, kInt)};
using CR = VumoCurrentRegion;
constexpr Field kCurrentRegionFields[] = {VUMO_FIELD(CR, country_code, kBounded), VUMO_FIELD(CR, flag_url, kBounded),
                                          VUMO_FIELD(CR, ipaddr, kBounded),       VUMO_FIELD(CR, location, kBounded),
                                          VUMO_FIELD(CR, phone_code, kBounded),   VUMO_FIELD(CR, phone_code_lan, kBounded)};

// Builds a body made only of text members, added in the order given. A body with a number or an
// array in it needs its own ObjectBody lambda instead.
BodyBuilder Texts(std::initializer_list<std::pair<const char*, const char*>> members) {
  // An initializer_list does not own its elements, so the lambda carries a vector of its own. Only
  // the pointers are copied: the strings behind them must stay valid until the body has been
  // built.
  std::vector<std::pair<const char*, const char*>> copy(members);
  return ObjectBody([copy](cJSON* b) {
    for (const auto& [key, value] : copy)
      if (!AddText(b, key, value)) return false;
    return true;
  });
}

// "address_info": [{"location", "ipaddr"}]
BodyBuilder AddressInfo(const char* location, const char* ipaddr) {
  // Captures the two pointers by value, so the caller's text has to outlive the building of the
  // body.
  return ObjectBody([=](cJSON* b) {
    cJSON* list = cJSON_AddArrayToObject(b, "address_info");
    cJSON* item = cJSON_CreateObject();
    // Until it is added to the list, item has no owner and must be deleted here on failure;
    // cJSON_Delete accepts null, so one branch serves all three cases. The list already belongs to
    // b and is not deleted separately.
    if (list == nullptr || item == nullptr || !cJSON_AddItemToArray(list, item)) {
      cJSON_Delete(item);
      return false;
    }
    // From here item belongs to the tree under b, so a failed AddText just reports false. Deleting
    // item here as well would free it twice.
    return AddText(item, "location", location) && AddText(item, "ipaddr", ipaddr);
  });
}

// The object held as JSON text in a string member; null when it is not JSON.
cJSON* ParseTextMember(const cJSON* element, const char* key) {
  // The result is a new tree, separate from element, and the caller must pass it to cJSON_Delete.
  // A missing key or a value that is not a string gives null, just as malformed text does.
  const cJSON* text = cJSON_GetObjectItemCaseSensitive(element, key);
  return cJSON_IsString(text) ? cJSON_Parse(text->valuestring) : nullptr;
}

// Shared path of the V2 and V5 message lists: it sends the query, sizes the block from the reply
// and lets fill write the records. The caller's list pointer is set only once a block has been
// allocated and filled, so the earlier exits leave it untouched.
template <class List>
int SysMsgCommand(const CommandSpec& spec, double end_time, unsigned total_num, List** list,
                  int (*fill)(const cJSON*, unsigned, VumoSysMsgList*)) {
  // A zero capacity, which the callers derive from total_num, is turned down before a request is
  // built.
  if (list == nullptr || spec.replyCapacity == 0) return kNotSent;
  return RunCommand(spec,
                    ObjectBody([&](cJSON* b) {
                      // Both numbers go out as doubles. A double holds every 32-bit unsigned value
                      // exactly, whereas a total_num of 3000000000 would not fit a 32-bit signed
                      // int.
                      return AddDouble(b, "end_time", end_time) && AddDouble(b, "total_num", total_num);
                    }),
                    [&](const cJSON* reply) {
                      const int elements = ArraySize(BodyArray(reply));
                      // The smaller of what was asked for and what arrived. With total_num 20, a
                      // reply of 7 elements gives room for 7 records and a reply of 30 gives room
                      // for 20. Both fill functions take this as their limit, and the block holds
                      // no more.
                      const unsigned room = total_num < static_cast<unsigned>(elements) ? total_num : elements;
                      auto* block = static_cast<VumoSysMsgList*>(AllocListBlock(sizeof(ListHeader) + room * sizeof(VumoSysMsg)));
                      // This kNotSent comes after a reply has arrived, so the code alone does not
                      // prove that no request went out.
                      if (block == nullptr) return kNotSent;
                      const int r = fill(reply, room, block);
                      *list = block;
                      return r;
                    });
}

// Treats each message alike, whatever its msg_type: the share fields come from the parsed body and
// the rest from the element. The total is the reply's own count, which can differ from the number
// of records walked here.
int FillSysMsgV2(const cJSON* reply, unsigned room, VumoSysMsgList* block) {
  ReadInt(reply, "count", &block->total);
  block->count = WalkArray(BodyArray(reply), static_cast<int>(room), [&](const cJSON* e, int i) {
    VumoSysMsg* m = &block->items[i];
    cJSON* body = ParseTextMember(e, "msg_body");
    // A body that is not JSON costs the message only its share fields; the element fields are
    // still stored. FillSysMsgV5 ends its list in the same situation.
    if (body != nullptr) FillFields(body, m, kSysMsgShareFields);
    cJSON_Delete(body);
    FillFields(e, m, kSysMsgElementFields);
    return WalkStep::kStore;
  });
  return 0;
}

// Chooses the body fields by msg_type and can pass over elements, so the position in the reply and
// the slot in the block are tracked separately.
int FillSysMsgV5(const cJSON* reply, unsigned room, VumoSysMsgList* block) {
  int met = 0;
  int stored = 0;
  const cJSON* body = BodyArray(reply);
  // The limit is on records stored, not elements visited, so skipped elements use up no room. With
  // room for 3 and types 12, 5 and 3, the first is passed over and the other two land in slots 0
  // and 1.
  for (const cJSON* e = body ? body->child : nullptr; e != nullptr && stored < static_cast<int>(room); e = e->next) {
    // Starts at 0, outside the accepted range, so an element whose type is not read is skipped
    // rather than taking the type of the one before.
    int32_t type = 0;
    ReadInt(e, "msg_type", &type);
    if (type < 1 || type > 9) continue;
    ++met;
    // Types 6 to 9 need a body that parses too, although nothing is copied from it. Records stored
    // before a failed parse are kept.
    cJSON* msgBody = ParseTextMember(e, "msg_body");
    if (msgBody == nullptr) break;  // a message body that is not JSON ends the list
    VumoSysMsg* m = &block->items[stored];
    bool store = true;
    if (type == 1) {
      // The text is known to be a string, since ParseTextMember returned a tree for it. The search
      // runs over the raw text, so sender_id counts wherever it appears, as a key or inside a
      // value.
      const cJSON* text = cJSON_GetObjectItemCaseSensitive(e, "msg_body");
      // The outcome is kept in a flag instead of jumping out here, so that msgBody is deleted on
      // both paths.
      store = std::strstr(text->valuestring, "sender_id") != nullptr;
      if (store) FillFields(msgBody, m, kSysMsgShareFields);
    } else if (type >= 2 && type <= 4) {
      // Type 2 receives the trial fields and then the plan fields; types 3 and 4 receive the plan
      // fields only. The two tables share no member, so neither overwrites the other.
      if (type == 2) FillFields(msgBody, m, kSysMsgTrialFields);
      FillFields(msgBody, m, kSysMsgPlanFields);
    } else if (type == 5) {
      FillFields(msgBody, m, kSysMsgPayFields);
    }
    cJSON_Delete(msgBody);
    // Nothing has been written to the slot in this case, and stored has not moved, so the next
    // accepted message uses the same slot.
    if (!store) continue;
    FillFields(e, m, kSysMsgElementFields);
    ++stored;
  }
  block->total = stored;
  block->count = met;
  return 0;
}

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// These checks stop the build when an edit to the structs shifts their layout, which programs
// built against the C interface depend on. The 196 bytes are also the step between entries that
// CVumoGetCountryCodes passes as entrySize.
static_assert(sizeof(VumoCountryCode) == 196);
static_assert(offsetof(VumoSysMsg, create_time) == 136);
// SysMsgCommand sizes its block as a ListHeader followed by the records, so whatever precedes
// items has to stay in step with that header.
static_assert(offsetof(VumoSysMsgList, items) == 8);

extern "C" {

VUMOCMS_API int CVumoLogIn(const char* user_name, const char* user_pass, const char* /*phone_code: not sent*/,
                           const char* location, const char* app_lang, const char* push_id, char* user_id) {
  // Held from setting the credentials until the new ones are stored, so two log-ins at once run
  // one after the other and neither is signed with the other's name and password. CVumoUserEdit
  // takes the same mutex.
  ApiLock lock(ApiMutex());
  // The log-in request is signed with the credentials it logs in with.
  SetCredentials(user_name, user_pass);
  // A std::string cannot be built from a null pointer, so null becomes empty text. The copies also
  // keep the values as they were at the start of the call, even if user_id shares a buffer with
  // one of the inputs.
  const std::string name = user_name ? user_name : "";
  const std::string pass = user_pass ? user_pass : "";
  return RunCommand(UserApi("CVumoLogIn", "UserAuth", 8), ObjectBody([&](cJSON* b) {
                      return AddText(b, "user_name", user_name) && AddText(b, "user_pass", user_pass) &&
                             AddText(b, "app_device_id", "1") && AddInt(b, "app_type", 4) &&
                             AddText(b, "app_lang", app_lang) && AddText(b, "location", location) &&
                             AddText(b, "push_id", push_id);
                    }),
                    [&](const cJSON* reply) {
                      // The id is optional: with a null user_id the log-in goes ahead and the id
                      // is dropped. Otherwise the caller's buffer must hold 64 bytes.
                      if (user_id != nullptr)
                        ReadTextBounded(cJSON_GetObjectItemCaseSensitive(reply, "body"), "user_id", user_id, 64);
                      // The stored name and password change only in this handler, once there is a
                      // reply to process. SetCredentials has already run by then, whatever the
                      // outcome.
                      SetStoredUserName(name.c_str());
                      SetStoredPassword(pass.c_str());
                      return 0;
                    });
}

// Sends no body members, and does not itself touch the name and password that CVumoLogIn stored.
VUMOCMS_API int CVumoLogOut(void) { return NoOutput(UserApi("CVumoLogOut", "UserLogout", 14), nullptr); }

VUMOCMS_API int CVumoUserRegV2(const char* phone_code, const char* user_name, int user_type, const char* core_code) {
  // user_type is a number, so Texts cannot build this body. The && chain adds the members in order
  // and stops at the first one that fails.
  return NoOutput(UserApi("CVumoUserRegV2", "UserRegV2", 3, 16384), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddInt(b, "user_type", user_type) && AddText(b, "core_code", core_code);
                  }));
}

VUMOCMS_API int CVumoUserRegCheckV2(const char* phone_code, const char* user_name, const char* verification_code,
                                   const char* user_pass) {
  // The password and the verification code travel in this call; CVumoUserRegV2 sends neither.
  return NoOutput(UserApi("CVumoUserRegCheckV2", "UserRegCheckV2", 5),
                  Texts({{"phone_code", phone_code}, {"user_name", user_name}, {"user_pass", user_pass},
                         {"verification_code", verification_code}}));
}

VUMOCMS_API int CVumoVerifyUserNameV2(const char* phone_code, const char* user_name, const char* verification_code,
                                     int verify_type) {
  return NoOutput(UserApi("CVumoVerifyUserNameV2", "VerifyUserName", 4, 16384), ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddInt(b, "verify_type", verify_type) && AddText(b, "verification_code", verification_code);
                  }));
}

VUMOCMS_API int CVumoUserForgetPwdV2(const char* phone_code, const char* user_name) {
  return NoOutput(UserApi("CVumoUserForgetPwdV2", "UserForgetPwd", 6),
                  Texts({{"phone_code", phone_code}, {"user_name", user_name}}));
}

VUMOCMS_API int CVumoUserForgetPwdCheckV2(const char* phone_code, const char* user_name, const char* check_code,
                                         const char* new_pass) {
  // The stored password is left alone here, unlike in CVumoUserEdit. It changes when CVumoLogIn is
  // next called with the new one and its reply is handled.
  return NoOutput(UserApi("CVumoUserForgetPwdCheckV2", "UserForgetPwdCheck", 7),
                  Texts({{"phone_code", phone_code}, {"user_name", user_name}, {"check_code", check_code},
                         {"new_pass", new_pass}}));
}

VUMOCMS_API int CVumoUserEdit(int /*unused*/, const char* new_pass) {
  // Covers both the request and the update after it, so a log-in on another thread cannot store
  // its own password in between and have it overwritten.
  ApiLock lock(ApiMutex());
  const int r = NoOutput(UserApi("CVumoUserEdit", "UserEdit", 10), Texts({{"new_pass", new_pass}}));
  // Updated only on a result of 0, so a failed edit leaves the old password stored.
  if (r == 0) SetStoredPassword(new_pass);
  return r;
}

VUMOCMS_API int CVumoUserInfo(const char* user_name, VumoUserInfo* info) {
  if (info == nullptr) return kNotSent;
  return RunCommand(UserApi("CVumoUserInfo", "UserInfo", 9), Texts({{"user_name", user_name}}),
                    [&](const cJSON* reply) {
                      // The handler returns 0 whichever fields it finds, so success does not mean
                      // that every member of info was filled.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), info, kUserInfoFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserSetLikeName(const char* like_name) {
  return NoOutput(UserApi("CVumoUserSetLikeName", "UserSetLikeName", 11), Texts({{"like_name", like_name}}));
}

VUMOCMS_API int CVumoUserSetSign(const char* sign_text) {
  return NoOutput(UserApi("CVumoUserSetSign", "UserSetSign", 12), Texts({{"sign_text", sign_text}}));
}

VUMOCMS_API int CVumoUserSetPhoto(const char* photo_str) {
  // The photo travels as a text member of the JSON body, so it has to be null-terminated text and
  // not raw image bytes.
  return NoOutput(UserApi("CVumoUserSetPhoto", "UserSetPhoto", 13), Texts({{"photo_str", photo_str}}));
}

// The block is sized for a full page: 250 entries of 196 bytes take 49000 of its 61440 bytes,
// leaving room for the header. Raising the page size or growing VumoCountryCode means checking
// that sum again.
VUMOCMS_API int CVumoGetCountryCodes(const char* /*unused*/, VumoCountryCodeList** list) {
  // Walked while an element has both codes.
  return ListCommand(WithPage(UserApi("CVumoGetCountryCodes", "GetCountryCodes", 1, 30720), 1, 250),
                     Texts({{"ipaddr", ""}}), list,
                     ListFill{.blockSize = 61440, .entrySize = sizeof(VumoCountryCode), .fields = kCountryFields,
                              .stopWithout = "country_code", .stopWithout2 = "phone_code", .totalFromReply = true});
}

VUMOCMS_API int CVumoGetCurrentCountryCode(const char* location, const char* ipaddr, VumoCurrentCountry* country) {
  return RecordCommand(
      WithPage(UserApi("CVumoGetCurrentCountryCode", "GetCurrentCountryCode", 2, 6144), 1, 10),
      AddressInfo(location, ipaddr), country, kCurrentCountryFields);
}

VUMOCMS_API int CVumoGetSysMsgListV2(double end_time, unsigned total_num, VumoSysMsgList** list) {
  // The reply buffer grows with total_num. If the capacity comes out as 0, SysMsgCommand returns
  // kNotSent.
  return SysMsgCommand(UserApi("CVumoGetSysMsgListV2", "GetSysMsgListV2", 15, ScaledCapacity(total_num, 1024)), end_time,
                       total_num, list, &FillSysMsgV2);
}

VUMOCMS_API int CVumoSetSysMsgReadV2(const char* msg_id) {
  return NoOutput(UserApi("CVumoSetSysMsgReadV2", "SetSysMsgReadV2", 16), Texts({{"msg_id", msg_id}}));
}

VUMOCMS_API int CVumoDeleteSystemMsg(const char* msg_id, int clear_all) {
  // Both members are sent whatever clear_all holds; no choice between one message and all of them
  // is made on this side.
  return NoOutput(UserApi("CVumoDeleteSystemMsg", "DeleteSystemMsg", 17), ObjectBody([&](cJSON* b) {
                    return AddText(b, "msg_id", msg_id) && AddInt(b, "clear_all", clear_all);
                  }));
}

VUMOCMS_API int CVumoFreeGetCountryCodes(VumoCountryCodeList** list) { return ReleaseList(list); }
// SysMsgCommand puts the header and the records in a single allocation, so one release covers the
// whole list. The caller owns it from the moment the pointer is set.
VUMOCMS_API int CVumoFreeGetSysMsgListV2(VumoSysMsgList** list) { return ReleaseList(list); }

// --- V5 ---

VUMOCMS_API int CVumoGetUserAgreementV5(const char* app_lang, VumoUserAgreement* agreement) {
  if (agreement == nullptr) return kNotSent;
  return RunCommand(V5Api("CVumoGetUserAgreementV5", "GetUserAgreement", 4, PathFamily::kV5User, 5120),
                    Texts({{"app_lang", app_lang}}), [&](const cJSON* reply) {
                      // Fills the texts only. This call does not write accept_agreement, so that
                      // member keeps whatever the caller had in it.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), agreement, kAgreementTexts);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserAgreementCheckV5(const char* app_lang, VumoUserAgreement* agreement) {
  if (agreement == nullptr) return kNotSent;
  return RunCommand(V5Api("CVumoUserAgreementCheckV5", "UserAgreementCheck", 10, PathFamily::kV5User, 5120),
                    Texts({{"app_lang", app_lang}}), [&](const cJSON* reply) {
                      const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
                      // Read on its own because kAgreementTexts is shared with
                      // CVumoGetUserAgreementV5, which leaves this member alone.
                      ReadInt(body, "accept_agreement", &agreement->accept_agreement);
                      FillFields(body, agreement, kAgreementTexts);
                      return 0;
                    });
}

VUMOCMS_API int CVumoAcceptUserAgreementV5(int accept_agreement, const char* agreement_ver,
                                           const char* agreement_lang) {
  return NoOutput(V5Api("CVumoAcceptUserAgreementV5", "AcceptUserAgreement", 11, PathFamily::kV5User),
                  ObjectBody([&](cJSON* b) {
                    return AddInt(b, "accept_agreement", accept_agreement) &&
                           AddText(b, "agreement_ver", agreement_ver) && AddText(b, "agreement_lang", agreement_lang);
                  }));
}

VUMOCMS_API int CVumoAccountComplaintV5(const char* phone_code, const char* user_name, int user_type,
                                        const char* contacts_code, const char* contacts, const char* region_code,
                                        const char* reason) {
  return NoOutput(V5Api("CVumoAccountComplaintV5", "AccountComplaint", 11, PathFamily::kV5Client, 1024),
                  ObjectBody([&](cJSON* b) {
                    return AddText(b, "phone_code", phone_code) && AddText(b, "user_name", user_name) &&
                           AddInt(b, "user_type", user_type) && AddText(b, "contacts_code", contacts_code) &&
                           AddText(b, "contacts", contacts) && AddText(b, "region_code", region_code) &&
                           AddText(b, "reason", reason);
                  }));
}

VUMOCMS_API int CVumoAppUpdateCheckV5(const char* version_name, const char* version_code, const char* client_id,
                                      int client_type, const char* app_lang, const char* package_name,
                                      int channel_code, VumoAppUpdateInfo* info) {
  if (info == nullptr) return kNotSent;
  return RunCommand(V5Api("CVumoAppUpdateCheckV5", "AppUpdateCheck", 11, PathFamily::kV5Client, 8192),
                    ObjectBody([&](cJSON* b) {
                      return AddText(b, "version_name", version_name) && AddText(b, "version_code", version_code) &&
                             AddText(b, "client_id", client_id) && AddInt(b, "client_type", client_type) &&
                             AddText(b, "app_lang", app_lang) && AddText(b, "package_name", package_name) &&
                             AddInt(b, "channel_code", channel_code);
                    }),
                    [&](const cJSON* reply) {
                      const cJSON* body = cJSON_GetObjectItemCaseSensitive(reply, "body");
                      ReadInt(body, "has_new", &info->has_new);
                      // For any other value the remaining members of info are left as they were,
                      // so callers have to check has_new before using them.
                      if (info->has_new == 1) FillFields(body, info, kUpdateFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetCountryCodesV5(const char* app_lang, const char* ipaddr, VumoRegionCodeList** list) {
  // An element lacking region_code or phone_code ends the walk, so entries after it are dropped
  // even if they are complete. The block allows just under 512 bytes for each of the 400 entries
  // on a page, which limits how far VumoRegionCode can grow.
  return ListCommand(
      WithPage(V5Api("CVumoGetCountryCodesV5", "GetRegionCodes", 1, PathFamily::kV5Client, 204800), 1, 400),
      Texts({{"app_lang", app_lang}, {"ipaddr", ipaddr}}), list,
      ListFill{.blockSize = 204800, .entrySize = sizeof(VumoRegionCode), .fields = kRegionFields,
               .stopWithout = "region_code", .stopWithout2 = "phone_code", .totalFromReply = true});
}

VUMOCMS_API int CVumoGetCurrentRegionCodeV5(const char* location, const char* ipaddr, VumoCurrentRegion* region) {
  if (region == nullptr) return kNotSent;
  return RunCommand(
      WithPage(V5Api("CVumoGetCurrentRegionCodeV5", "GetCurrentRegionCode", 1, PathFamily::kV5Client, 5120), 1, 10),
      AddressInfo(location, ipaddr), [&](const cJSON* reply) {
        // The reply's count is checked against the real array length, so the walk does not depend
        // on the count alone.
        const int total = ClampCount(cJSON_GetObjectItemCaseSensitive(reply, "count"), ArraySize(BodyArray(reply)));
        // Each element walked is copied into the one record: the last one stands.
        WalkArray(BodyArray(reply), total, [&](const cJSON* e, int) {
          // Stops before copying. If the first element has no country_code, region is left
          // untouched and the call still returns 0.
          if (cJSON_GetObjectItemCaseSensitive(e, "country_code") == nullptr) return WalkStep::kStop;
          FillFields(e, region, kCurrentRegionFields);
          return WalkStep::kStore;
        });
        return 0;
      });
}

VUMOCMS_API int CVumoGetSysMsgListV5(double end_time, unsigned total_num, VumoSysMsgList** list) {
  // Allows more reply space per message than the V2 list does, 1536 against 1024, and uses the
  // filler that selects fields by type.
  return SysMsgCommand(V5Api("CVumoGetSysMsgListV5", "GetSysMsgList", 5, PathFamily::kV5Msg,
                             ScaledCapacity(total_num, 1536)),
                       end_time, total_num, list, &FillSysMsgV5);
}

VUMOCMS_API int CVumoSetSysMsgReadV5(const char* msg_id) {
  return NoOutput(V5Api("CVumoSetSysMsgReadV5", "SetSysMsgRead", 6, PathFamily::kV5Msg), Texts({{"msg_id", msg_id}}));
}

VUMOCMS_API int CVumoDeleteSystemMsgV5(const char* msg_id, int clear_all) {
  return NoOutput(V5Api("CVumoDeleteSystemMsgV5", "DeleteSystemMsg", 7, PathFamily::kV5Msg), ObjectBody([&](cJSON* b) {
                    // Here the id goes out as an array with one entry, where CVumoDeleteSystemMsg
                    // sends plain text. The array is the msg_id parameter itself, reached through
                    // its address, which stays valid for the whole call.
                    return AddTextArray(b, "msg_ids", &msg_id, 1) && AddInt(b, "clear_all", clear_all);
                  }));
}

VUMOCMS_API int CVumoFreeGetCountryCodesV5(VumoRegionCodeList** list) { return ReleaseList(list); }
// The V5 list is allocated by the same SysMsgCommand as the V2 one, so it is released the same
// way.
VUMOCMS_API int CVumoFreeGetSysMsgListV5(VumoSysMsgList** list) { return ReleaseList(list); }

}  // extern "C"
