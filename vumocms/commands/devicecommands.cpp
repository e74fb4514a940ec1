// Device commands of the user API (/apiv3/user, user header).
#include <algorithm>
#include <cstring>

#include "cmsresult.h"
#include "commandkit.h"
#include "devmsgfields.h"
#include "replyfields.h"
#include "textcopy.h"
#include "vumocms/devices.h"

namespace vumocms {
namespace {

using R = VumoDeviceProductInfo;
// VUMO_FIELD turns the member name into the JSON key, so renaming a member of the record also
// changes which reply value is read.
constexpr Field kProductInfoFields[] = {
    VUMO_FIELD(R, device_id, kUnbounded),    VUMO_FIELD(R, photo_path, kUnbounded),
    VUMO_FIELD(R, product_code, kUnbounded), VUMO_FIELD(R, fac_name, kUnbounded),
    VUMO_FIELD(R, fac_phone, kUnbounded),    VUMO_FIELD(R, fac_website, kUnbounded),
    VUMO_FIELD(R, fac_mallsite, kUnbounded), VUMO_FIELD(R, fac_logopath, kUnbounded),
    VUMO_FIELD(R, is_media, kInt)};
// Unlike the table for a single device, this one also reads core_code and class_code. The
// single-device command leaves those two members as the caller had them.
constexpr Field kProductInfoListFields[] = {
    VUMO_FIELD(R, device_id, kUnbounded),    VUMO_FIELD(R, photo_path, kUnbounded),
    VUMO_FIELD(R, product_code, kUnbounded), VUMO_FIELD(R, core_code, kUnbounded),
    VUMO_FIELD(R, fac_name, kUnbounded),     VUMO_FIELD(R, fac_phone, kUnbounded),
    VUMO_FIELD(R, fac_website, kUnbounded),  VUMO_FIELD(R, fac_mallsite, kUnbounded),
    VUMO_FIELD(R, fac_logopath, kUnbounded), VUMO_FIELD(R, class_code, kUnbounded),
    VUMO_FIELD(R, is_media, kInt)};

using C = VumoDeviceCheckItem;
constexpr Field kCheckFields[] = {VUMO_FIELD(C, device_id, kUnbounded), VUMO_FIELD(C, is_added, kInt),
                                  VUMO_FIELD(C, owner_name, kUnbounded), VUMO_FIELD(C, owner_like_name, kUnbounded),
                                  VUMO_FIELD(C, online, kInt)};

using Rom = VumoRomCheckItemV2;
// Each text here is bounded by the full size of its member, and create_time is read as a double
// rather than an integer.
constexpr Field kRomV2Fields[] = {VUMO_FIELD(Rom, device_id, kBounded),   VUMO_FIELD(Rom, rom_ver, kBounded),
                                  VUMO_FIELD(Rom, change_log, kBounded),  VUMO_FIELD(Rom, create_time, kDouble),
                                  VUMO_FIELD(Rom, rom_status, kInt),      VUMO_FIELD(Rom, rom_cur_ver, kBounded),
                                  VUMO_FIELD(Rom, down_url, kBounded),    VUMO_FIELD(Rom, rom_md5, kBounded)};


using L = VumoDeviceListItem;
// The texts carry explicit bounds instead of the member sizes, so resizing a member does not
// change how much is copied; each bound must stay within its member. A missing channel_num becomes
// 1, while the other integers are left alone when their key is missing.
constexpr Field kDevListFields[] = {
    VUMO_FIELD_N(L, device_id, kBounded, 64), VUMO_FIELD_N(L, like_name, kBounded, 48),
    VUMO_FIELD_N(L, sn, kBounded, 48),        VUMO_FIELD_N(L, location, kBounded, 48),
    VUMO_FIELD_N(L, ipaddr, kBounded, 64),    VUMO_FIELD_N(L, owner_name, kBounded, 128),
    VUMO_FIELD_N(L, owner_like_name, kBounded, 48), VUMO_FIELD(L, share_type, kInt),
    VUMO_FIELD(L, device_type, kInt),         VUMO_FIELD(L, online, kInt),
    VUMO_FIELD(L, channel_num, kIntOr1),      VUMO_FIELD(L, get_type, kInt),
    VUMO_FIELD(L, is_like, kInt),             VUMO_FIELD_N(L, class_code, kBounded, 48)};

using D = VumoDeviceDetail;
// channel_num is a plain integer copy here, so a reply without it leaves the caller's value in
// place instead of setting 1 as the device list does.
constexpr Field kDetailFields[] = {
    VUMO_FIELD(D, device_id, kUnbounded),  VUMO_FIELD(D, like_name, kUnbounded),
    VUMO_FIELD(D, sn, kUnbounded),         VUMO_FIELD(D, location, kUnbounded),
    VUMO_FIELD(D, ipaddr, kUnbounded),     VUMO_FIELD(D, owner_name, kUnbounded),
    VUMO_FIELD(D, owner_like_name, kUnbounded), VUMO_FIELD(D, channel_num, kInt),
    VUMO_FIELD(D, device_type, kInt),      VUMO_FIELD(D, online, kInt)};

using S = VumoDeviceService;
constexpr Field kServiceFields[] = {VUMO_FIELD(S, device_id, kBounded), VUMO_FIELD(S, service_type, kInt),
                                    VUMO_FIELD(S, service_arg, kBounded), VUMO_FIELD(S, service_value, kInt),
                                    VUMO_FIELD(S, expire_time, kDouble)};

// Block size shared by three list commands. After the 8-byte header it has space for 47 check
// items of 256 bytes, 15 ROM items of 784 bytes or 6 product records of 2020 bytes.
constexpr size_t kBlock12K = 12288;

// The builder keeps the pointer and not the text, so the caller's string must stay valid until the
// command returns.
BodyBuilder DeviceIdBody(const char* device_id) {
  return ObjectBody([device_id](cJSON* b) { return AddText(b, "device_id", device_id); });
}

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// Callers compile against these record layouts and the entry size is also the step between list
// entries, so a changed size must fail the build rather than shift every entry after the first.
static_assert(sizeof(VumoDeviceProductInfo) == 2020);
static_assert(sizeof(VumoDeviceCheckItem) == 256);
static_assert(sizeof(VumoRomCheckItemV2) == 784);
static_assert(offsetof(VumoRomCheckItemV2, create_time) == 384);
static_assert(sizeof(VumoDeviceListItem) == 1096);
static_assert(sizeof(VumoDeviceService) == 1104);
// CVumoGetDevMsgListV3 sizes its block at 2048 bytes per message, so a larger record would no
// longer fit its share.
static_assert(sizeof(VumoDevMsg) <= 2048);
// A count of 4 bytes, a device id of 64 and 83 user slots of 48 make 4052 bytes, which fits the
// 4096-byte block that CVumoUserDeviceShareList allocates.
static_assert(sizeof(VumoDeviceShareList) == 4 + 64 + 83 * 48);
// FillList writes the first entry directly behind the list header, so items must begin at offset 8
// for callers to find it.
static_assert(offsetof(VumoDeviceCheckList, items) == 8 && offsetof(VumoDeviceList, items) == 8);
static_assert(offsetof(VumoDeviceServiceList, items) == 8);

extern "C" {

VUMOCMS_API int CVumoDeviceCheckIsAdded(const char** device_ids, unsigned device_count, VumoDeviceCheckList** list) {
  // The reply gets 1024 bytes per device id, so 5 ids allow 5120 bytes. With no ids the capacity
  // is 0 and ListCommand returns kNotSent without sending. An element lacking device_id ends the
  // list, even if complete ones follow it.
  return ListCommand(UserApi("CVumoDeviceCheckIsAdded", "DeviceCheckIsAdded", 3, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = kBlock12K, .entrySize = sizeof(VumoDeviceCheckItem), .fields = kCheckFields,
                              .stopWithout = "device_id"});
}

VUMOCMS_API int CVumoDeviceProductInfo(const char* device_id, VumoDeviceProductInfo* info) {
  // The single id is passed as an array of one by taking the address of the parameter. That
  // address is valid only during this call, which is enough because the body is used before
  // RecordCommand returns.
  return RecordCommand(UserApi("CVumoDeviceProductInfo", "DeviceInfo", 3), DeviceIdsBody(&device_id, 1), info,
                       kProductInfoFields);
}

VUMOCMS_API int CVumoDeviceRomCheckV2(const char** device_ids, int device_count, VumoRomCheckListV2** list) {
  // The reply capacity is the default here and does not grow with device_count. No key is required
  // of an element, so one without device_id still takes an entry. The list's total is the reply's
  // own count, which can exceed the number of entries stored.
  return ListCommand(UserApi("CVumoDeviceRomCheckV2", "DeviceRomCheckV2", 3), DeviceIdsBody(device_ids, device_count),
                     list,
                     ListFill{.blockSize = kBlock12K, .entrySize = sizeof(VumoRomCheckItemV2), .fields = kRomV2Fields,
                              .totalFromReply = true, .limitByTotal = true});
}

VUMOCMS_API int CVumoDevicesProductInfoList(const char** device_ids, unsigned device_count,
                                            VumoDeviceProductInfoList** list) {
  // The same DeviceInfo command as for a single device, but with a capacity scaled by the number
  // of ids and with each element stored as a list entry. As totalFromReply stays false, total
  // equals the number of entries stored.
  return ListCommand(UserApi("CVumoDevicesProductInfoList", "DeviceInfo", 3, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = kBlock12K, .entrySize = sizeof(VumoDeviceProductInfo),
                              .fields = kProductInfoListFields, .stopWithout = "device_id"});
}

// Does not go through ListCommand, because that wants the block size before sending and here it
// depends on the reply. The checks ListCommand would make on the list pointer and the capacity are
// therefore repeated by hand.
VUMOCMS_API int CVumoGetDevMsgListV3(const char* device_id, int msg_type, int page, int page_size, double start_time,
                                     double end_time, unsigned total_num, VumoDevMsgList** list) {
  if (list == nullptr) return kNotSent;
  // total_num sets the reply capacity at 1024 bytes per message, up to the 16 MiB cap. A value of
  // 0 gives capacity 0, and the command is refused below.
  const CommandSpec spec =
      WithPage(UserApi("CVumoGetDevMsgListV3", "GetDevMsgList", 17, ScaledCapacity(total_num, 1024)), page, page_size);
  if (spec.replyCapacity == 0) return kNotSent;
  return RunCommand(spec,
                    ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddInt(b, "msg_type", msg_type) &&
                             AddDouble(b, "start_time", start_time) && AddDouble(b, "end_time", end_time) &&
                             AddDouble(b, "total_num", total_num);
                    }),
                    [&](const cJSON* reply) {
                      // The block is total × 2048 bytes, total clamped to the elements sent.
                      const int total = ClampCount(cJSON_GetObjectItemCaseSensitive(reply, "count"),
                                                   ArraySize(BodyArray(reply)));
                      // With a reply count of 50 and 10 elements, total is 10 and the block size
                      // 20480. With no elements the size is 0, FillList raises the room to at
                      // least 0, and the caller still gets a list holding just a header.
                      return TakeList(reply,
                                      ListFill{.blockSize = static_cast<size_t>(total) * 2048,
                                               .entrySize = sizeof(VumoDevMsg), .fields = kDevMsgFields,
                                               .totalFromReply = true, .limitByTotal = true},
                                      list);
                    });
}

VUMOCMS_API int CVumoHandleUserDeviceShare(const char* device_id, const char* msg_id, int action) {
  // The && chain stops at the first member that cannot be added, and the builder then returns
  // false. The lambda captures the parameters by reference, so it must not be kept beyond this
  // call.
  return RunCommand(UserApi("CVumoHandleUserDeviceShare", "HandleUserDeviceShare", 4), ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddText(b, "msg_id", msg_id) &&
                             AddInt(b, "action", action);
                    }),
                    nullptr);
}

