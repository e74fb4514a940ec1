// Device commands of the V5 API (/v5/device, terminal header).
#include "cmsresult.h"
#include "commandkit.h"
#include "replyfields.h"
#include "vumocms/devices.h"

namespace vumocms {
namespace {

using R = VumoDeviceProductInfo;
// Builds the V5 device requests and unpacks their replies into structs and lists that cross a C
// interface. Each request function describes its call in a CommandSpec, pairs it with a body
// builder and hands both to one runner: NoOutput when the result code is enough, RecordCommand or
// RunCommand for a single struct, ListCommand for a list. The constexpr tables name the struct
// members that a reply fills, so a member missing from the table used by a call is not filled by
// it. A list handed out here goes back through its CVumoFree function at the end, which takes the
// address of the caller's pointer.
constexpr Field kProductInfoFields[] = {
    VUMO_FIELD(R, device_id, kUnbounded),    VUMO_FIELD(R, photo_path, kUnbounded),
    VUMO_FIELD(R, product_mode, kUnbounded), VUMO_FIELD(R, fac_name, kUnbounded),
    VUMO_FIELD(R, fac_phone, kUnbounded),    VUMO_FIELD(R, fac_website, kUnbounded),
    VUMO_FIELD(R, fac_mallsite, kUnbounded), VUMO_FIELD(R, fac_logopath, kUnbounded),
    VUMO_FIELD(R, is_media, kInt)};
// Same struct as the table above, with core_code and class_code added. A caller of the
// single-device function therefore does not get these two members from the reply, while a caller
// of the list function does.
constexpr Field kProductInfoListFields[] = {
    VUMO_FIELD(R, device_id, kUnbounded),    VUMO_FIELD(R, photo_path, kUnbounded),
    VUMO_FIELD(R, product_mode, kUnbounded), VUMO_FIELD(R, core_code, kUnbounded),
    VUMO_FIELD(R, fac_name, kUnbounded),     VUMO_FIELD(R, fac_phone, kUnbounded),
    VUMO_FIELD(R, fac_website, kUnbounded),  VUMO_FIELD(R, fac_mallsite, kUnbounded),
    VUMO_FIELD(R, fac_logopath, kUnbounded), VUMO_FIELD(R, class_code, kUnbounded),
    VUMO_FIELD(R, is_media, kInt)};

using C = VumoDeviceCheckItem;
constexpr Field kCheckFields[] = {VUMO_FIELD(C, device_id, kUnbounded), VUMO_FIELD(C, is_added, kInt),
                                  VUMO_FIELD(C, owner_name, kUnbounded), VUMO_FIELD(C, owner_like_name, kUnbounded),
                                  VUMO_FIELD(C, online, kInt),           VUMO_FIELD(C, is_exist, kInt),
                                  VUMO_FIELD(C, is_perfect, kInt)};

using Rom = VumoRomCheckItem;
// Two parallel groups, one plain and one prefixed wifi_. They are not symmetric: down_url and
// rom_md5 exist for the plain group alone, so code that loops over both must not expect a wifi
// counterpart for them.
constexpr Field kRomFields[] = {
    VUMO_FIELD(Rom, device_id, kUnbounded),      VUMO_FIELD(Rom, rom_status, kInt),
    VUMO_FIELD(Rom, rom_ver, kUnbounded),        VUMO_FIELD(Rom, rom_cur_ver, kUnbounded),
    VUMO_FIELD(Rom, create_time, kInt),          VUMO_FIELD(Rom, change_log, kUnbounded),
    VUMO_FIELD(Rom, down_url, kUnbounded),       VUMO_FIELD(Rom, rom_md5, kUnbounded),
    VUMO_FIELD(Rom, wifi_device_id, kUnbounded), VUMO_FIELD(Rom, wifi_rom_status, kInt),
    VUMO_FIELD(Rom, wifi_rom_ver, kUnbounded),   VUMO_FIELD(Rom, wifi_rom_cur_ver, kUnbounded),
    VUMO_FIELD(Rom, wifi_create_time, kInt),     VUMO_FIELD(Rom, wifi_change_log, kUnbounded)};

constexpr Field kOnlineFields[] = {VUMO_FIELD(VumoDeviceOnline, device_id, kUnbounded),
                                   VUMO_FIELD(VumoDeviceOnline, online, kInt)};
constexpr Field kSleepFields[] = {VUMO_FIELD(VumoSleepStatus, device_id, kUnbounded),
                                  VUMO_FIELD(VumoSleepStatus, online, kInt),
                                  VUMO_FIELD(VumoSleepStatus, offline_time, kInt)};
constexpr Field kConfigFields[] = {VUMO_FIELD(VumoProductConfig, device_id, kUnbounded),
                                   VUMO_FIELD(VumoProductConfig, product_config, kUnbounded)};

using L = VumoDeviceListItem;
// Texts use kBounded here, whereas the other tables of these device commands use kUnbounded.
// channel_num also has its own kind, kIntOr1, while kDetailFields reads a member of the same name
// as kInt. Keep these kinds when merging or copying tables, or the two calls change how they read
// a reply.
constexpr Field kMyListFields[] = {
    VUMO_FIELD(L, device_id, kBounded),      VUMO_FIELD(L, like_name, kBounded),
    VUMO_FIELD(L, sn, kBounded),             VUMO_FIELD(L, location, kBounded),
    VUMO_FIELD(L, ipaddr, kBounded),         VUMO_FIELD(L, owner_name, kBounded),
    VUMO_FIELD(L, owner_like_name, kBounded), VUMO_FIELD(L, class_code, kBounded),
    VUMO_FIELD(L, sup_netset, kBounded),     VUMO_FIELD(L, device_feature, kBounded),
    VUMO_FIELD(L, device_cmd, kBounded),     VUMO_FIELD(L, hub_id, kBounded),
    VUMO_FIELD(L, share_type, kInt),         VUMO_FIELD(L, online, kInt),
    VUMO_FIELD(L, get_type, kInt),           VUMO_FIELD(L, is_like, kInt),
    VUMO_FIELD(L, channel_num, kIntOr1)};

using D = VumoDeviceDetail;
constexpr Field kDetailFields[] = {
    VUMO_FIELD(D, device_id, kUnbounded),  VUMO_FIELD(D, like_name, kUnbounded),
    VUMO_FIELD(D, sn, kUnbounded),         VUMO_FIELD(D, location, kUnbounded),
    VUMO_FIELD(D, ipaddr, kUnbounded),     VUMO_FIELD(D, owner_name, kUnbounded),
    VUMO_FIELD(D, owner_like_name, kUnbounded), VUMO_FIELD(D, channel_num, kInt),
    VUMO_FIELD(D, online, kInt),           VUMO_FIELD(D, class_code, kUnbounded),
    VUMO_FIELD(D, sup_netset, kUnbounded)};

// Pins the path family to kV5Device, so a call site gives just the export name, the command
// string, the number and, where the default does not suit, a reply capacity.
CommandSpec Device(const char* name, const char* cmd, int id, size_t capacity = kDefaultReplyCapacity) {
  return V5Api(name, cmd, id, PathFamily::kV5Device, capacity);
}

// Blocks of "room for the header and n entries".
size_t RoomFor(long long n, size_t entry) { return sizeof(ListHeader) + ScaledCapacity(n, entry); }

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// The sizes are fixed because callers see these structs through the C interface and the ROM list
// multiplies by the entry size. A member that changes the size stops the build here. Swapping two
// members of equal size would not be noticed.
static_assert(sizeof(VumoRomCheckItem) == 1168);
static_assert(sizeof(VumoDeviceDetail) == 700);

extern "C" {

VUMOCMS_API int CVumoDeviceCheckIsAddedV5(const char** device_ids, unsigned device_count, VumoDeviceCheckList** list) {
  // device_count is scaled by 1024 twice, once for the reply capacity and once for the list block.
  // The block does not use RoomFor, so the list header shares that space with the entries. The
  // total is not requested from the reply, unlike in the ROM, online and sleep lists.
  return ListCommand(Device("CVumoDeviceCheckIsAddedV5", "DeviceCheckIsAdded", 1, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = ScaledCapacity(device_count, 1024), .entrySize = sizeof(VumoDeviceCheckItem),
                              .fields = kCheckFields, .stopWithout = "device_id"});
}

VUMOCMS_API int CVumoDeviceProductInfoV5(const char* device_id, VumoDeviceProductInfo* info) {
  // The address of the parameter serves as an array of one id, which lets the single-device call
  // share the body builder of the list calls. The parameter lives until the return expression is
  // finished, so the pointer stays valid for the whole call.
  return RecordCommand(Device("CVumoDeviceProductInfoV5", "DeviceInfo", 3, 5120),
                       DeviceIdsBody(&device_id, 1), info, kProductInfoFields);
}

VUMOCMS_API int CVumoDeviceRomCheckV5(const char** device_ids, unsigned device_count, VumoRomCheckList** list) {
  // The reply capacity and the block grow by different steps: 1024 per id for the reply, one full
  // entry per id for the block. With three ids the block needs 3 * 1168 = 3504 bytes of entries
  // plus the list header, which is why RoomFor is used here.
  return ListCommand(Device("CVumoDeviceRomCheckV5", "DeviceRomCheck", 1, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = RoomFor(device_count, sizeof(VumoRomCheckItem)),
                              .entrySize = sizeof(VumoRomCheckItem), .fields = kRomFields, .totalFromReply = true});
}

VUMOCMS_API int CVumoDevicesProductInfoListV5(const char** device_ids, unsigned device_count,
                                              VumoDeviceProductInfoList** list) {
  // The user-API request (user header), posted on the V5 path.
  CommandSpec spec = UserApi("CVumoDevicesProductInfoListV5", "DeviceInfo", 3, ScaledCapacity(device_count, 1024));
  // Has to come after UserApi, which returns a complete spec, and before ListCommand receives it;
  // changing the builder to Device would change the header as well as the path.
  spec.family = PathFamily::kV5Device;
  return ListCommand(spec, DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = RoomFor(device_count, sizeof(VumoDeviceProductInfo)),
                              .entrySize = sizeof(VumoDeviceProductInfo), .fields = kProductInfoListFields,
                              .stopWithout = "device_id"});
}

VUMOCMS_API int CVumoGetDeviceBatteryStatusV5(const char** device_ids, int device_count) {
  // The caller receives the result code and no reply data, although the name says Get. The feature
  // and wifi password functions below work the same way, so none of the three has a list to
  // release.
  return NoOutput(Device("CVumoGetDeviceBatteryStatusV5", "GetDeviceBatteryStatus", 1),
                  DeviceIdsBody(device_ids, device_count));
}

VUMOCMS_API int CVumoGetDeviceFeatureV5(const char** device_ids, int device_count) {
  return NoOutput(Device("CVumoGetDeviceFeatureV5", "GetDeviceFeature", 1), DeviceIdsBody(device_ids, device_count));
}

VUMOCMS_API int CVumoGetDeviceOnlineInfoV5(const char** device_ids, unsigned device_count,
                                           VumoDeviceOnlineList** list) {
  return ListCommand(Device("CVumoGetDeviceOnlineInfoV5", "GetDeviceOnlineInfo", 1, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = ScaledCapacity(device_count, 1024), .entrySize = sizeof(VumoDeviceOnline),
                              .fields = kOnlineFields, .totalFromReply = true});
}

VUMOCMS_API int CVumoGetDeviceWifiPassV5(const char** device_ids, int device_count) {
  return NoOutput(Device("CVumoGetDeviceWifiPassV5", "GetDeviceWifiPass", 1), DeviceIdsBody(device_ids, device_count));
}

VUMOCMS_API int CVumoGetProductConfigV5(const char** device_ids, unsigned device_count, VumoProductConfigList** list) {
  // The reply capacity is a fixed 5440 bytes whatever device_count is; just the list block grows
  // with the number of ids.
  return ListCommand(Device("CVumoGetProductConfigV5", "GetProductConfig", 1, 5440),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = RoomFor(device_count, sizeof(VumoProductConfig)),
                              .entrySize = sizeof(VumoProductConfig), .fields = kConfigFields, .totalFromReply = true});
}

VUMOCMS_API int CVumoGetSleepStatusV5(const char** device_ids, unsigned device_count, VumoSleepStatusList** list) {
  // Sized like the online list: 1024 bytes per id for both reply and block, with the header taken
  // out of the same space.
  return ListCommand(Device("CVumoGetSleepStatusV5", "GetSleepStatus", 1, ScaledCapacity(device_count, 1024)),
                     DeviceIdsBody(device_ids, device_count), list,
                     ListFill{.blockSize = ScaledCapacity(device_count, 1024), .entrySize = sizeof(VumoSleepStatus),
                              .fields = kSleepFields, .totalFromReply = true});
}

VUMOCMS_API int CVumoMyAllDeviceListV5(int size, int offset, int page, int page_size, VumoDeviceList** list) {
  // page_size governs the memory: it scales the reply capacity and the block and is also the limit
  // on entries. size and offset merely travel in the body. With size = 100 and page_size = 20 the
  // block still has room for 20 entries, so raising size alone does not yield a longer list.
  return ListCommand(
      WithPage(Device("CVumoMyAllDeviceListV5", "MyAllDeviceList", 1, ScaledCapacity(page_size, 1024)), page,
               page_size),
      ObjectBody([&](cJSON* b) { return AddInt(b, "size", size) && AddInt(b, "offset", offset); }), list,
      ListFill{.blockSize = RoomFor(page_size, sizeof(VumoDeviceListItem)), .entrySize = sizeof(VumoDeviceListItem),
               .fields = kMyListFields, .stopWithout = "device_id", .totalFromReply = true, .limitByTotal = true,
               .limit = page_size});
}

VUMOCMS_API int CVumoSetSleepStatusV5(const char* device_id, int online) {
  // The body is an array holding one object, not a plain object as in most setters here, so
  // ObjectBody cannot be used and the envelope is filled by hand.
  return NoOutput(Device("CVumoSetSleepStatusV5", "SetSleepStatus", 7), [&](cJSON* envelope) {
    cJSON* body = AddBodyArray(envelope);
    cJSON* item = cJSON_CreateObject();
    // Until it is attached, the item belongs to this function, so all three failures end in the
    // same delete; cJSON_Delete accepts null, which covers a failed creation. Once attached, the
    // item belongs to the envelope and must not be deleted here, which is why the last return
    // simply reports false when a field cannot be added.
    if (body == nullptr || item == nullptr || !cJSON_AddItemToArray(body, item)) {
      cJSON_Delete(item);
      return false;
    }
    return AddText(item, "device_id", device_id) && AddInt(item, "online", online);
  });
}

VUMOCMS_API int CVumoSetSuspendV5(const char* device_id, int level) {
  // Takes a plain object body, unlike the sleep setter above with its one-element array.
  return NoOutput(Device("CVumoSetSuspendV5", "SetSuspend", 7), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddInt(b, "level", level);
                  }));
}

