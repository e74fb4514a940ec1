// Cloud storage, record and order commands: the cloud service (C) and the
// device server (D).
#include <algorithm>
#include <cstring>
#include <string>

#include "cmsresult.h"
#include "cmsstate.h"
#include "commandkit.h"
#include "replyfields.h"
#include "textcopy.h"
#include "vumocms/cloud.h"

namespace vumocms {
namespace {

// Both helpers take V5Api's spec on the kUserV3 path and then replace its endpoint, so choosing
// between them decides which server gets the command.
CommandSpec Cloud(const char* name, const char* cmd, int id, size_t cap = kDefaultReplyCapacity) {
  CommandSpec s = V5Api(name, cmd, id, PathFamily::kUserV3, cap);
  s.endpoint = Endpoint::kCloudService;
  return s;
}
// Has no default capacity, unlike Cloud, so each device-server command states its own, from 5120
// to 512000 below.
CommandSpec DeviceServer(const char* name, const char* cmd, int id, size_t cap) {
  CommandSpec s = V5Api(name, cmd, id, PathFamily::kUserV3, cap);
  s.endpoint = Endpoint::kDeviceServer;
  return s;
}

// Fills the entries of CVumoDeviceGetCloudState2 and the single record of
// CVumoDeviceGetCloudState2ForOne, so a change here alters both commands.
constexpr Field kStateFields[] = {VUMO_FIELD(VumoCloudState, device_id, kUnbounded),
                                  VUMO_FIELD(VumoCloudState, chan_no, kInt), VUMO_FIELD(VumoCloudState, state, kInt)};
using TK = VumoCloudTokens;
// Covers members of the block's fixed part. sign_count is not among them:
// CVumoGetCloudSecurityTokens sets it from the entries it stored.
constexpr Field kTokenFields[] = {VUMO_FIELD(TK, device_id, kUnbounded), VUMO_FIELD(TK, chan_no, kInt),
                                  VUMO_FIELD(TK, cur_time, kDouble),      VUMO_FIELD(TK, offset, kInt),
                                  VUMO_FIELD(TK, time_len, kInt),         VUMO_FIELD(TK, url_prefix, kUnbounded),
                                  VUMO_FIELD(TK, url_suffix, kUnbounded)};
// ret_code has no row here; the token command reads it itself and skips entries where it is not 0.
constexpr Field kSignFields[] = {VUMO_FIELD(VumoCloudSignInfo, size, kInt), VUMO_FIELD(VumoCloudSignInfo, sign, kUnbounded),
                                 VUMO_FIELD(VumoCloudSignInfo, name, kUnbounded)};
using OD = VumoOrderDetail;
// The same key can have different kinds in different tables: create_time is kIntAsDouble here and
// kInt in kOrderCloudFields. Check the record's member type before copying a row between tables.
constexpr Field kOrderDetailFields[] = {VUMO_FIELD(OD, server_id, kInt),         VUMO_FIELD(OD, create_time, kIntAsDouble),
                                        VUMO_FIELD(OD, time_len, kInt),          VUMO_FIELD(OD, currency, kUnbounded),
                                        VUMO_FIELD(OD, total_fee, kIntAsFloat),  VUMO_FIELD(OD, card_type, kUnbounded),
                                        VUMO_FIELD(OD, trading_account, kUnbounded)};
using OI = VumoOrderItem;
constexpr Field kOrderItemFields[] = {VUMO_FIELD(OI, order_id, kUnbounded), VUMO_FIELD(OI, server_id, kInt),
                                      VUMO_FIELD(OI, free_trial, kInt), VUMO_FIELD(OI, create_time, kIntAsDouble),
                                      VUMO_FIELD(OI, time_len, kInt)};
// port is copied as text here, while CVumoGetDeviceServers reads a numeric port.
constexpr Field kPayFields[] = {VUMO_FIELD(VumoPayWebServers, server, kUnbounded),
                                VUMO_FIELD(VumoPayWebServers, path, kUnbounded),
                                VUMO_FIELD(VumoPayWebServers, port, kUnbounded)};
using UC = VumoUserCloudInfo;
constexpr Field kCloudInfoFields[] = {
    VUMO_FIELD(UC, id, kUnbounded),           VUMO_FIELD(UC, cloud_id, kUnbounded),
    VUMO_FIELD(UC, order_id, kUnbounded),     VUMO_FIELD(UC, service_name, kUnbounded),
    VUMO_FIELD(UC, desc, kUnbounded),         VUMO_FIELD(UC, device_id, kUnbounded),
    VUMO_FIELD(UC, country, kUnbounded),      VUMO_FIELD(UC, site_path, kUnbounded),
    VUMO_FIELD(UC, cloud_url, kUnbounded),    VUMO_FIELD(UC, cloud_bucket, kUnbounded),
    VUMO_FIELD(UC, photo_url, kUnbounded),    VUMO_FIELD(UC, photo_param, kUnbounded),
    VUMO_FIELD(UC, service_id, kInt),         VUMO_FIELD(UC, service_type, kInt),
    VUMO_FIELD(UC, service_state, kInt),      VUMO_FIELD(UC, space_size, kInt),
    VUMO_FIELD(UC, used_space_size, kInt),    VUMO_FIELD(UC, time_len, kInt),
    VUMO_FIELD(UC, chan_no, kInt),            VUMO_FIELD(UC, b_used, kInt),
    VUMO_FIELD(UC, start_time, kInt),         VUMO_FIELD(UC, expire_time, kInt),
    VUMO_FIELD(UC, save_site, kInt)};
constexpr Field kCloudTokenFields[] = {VUMO_FIELD(VumoDeviceCloudToken, cloud_keyId, kUnbounded),
                                       VUMO_FIELD(VumoDeviceCloudToken, cloud_keySecret, kUnbounded),
                                       VUMO_FIELD(VumoDeviceCloudToken, cloud_expireTime, kUnbounded),
                                       VUMO_FIELD(VumoDeviceCloudToken, cloud_token, kUnbounded)};
using RF = VumoRecordFileInfo;
// record_version is text here and a number in kRecordStorageFields, so the two record tables
// cannot be merged.
constexpr Field kRecordFileFields[] = {VUMO_FIELD(RF, save_site, kInt),        VUMO_FIELD(RF, save_path, kBounded),
                                       VUMO_FIELD(RF, pos_offset, kInt),       VUMO_FIELD(RF, video_type, kInt),
                                       VUMO_FIELD(RF, audio_type, kInt),       VUMO_FIELD(RF, bucket, kBounded),
                                       VUMO_FIELD(RF, url, kBounded),          VUMO_FIELD(RF, record_version, kBounded),
                                       VUMO_FIELD(RF, file_index, kInt),       VUMO_FIELD(RF, time_len, kInt)};
using RS = VumoRecordStorageInfo;
constexpr Field kRecordStorageFields[] = {
    VUMO_FIELD(RS, save_site, kInt),      VUMO_FIELD(RS, pos_offset, kInt),     VUMO_FIELD(RS, video_type, kInt),
    VUMO_FIELD(RS, audio_type, kInt),     VUMO_FIELD(RS, record_version, kInt), VUMO_FIELD(RS, secret_id, kBounded),
    VUMO_FIELD(RS, secret_key, kBounded), VUMO_FIELD(RS, bucket, kBounded),     VUMO_FIELD(RS, save_path, kBounded),
    VUMO_FIELD(RS, start_time, kDouble),  VUMO_FIELD(RS, time_len, kInt)};
using RI = VumoRecordItem;
constexpr Field kRecordFields[] = {VUMO_FIELD(RI, device_id, kUnbounded), VUMO_FIELD(RI, chan_no, kInt),
                                   VUMO_FIELD(RI, start_time, kDouble), VUMO_FIELD(RI, time_len, kInt),
                                   VUMO_FIELD(RI, record_type, kInt)};
using OC = VumoOrderCloudItem;
// The first row is written out as key, offset, width and copy kind because the reply spells the
// key OwnerGuid while the member is owner_guid. A VUMO_FIELD row names only the member and has no
// place for a different key.
constexpr Field kOrderCloudFields[] = {
    Field{"OwnerGuid", offsetof(OC, owner_guid), sizeof(OC::owner_guid), Copy::kUnbounded},
    VUMO_FIELD(OC, country, kUnbounded),   VUMO_FIELD(OC, create_time, kInt),     VUMO_FIELD(OC, currency, kUnbounded),
    VUMO_FIELD(OC, num, kInt),             VUMO_FIELD(OC, order_id, kUnbounded),  VUMO_FIELD(OC, service_id, kInt),
    VUMO_FIELD(OC, service_name, kUnbounded), VUMO_FIELD(OC, service_state, kInt), VUMO_FIELD(OC, service_type, kInt),
    VUMO_FIELD(OC, space_size, kInt),      VUMO_FIELD(OC, state, kUnbounded),     VUMO_FIELD(OC, time_len, kInt),
    VUMO_FIELD(OC, total_fee, kIntAsFloat), VUMO_FIELD(OC, user_guid, kUnbounded)};

// An array holding one object built by `members`.
bool AddOneObjectArray(cJSON* parent, const char* key, const std::function<bool(cJSON*)>& members) {
  cJSON* list = cJSON_AddArrayToObject(parent, key);
  cJSON* item = cJSON_CreateObject();
  // Attaching is tried last, when both nodes are known to exist; up to that point the item belongs
  // to this function.
  if (list == nullptr || item == nullptr || !cJSON_AddItemToArray(list, item)) {
    // The item has no parent yet and must be freed here; cJSON_Delete accepts null. The list, if
    // it was made, already belongs to parent.
    cJSON_Delete(item);
    return false;
  }
  // From here on the list owns the item, so a failure inside members needs no clean-up: the item
  // is freed with the whole tree.
  return members(item);
}

// Captures by value because the builder runs after this function has returned. For the texts that
// copies only pointers, so device_id must stay valid until the request is built. timeKey lets one
// body serve the cur_time queries and the data_time query of CVumoUserDeviceRecordList.
BodyBuilder RecordQuery(const char* device_id, int chan_no, const char* timeKey, double time) {
  return ObjectBody([=](cJSON* b) {
    return AddText(b, "device_id", device_id) && AddInt(b, "chan_no", chan_no) && AddDouble(b, timeKey, time);
  });
}

}  // namespace
}  // namespace vumocms