VUMOCMS_API int CVumoPushSetRead(int msg_id) {
  // msg_id is sent as a number here, whereas CVumoHandleUserDeviceShare sends its msg_id as text.
  return RunCommand(UserApi("CVumoPushSetRead", "PushSetRead", 12),
                    ObjectBody([&](cJSON* b) { return AddInt(b, "msg_id", msg_id); }), nullptr);
}

VUMOCMS_API int CVumoUserDevList(int get_type, int page, int page_size, VumoDeviceList** list) {
  // page_size has three uses: it scales the reply capacity, goes into the spec as the page size,
  // and limits the entries taken. A page_size of 20 allows 20480 reply bytes and at most 20
  // entries; zero or less makes the capacity 0, so nothing is sent. The block has space for 32
  // entries of 1096 bytes, so a larger page cannot be returned whole.
  return ListCommand(
      WithPage(UserApi("CVumoUserDevList", "UserDeviceList", 1, ScaledCapacity(page_size, 1024)), page, page_size),
      ObjectBody([&](cJSON* b) { return AddInt(b, "get_type", get_type); }), list,
      ListFill{.blockSize = 35840, .entrySize = sizeof(VumoDeviceListItem), .fields = kDevListFields,
               .stopWithout = "device_id", .totalFromReply = true, .limitByTotal = true, .limit = page_size});
}