VUMOCMS_API int CVumoUserDeviceAddV5(const char* device_id, const char* like_name, const char* location,
                                     const char* core_code, int subscription) {
  // The additions are chained with &&, so the first one that fails skips the rest and makes the
  // builder report false.
  return NoOutput(Device("CVumoUserDeviceAddV5", "UserDeviceAdd", 1), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddText(b, "like_name", like_name) &&
                           AddText(b, "location", location) && AddText(b, "core_code", core_code) &&
                           AddInt(b, "subscription", subscription);
                  }));
}

VUMOCMS_API int CVumoUserDeviceDelV5(const char* device_id, const char* core_code) {
  return NoOutput(Device("CVumoUserDeviceDelV5", "UserDeviceDel", 6), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddText(b, "core_code", core_code);
                  }));
}

VUMOCMS_API int CVumoUserDeviceDetailInfoV5(const char* device_id, VumoDeviceDetail* detail) {
  // Refused before a request is built, because there would be nowhere to put the answer.
  if (detail == nullptr) return kNotSent;
  return RunCommand(Device("CVumoUserDeviceDetailInfoV5", "UserDeviceDetailInfo", 1, 5120),
                    ObjectBody([&](cJSON* b) { return AddText(b, "device_id", device_id); }),
                    [&](const cJSON* reply) {
                      // Writes directly into the caller's struct, which this function does not
                      // clear beforehand. The handler returns 0 whatever FillFields found, so a
                      // result of 0 does not prove that each member came from the reply.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), detail, kDetailFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserDeviceEditV5(const char* device_id, const char* like_name) {
  return NoOutput(Device("CVumoUserDeviceEditV5", "UserDeviceEdit", 6), ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddText(b, "like_name", like_name);
                  }));
}

// These releases need nothing beyond ReleaseList, in contrast to the sharer list, whose entries
// own separately allocated strings. The names are not uniform: the online list is released by a
// function without Get in its name, while the sleep and product config releases keep it.
VUMOCMS_API int CVumoFreeDeviceCheckIsAddedV5(VumoDeviceCheckList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDevicesProductInfoListV5(VumoDeviceProductInfoList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDeviceRomCheckV5(VumoRomCheckList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeDeviceOnlineInfoV5(VumoDeviceOnlineList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetSleepStatusV5(VumoSleepStatusList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetProductConfigV5(VumoProductConfigList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeMyAllDeviceListV5(VumoDeviceList** list) { return ReleaseList(list); }

}  // extern "C"