using namespace vumocms;

// 348 is also the length of the fixed part that the token command passes to ListRoom as the header
// size.
static_assert(offsetof(VumoCloudTokens, cur_time) == 72 && offsetof(VumoCloudTokens, signs) == 348);
// Callers step through the entries with this size. Behind an 8-byte header a 30720-byte block has
// room for (30720 - 8) / 72 = 426 order items.
static_assert(sizeof(VumoOrderItem) == 72);
// A 512000-byte block has room for (512000 - 8) / 88 = 5818 records.
static_assert(sizeof(VumoRecordItem) == 88);

extern "C" {

VUMOCMS_API int CVumoDeviceGetCloudState2(const char** device_ids, unsigned device_count, VumoCloudStateList** list) {
  // The capacity follows device_count; if it comes out as 0, the next test returns kNotSent before
  // anything is sent.
  const CommandSpec spec = Cloud("CVumoDeviceGetCloudState2", "DeviceGetCloudState2", 1, ScaledCapacity(device_count, 1024));
  if (list == nullptr || spec.replyCapacity == 0) return kNotSent;
  return RunCommand(spec,
                    ObjectBody([&](cJSON* b) {
                      cJSON* inf = cJSON_AddArrayToObject(b, "device_inf");
                      if (inf == nullptr) return false;
                      // A null device_ids gives an empty device_inf. A null id ends the loop
                      // early: with A, null, B only A is asked for.
                      for (unsigned i = 0; device_ids != nullptr && i < device_count && device_ids[i] != nullptr; ++i) {
                        cJSON* item = cJSON_CreateObject();
                        if (item == nullptr || !cJSON_AddItemToArray(inf, item)) {
                          // Not attached, so it is freed here; earlier items already belong to inf
                          // and through it to the body.
                          cJSON_Delete(item);
                          return false;
                        }
                        if (!AddText(item, "device_id", device_ids[i]) || !AddInt(item, "chan_no", 1)) return false;
                      }
                      return true;
                    }),
                    [&](const cJSON* reply) {
                      // The server's count is held to the elements really present: a count of 5
                      // with 3 elements gives 3, and the block size becomes 3 * 1024 = 3072 bytes.
                      // A large count alone cannot make the block large.
                      const int total = ClampCount(cJSON_GetObjectItemCaseSensitive(reply, "count"), ArraySize(BodyArray(reply)));
                      // total is widened before the multiplication, so the product is worked out
                      // in size_t and not in int.
                      return TakeList(reply,
                                      ListFill{.blockSize = static_cast<size_t>(total) * 1024,
                                               .entrySize = sizeof(VumoCloudState), .fields = kStateFields,
                                               .totalFromReply = true, .limitByTotal = true},
                                      list);
                    });
}

// Sends the same server command with a one-object device_inf and fills the caller's own record, so
// there is no block to release.
VUMOCMS_API int CVumoDeviceGetCloudState2ForOne(const char* device_id, VumoCloudState* state) {
  return RecordCommand(Cloud("CVumoDeviceGetCloudState2ForOne", "DeviceGetCloudState2", 1, 5120),
                       ObjectBody([&](cJSON* b) {
                         return AddOneObjectArray(b, "device_inf", [&](cJSON* o) {
                           return AddText(o, "device_id", device_id) && AddInt(o, "chan_no", 1);
                         });
                       }),
                       state, kStateFields);
}

// infos is an array in the request although one call asks about one message. NoOutput leaves the
// caller only the return code.
VUMOCMS_API int CVumoCheckMsgIsLinkRecord(int msg_id, const char* device_id, int chan_no, double cur_time) {
  return NoOutput(Cloud("CVumoCheckMsgIsLinkRecord", "CheckMsgIsLinkRecord", 6), ObjectBody([&](cJSON* b) {
                    return AddOneObjectArray(b, "infos", [&](cJSON* o) {
                      return AddInt(o, "msg_id", msg_id) && AddText(o, "device_id", device_id) &&
                             AddInt(o, "chan_no", chan_no) && AddDouble(o, "cur_time", cur_time);
                    });
                  }));
}

// Returns one block: a fixed part of 348 bytes, then an entry for each accepted signature. The
// caller gives it back through CVumoFreeGetCloudSecurityTokens.
VUMOCMS_API int CVumoGetCloudSecurityTokens(int version, const char* device_id, int chan_no, double cur_time,
                                            unsigned num, VumoCloudTokens** tokens) {
  // The handler works out its block size with the same call, so the test for 0 below covers the
  // reply buffer and the block.
  const CommandSpec spec = Cloud("CVumoGetCloudSecurityTokens", "GetCloudSecurityTokens", 11, ScaledCapacity(num, 1024));
  if (tokens == nullptr || spec.replyCapacity == 0) return kNotSent;
  return RunCommand(
      spec,
      [&](cJSON* envelope) {
        // The body is an array holding one object here, not the plain object that ObjectBody is
        // used for elsewhere, hence the hand-written builder.
        cJSON* body = AddBodyArray(envelope);
        cJSON* item = cJSON_CreateObject();
        if (body == nullptr || item == nullptr || !cJSON_AddItemToArray(body, item)) {
          // body already belongs to the envelope; only the loose item needs freeing.
          cJSON_Delete(item);
          return false;
        }
        // num goes through AddDouble because an unsigned above INT_MAX does not fit AddInt's
        // parameter: 3000000000 is sent unchanged.
        return AddInt(item, "version", version) && AddText(item, "device_id", device_id) &&
               AddInt(item, "chan_no", chan_no) && AddDouble(item, "cur_time", cur_time) &&
               AddDouble(item, "num", num) && AddText(item, "prefix", "") &&
               cJSON_AddArrayToObject(item, "items") != nullptr;
      },
      [&](const cJSON* reply) {
        const size_t blockSize = ScaledCapacity(num, 1024);
        auto* block = static_cast<VumoCloudTokens*>(AllocListBlock(blockSize));
        // The caller's pointer is set only at the end, so it keeps its old value when memory runs
        // out.
        if (block == nullptr) return kNotSent;
        // Counts whole entries behind the 348-byte fixed part, not behind a bare ListHeader. This
        // limit keeps signs[index] inside the block.
        const int room = ListRoom(blockSize, offsetof(VumoCloudTokens, signs), sizeof(VumoCloudSignInfo));
        const cJSON* element = nullptr;
        // Without a body array this is null and the loop makes no pass; the caller then gets the
        // zeroed block with a sign_count of 0.
        const cJSON* body = BodyArray(reply);
        // Each element is written into the same block; the last one stands.
        cJSON_ArrayForEach(element, body) {
          FillFields(element, block, kTokenFields);
          // Restarts for each element: with 3 accepted signatures in the first and 1 in the
          // second, sign_count ends as 1 and signs[0] is the second element's.
          int index = 0;
          WalkArray(cJSON_GetObjectItemCaseSensitive(element, "sign_info"), room, [&](const cJSON* s, int) {
            // Starting from 0 means that an entry without a numeric ret_code counts as accepted.
            int32_t ret = 0;
            ReadInt(s, "ret_code", &ret);
            if (ret != 0) return WalkStep::kSkip;
            // index rises exactly when kStore is returned, so it keeps step with WalkArray's own
            // count and stays below room. Skipped entries leave no gap: codes 0, 7, 0 fill
            // signs[0] and signs[1].
            VumoCloudSignInfo& info = block->signs[index++];
            // Clears what an earlier element may have left in this slot, so a key missing now
            // cannot show an old value.
            info = VumoCloudSignInfo{};
            FillFields(s, &info, kSignFields);
            return WalkStep::kStore;
          });
          block->sign_count = index;
        }
        *tokens = block;
        return 0;
      });
}

VUMOCMS_API int CVumoFreeGetCloudSecurityTokens(VumoCloudTokens** tokens) { return ReleaseList(tokens); }

VUMOCMS_API int CVumoGetDeviceServers(const char* device_id) {
  // The address of the parameter serves as an array of one id.
  return RunCommand(Cloud("CVumoGetDeviceServers", "GetDeviceServers", 4), DeviceIdsBody(&device_id, 1),
                    [&](const cJSON* reply) {
                      // The walk runs only for its effect on the stored URL. The lambda never
                      // returns kStore, so no entry counts against INT_MAX, and if several
                      // elements carry a usable server the last one stands.
                      WalkArray(BodyArray(reply), INT_MAX, [&](const cJSON* e, int) {
                        // Ends the walk, but a URL set by an earlier element remains.
                        if (cJSON_GetObjectItemCaseSensitive(e, "device_id") == nullptr) return WalkStep::kStop;
                        const cJSON* server = cJSON_GetObjectItemCaseSensitive(e, "server");
                        int32_t port = 0;
                        // Both a text server and a numeric port are needed; otherwise the stored
                        // URL stays as it was.
                        if (cJSON_IsString(server) && ReadInt(e, "port", &port))
                          SetDeviceServerUrl("https://" + std::string(server->valuestring) + ":" +
                                             std::to_string(port) + "/apiv5/vumo_cloud_service");
                        return WalkStep::kSkip;
                      });
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetOrderDetail(const char* order_id, VumoOrderDetail* detail) {
  if (detail == nullptr) return kNotSent;
  return RunCommand(Cloud("CVumoGetOrderDetail", "GetOrderDetail", 10, 8192),
                    ObjectBody([&](cJSON* b) { return AddText(b, "order_id", order_id); }), [&](const cJSON* reply) {
                      // Writes straight into the caller's record, so unlike the list commands this
                      // one has nothing to release.
                      FillFields(cJSON_GetObjectItemCaseSensitive(reply, "body"), detail, kOrderDetailFields);
                      return 0;
                    });
}

VUMOCMS_API int CVumoGetOrderList(const char* order_id, VumoOrderList** list) {
  if (list == nullptr) return kNotSent;
  return RunCommand(Cloud("CVumoGetOrderList", "GetOrderList", 9, 30720),
                    ObjectBody([&](cJSON* b) { return AddText(b, "order_id", order_id); }), [&](const cJSON* reply) {
                      // The block has the same fixed 30720 bytes as the reply capacity; there is
                      // no page size to scale it by.
                      return TakeList(reply,
                                      ListFill{.blockSize = 30720, .entrySize = sizeof(VumoOrderItem),
                                               .fields = kOrderItemFields},
                                      list);
                    });
}

VUMOCMS_API int CVumoGetPayWebServers(VumoPayWebServers* servers) {
  return RecordCommand(Cloud("CVumoGetPayWebServers", "GetPayWebServers", 3), nullptr, servers, kPayFields);
}

VUMOCMS_API int CVumoUserCloudInfo_v2(int service_type, const char* device_id, int chan_no, VumoUserCloudInfo* info) {
  return RecordCommand(Cloud("CVumoUserCloudInfo_v2", "UserCloudInfo_v2", 2, 5120), ObjectBody([&](cJSON* b) {
                         // device_info is an array in the request even for one device, so the
                         // object is wrapped by AddOneObjectArray.
                         return AddInt(b, "service_type", service_type) &&
                                AddOneObjectArray(b, "device_info", [&](cJSON* o) {
                                  return AddText(o, "device_id", device_id) && AddInt(o, "chan_no", chan_no);
                                });
                       }),
                       info, kCloudInfoFields);
}

// Easily confused with CVumoUserDeviceRecordInfo_V2 below: this one sends UserDeviceRecordInfo_V2
// to the cloud service, the other sends UserDeviceRecordInfo to the device server and fills a
// different record type.
VUMOCMS_API int CVumoUserDeviceRecordInfoV2_V2(const char* device_id, int chan_no, double cur_time,
                                               VumoRecordFileInfo* info) {
  return RecordCommand(Cloud("CVumoUserDeviceRecordInfoV2_V2", "UserDeviceRecordInfo_V2", 10, 5120),
                       RecordQuery(device_id, chan_no, "cur_time", cur_time), info, kRecordFileFields);
}

VUMOCMS_API int CVumoUserOrderCloudList(int start_time, int end_time, int page, int page_size,
                                        VumoOrderCloudList** list) {
  const CommandSpec spec =
      WithPage(Cloud("CVumoUserOrderCloudList", "UserOrderCloudList", 11, ScaledCapacity(page_size, 1024)), page, page_size);
  // Returns before a request is made when page_size gives a capacity of 0. The handler sizes its
  // block with the same call, so it never asks for 0 bytes.
  if (list == nullptr || spec.replyCapacity == 0) return kNotSent;
  return RunCommand(spec, ObjectBody([&](cJSON* b) {
                      return AddInt(b, "start_time", start_time) && AddInt(b, "end_time", end_time);
                    }),
                    [&](const cJSON* reply) {
                      return TakeList(reply,
                                      ListFill{.blockSize = ScaledCapacity(page_size, 1024),
                                               .entrySize = sizeof(VumoOrderCloudItem), .fields = kOrderCloudFields,
                                               .totalFromReply = true},
                                      list);
                    });
}

// periods must have VUMO_RECORD_PERIODS_SIZE bytes, as no length is passed. It receives the JSON
// text of is_existed, which the caller has to parse.
VUMOCMS_API int CVumoGetRecordPeriod(const char* device_id, int chan_no, double start_time, int days, char* periods) {
  if (periods == nullptr) return kNotSent;
  return RunCommand(DeviceServer("CVumoGetRecordPeriod", "GetRecordPeriod", 9, 20480), ObjectBody([&](cJSON* b) {
                      return AddText(b, "device_id", device_id) && AddInt(b, "chan_no", chan_no) &&
                             AddDouble(b, "start_time", start_time) && AddInt(b, "days", days);
                    }),
                    [&](const cJSON* reply) {
                      // An empty or missing body gives a null element, and the lookup in null
                      // gives null again. periods then stays as it was while the handler still
                      // returns 0.
                      const cJSON* existed = cJSON_GetObjectItemCaseSensitive(FirstBodyElement(reply), "is_existed");
                      // cJSON_Print adds spacing, so [1,0] comes out as [1, 0]. A text longer than
                      // the buffer is cut below and may then no longer parse as JSON.
                      char* printed = existed ? cJSON_Print(existed) : nullptr;
                      if (printed != nullptr) CopyTruncated(periods, VUMO_RECORD_PERIODS_SIZE, printed);
                      cJSON_free(printed);
                      return 0;
                    });
}

VUMOCMS_API int CVumoUserDeviceCloudToken(VumoDeviceCloudToken* token) {
  return RecordCommand(DeviceServer("CVumoUserDeviceCloudToken", "UserDeviceCloudToken", 7, 20480), nullptr,
                       token, kCloudTokenFields);
}

// Hands no list back despite its name: NoOutput gives only the return code. The server's command
// is UserDeviceRecordDate.
VUMOCMS_API int CVumoUserDeviceRecordDateList(const char* device_id, int chan_no, const char* start_date,
                                              const char* end_date) {
  return NoOutput(DeviceServer("CVumoUserDeviceRecordDateList", "UserDeviceRecordDate", 8, 20480),
                  ObjectBody([&](cJSON* b) {
                    return AddText(b, "device_id", device_id) && AddInt(b, "chan_no", chan_no) &&
                           AddText(b, "start_date", start_date) && AddText(b, "end_date", end_date);
                  }));
}

VUMOCMS_API int CVumoUserDeviceRecordInfo_V2(const char* device_id, int chan_no, double cur_time,
                                             VumoRecordStorageInfo* info) {
  return RecordCommand(DeviceServer("CVumoUserDeviceRecordInfo_V2", "UserDeviceRecordInfo", 6, 5120),
                       RecordQuery(device_id, chan_no, "cur_time", cur_time), info, kRecordStorageFields);
}

VUMOCMS_API int CVumoUserDeviceRecordList(const char* device_id, int chan_no, double data_time, int page,
                                          int page_size, VumoRecordList** list) {
  if (list == nullptr) return kNotSent;
  // The reply capacity is 512000 bytes whatever page_size is, so there is no test for a capacity
  // of 0 as in CVumoUserOrderCloudList.
  return RunCommand(WithPage(DeviceServer("CVumoUserDeviceRecordList", "UserDeviceRecordList", 5, 512000), page, page_size),
                    RecordQuery(device_id, chan_no, "data_time", data_time), [&](const cJSON* reply) {
                      // The block size is fixed here, so page_size is handed over as limit; in
                      // CVumoUserOrderCloudList the block itself scales with the page.
                      return TakeList(reply,
                                      ListFill{.blockSize = 512000, .entrySize = sizeof(VumoRecordItem),
                                               .fields = kRecordFields, .stopWithout = "device_id",
                                               .totalFromReply = true, .limitByTotal = true, .limit = page_size},
                                      list);
                    });
}

// These take the address of the caller's pointer so that ReleaseList can null it after freeing the
// block.
VUMOCMS_API int CVumoFreeDeviceGetCloudState2(VumoCloudStateList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeGetOrderList(VumoOrderList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeUserDeviceRecordList(VumoRecordList** list) { return ReleaseList(list); }
VUMOCMS_API int CVumoFreeUserOrderCloudList(VumoOrderCloudList** list) { return ReleaseList(list); }

}  // extern "C"