VUMOCMS_API int CVumoUserDevServicesApply(const char* device_id, int service_type, int service_value) {
  return RunCommand(UserApi("CVumoUserDevServicesApply", "UserDeviceServicesApply", 17), ObjectBody([&](cJSON* b) {
                      if (!AddText(b, "device_id", device_id)) return false;
                      // The new object already belongs to the body, so a failure in the lines
                      // below needs no separate delete. A null result means it could not be
                      // created, and the builder then reports failure.
                      cJSON* service = cJSON_AddObjectToObject(b, "service");
                      return service && AddInt(service, "service_type", service_type) &&
                             AddInt(service, "service_value", service_value);
                    }),
                    nullptr);
}

VUMOCMS_API int CVumoUserDevServicesGet(const char* device_id, VumoDeviceServiceList** list) {
  if (list == nullptr) return kNotSent;
  return RunCommand(UserApi("CVumoUserDevServicesGet", "UserDeviceServicesGet", 17), DeviceIdBody(device_id),
                    [&](const cJSON* reply) {
                      void* block = nullptr;
                      // Called directly rather than through TakeList, because the header has to be
                      // rewritten before the caller sees the block. The 4096 bytes have space for
                      // 3 services of 1104 bytes.
                      const int r = FillList(reply,
                                             ListFill{.blockSize = 4096, .entrySize = sizeof(VumoDeviceService),
                                                      .fields = kServiceFields, .totalFromReply = true,
                                                      .limitByTotal = true},
                                             &block);
                      // On failure the caller's list pointer has not been touched.
                      if (r != 0) return r;
                      // This list keeps its count in the first int.
                      auto* head = static_cast<ListHeader*>(block);
                      // The order matters, as clearing count first would lose the number of
                      // entries. If the reply's count is 9 and 2 entries were stored, total
                      // changes from 9 to 2 and count becomes 0, so the reply's own count is not
                      // passed on.
                      head->total = head->count;
                      head->count = 0;
                      *list = static_cast<VumoDeviceServiceList*>(block);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserDevShareDel(const char* device_id) {
  // The body is the same as for CVumoUserDeviceDel; only the command name and the request id tell
  // the two requests apart.
  return RunCommand(UserApi("CVumoUserDevShareDel", "UserDeviceShareDel", 7), DeviceIdBody(device_id), nullptr);
}

VUMOCMS_API int CVumoUserDeviceAdd(const char* device_id, const char* like_name) {
  // CVumoUserDeviceEdit sends the same two members under the same request id, so the command name
  // alone decides between adding and editing.
  return RunCommand(UserApi("CVumoUserDeviceAdd", "UserDeviceAdd", 6), ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddText(b, "like_name", like_name);
                    }),
                    nullptr);
}

VUMOCMS_API int CVumoUserDeviceDel(const char* device_id) {
  return RunCommand(UserApi("CVumoUserDeviceDel", "UserDeviceDel", 5), DeviceIdBody(device_id), nullptr);
}

VUMOCMS_API int CVumoUserDeviceDetailInfo(const char* device_id, VumoDeviceDetail* detail) {
  if (detail == nullptr) return kNotSent;
  return RunCommand(UserApi("CVumoUserDeviceDetailInfo", "UserDeviceDetailInfo", 17), DeviceIdBody(device_id),
                    [&](const cJSON* reply) {
                      // In this reply body is itself the object and not an array, so
                      // RecordCommand, which takes the first array element, does not fit. If body
                      // is missing or not an object, detail stays unchanged and the result is
                      // still 0.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), detail, kDetailFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserDeviceEdit(const char* device_id, const char* like_name) {
  return RunCommand(UserApi("CVumoUserDeviceEdit", "UserDeviceEdit", 6), ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddText(b, "like_name", like_name);
                    }),
                    nullptr);
}

VUMOCMS_API int CVumoUserDeviceShare(const char* device_id, const char* user_name, int action, int need_confirm) {
  return RunCommand(UserApi("CVumoUserDeviceShare", "UserDeviceShare", 3), ObjectBody([&](cJSON* b) {
                      cJSON* shares = cJSON_AddArrayToObject(b, "shares");
                      cJSON* share = cJSON_CreateObject();
                      // The array owns the share only after a successful add. Until then the share
                      // must be deleted here, and cJSON_Delete accepts null, so one branch covers
                      // all three failures. The array itself belongs to the body and is not
                      // deleted.
                      if (shares == nullptr || share == nullptr || !cJSON_AddItemToArray(shares, share)) {
                        cJSON_Delete(share);
                        return false;
                      }
                      // From here on the share is reachable from the body, so a failed add must
                      // only return false; deleting the share as well would free it twice.
                      return AddText(share, "device_id", device_id) && AddText(share, "user_name", user_name) &&
                             AddInt(share, "action", action) && AddInt(share, "need_confirm", need_confirm);
                    }),
                    nullptr);
}

VUMOCMS_API int CVumoUserDeviceShareList(const char* device_id, VumoDeviceShareList** list) {
  if (list == nullptr) return kNotSent;
  // The page is fixed at page 1 with 50 entries, and the caller has no way to ask for another.
  return RunCommand(WithPage(UserApi("CVumoUserDeviceShareList", "UserDeviceShareList", 6), 1, 50),
                    DeviceIdBody(device_id), [&](const cJSON* reply) {
                      // The block has its own layout with the count first and device_id behind it,
                      // so FillList cannot fill it. The caller's pointer is set only after the
                      // walk.
                      auto* block = static_cast<VumoDeviceShareList*>(AllocListBlock(4096));
                      if (block == nullptr) return kNotSent;
                      const cJSON* element = nullptr;
                      const cJSON* body = BodyArray(reply);
                      cJSON_ArrayForEach(element, body) {
                        // Each element starts the slots again: the last one is what the list shows.
                        block->count = 0;
                        ReadTextBounded(element, "device_id", block->device_id, sizeof block->device_id);
                        const cJSON* field = cJSON_GetObjectItemCaseSensitive(element, "share_users");
                        // cJSON_ArrayForEach would also step through the members of an object, so
                        // anything but an array is replaced by null, which the loop treats as
                        // empty.
                        const cJSON* users = cJSON_IsArray(field) ? field : nullptr;
                        const cJSON* user = nullptr;
                        cJSON_ArrayForEach(user, users) {
                          // The struct has 83 user slots; further users are dropped, and count
                          // stays at 83.
                          if (block->count == 83) break;
                          // Each user is stored as printed JSON, so a plain string keeps its
                          // quotes and they use up two of the 48 bytes. The printed text is a
                          // separate allocation and is freed once copied.
                          char* printed = cJSON_Print(user);
                          CopyBounded(block->users[block->count], sizeof block->users[0], printed);
                          cJSON_free(printed);
                          ++block->count;
                        }
                      }
                      *list = block;
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserSetLike(const char* device_id, int active) {
  return RunCommand(UserApi("CVumoUserSetLike", "UserSetLike", 17), ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddInt(b, "active", active);
                    }),
                    nullptr);
}

// The lists come from AllocListBlock, so callers return them through these exports instead of
// freeing them themselves. Each takes the address of the caller's list pointer, not the pointer
// itself.
VUMOCMS_API int CVumoFreeDeviceCheckIsAdded(VumoDeviceCheckList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDeviceRomCheckV2(VumoRomCheckListV2** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDevicesProductInfoList(VumoDeviceProductInfoList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetDevMsgListV3(VumoDevMsgList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeUserDevList(VumoDeviceList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDevServicesGet(VumoDeviceServiceList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeUserDeviceShareList(VumoDeviceShareList** list) { return ReleaseList(list); }

}  // extern "C"
