// Device heartbeat, push subscription and maintenance messages.
#include <string.h>
#include <sys/types.h>

#include "rpc_auth.h"
#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Builds the wire form of device heartbeat, subscription, control and maintenance messages from
// plain arguments. The usual path is to start from a zeroed record, check lengths and counts, copy
// the values in, then hand the record and its message id to Encode, whose result is returned. A
// refused argument returns false before Encode is reached, so the function has not yet passed body
// on. Optional fields carry a has_ flag, set only when the caller supplied the value. The
// functions share no mutable state and can be called in any order.
constexpr Sink kD = Sink::kDbg;
constexpr size_t kExtendMax = 896;  // the field holds 897; the encoders stop at 896

// Shared by the ExtendMethod request and response, whose records both have extend_type and a sized
// extend buffer. The caller passes in a zeroed record and an id that must belong to that record's
// type. A length of 896 is accepted and 897 is refused.
template <class Rec>
bool EncodeExtend(Rec& r, RpcBody* body, uint32_t extend_type, const uint8_t* extend, size_t len,
                  vumo_msg_id id, const char* what) {
  if (len > kExtendMax) {
    Log(kD, "extend_size[%zd] > 896, would not encoding\n", Signed(len));
    return false;
  }
  // A null buffer is acceptable only with length 0, which sends an empty extend.
  if (len > 0 && extend == nullptr) {
    Log(kD, "%s failed: %s\n", what, "(none)");
    return false;
  }
  r.extend_type = extend_type;
  r.extend.size = static_cast<uint32_t>(len);
  // The guard matters because extend may be null when len is 0, and memcpy must not be given a
  // null pointer even for zero bytes.
  if (len > 0) memcpy(r.extend.bytes, extend, len);
  return Encode(id, &r, body, kD, what);
}

}  // namespace

// Both ids are mandatory, while check_code may be null and is then left out of the message. The
// null test comes first, so a missing id fails before any length is looked at.
bool AirlinkResult_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                     const char* check_code) {
  if (device_id == nullptr || device_hid == nullptr) return false;  // silently, as peers expect
  AirlinkResult_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  if (Over(check_code, 120, kD, "check_code_size overflow!\n")) return false;
  r.has_device_id = r.has_device_hid = true;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  if (check_code != nullptr) r.has_check_code = true, CopyText(r.check_code, check_code);
  return Encode(VUMO_MSG_AirlinkResult_RpcRequest, &r, body, kD, "Encode AirlinkResult RpcRequest");
}

// Every pointer argument here is optional: null leaves its field absent, while a pointer to 0
// sends an explicit zero. All three lengths are checked before the record is filled.
bool Auth_Auth_encode(RpcBody* body, uint32_t auth_type, const char* signal,
                      const uint32_t* auth_param3, const uint8_t* signal_bytes,
                      size_t signal_bytes_len, const uint32_t* auth_param5, const uint8_t* key,
                      size_t key_len, const uint32_t* auth_param7) {
  Auth_Auth r{};
  size_t signal_len = TextLen(signal);
  if (signal_len > 48) {
    Log(kD, "signal_size[%zd] overflow! [48]\n", Signed(signal_len));
    return false;
  }
  // The length counts only together with a pointer. A null signal_bytes with length 40 passes and
  // the field stays absent, whereas a real buffer of 40 bytes is refused.
  if (signal_bytes != nullptr && signal_bytes_len > 32) {
    Log(kD, "signal_size[%zd] overflow! [32]\n", Signed(signal_bytes_len));
    return false;
  }
  if (key != nullptr && key_len > 256) {
    Log(kD, "key_size[%zd] overflow! [256]\n", Signed(key_len));
    return false;
  }
  r.auth_type = auth_type;
  if (signal != nullptr) r.has_signal = true, CopyText(r.signal, signal);
  if (auth_param3 != nullptr) r.has_auth_param3 = true, r.auth_param3 = *auth_param3;
  if (signal_bytes != nullptr) {
    // Presence follows the pointer and not the length, so a non-null buffer of length 0 is sent as
    // a present but empty field. The key below behaves the same way.
    r.has_signal_bytes = true;
    r.signal_bytes.size = static_cast<uint32_t>(signal_bytes_len);
    memcpy(r.signal_bytes.bytes, signal_bytes, signal_bytes_len);
  }
  if (auth_param5 != nullptr) r.has_auth_param5 = true, r.auth_param5 = *auth_param5;
  if (key != nullptr) {
    r.has_key = true;
    r.key.size = static_cast<uint32_t>(key_len);
    memcpy(r.key.bytes, key, key_len);
  }
  if (auth_param7 != nullptr) r.has_auth_param7 = true, r.auth_param7 = *auth_param7;
  return Encode(VUMO_MSG_Auth_Auth, &r, body, kD, "Encode Auth Auth");
}

bool CallPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id) {
  CallPsp_RpcRequest r{};
  r.ch_no = ch_no;
  r.psp_id = psp_id;
  return Encode(VUMO_MSG_CallPsp_RpcRequest, &r, body, kD, "Encode CallPsp RpcRequest");
}

// Text that is too long fails the whole call, but too many warnings only shortens the list. Losing
// surplus warnings still leaves a usable record, whereas a cut id or path would name something
// else.
bool CloudRecordAdd_RpcRequest_encode(RpcBody* body, const char* device_id,
                                      const char* device_hid, uint64_t rec_value5,
                                      uint32_t rec_value6, uint32_t rec_value7,
                                      const char* save_path, uint32_t rec_value9,
                                      int64_t rec_value10, uint32_t rec_value11,
                                      uint32_t rec_value12, uint32_t rec_value13,
                                      size_t warns_count, const CloudRecordWarn* warns) {
  CloudRecordAdd_RpcRequest r{};
  if (TextLen(device_id) > 48) {
    Log(kD, "device_id_size[%zd] overflow!\n", Signed(TextLen(device_id)));
    return false;
  }
  if (TextLen(device_hid) > 48) {
    Log(kD, "device_hid_size[%zd] overflow!\n", Signed(TextLen(device_hid)));
    return false;
  }
  if (TextLen(save_path) > 420) {
    Log(kD, "save_path_size[%zd] overflow!\n", Signed(TextLen(save_path)));
    return false;
  }
  // The trimmed count replaces the argument, because the null test, the stored count and the copy
  // loop below must all use the same number. With 25 warnings, 20 are copied and stored as the
  // count.
  warns_count = CutCount(warns_count, 20, kD, "warns_count[%zd] > 20, only the first 20 can encode\n");
  if (warns_count > 0 && warns == nullptr) {
    Log(kD, "Encode CloudRecordAdd RpcRequest failed: %s\n", "(none)");
    return false;
  }
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.rec_value5 = rec_value5;
  r.rec_value6 = rec_value6;
  r.rec_value7 = rec_value7;
  CopyText(r.save_path, save_path);
  r.rec_value9 = rec_value9;
  r.rec_value10 = rec_value10;
  r.rec_value11 = rec_value11;
  r.rec_value12 = rec_value12;
  r.rec_value13 = rec_value13;
  r.warns_count = static_cast<uint32_t>(warns_count);
  for (size_t i = 0; i < warns_count; ++i) r.warns[i] = warns[i];
  return Encode(VUMO_MSG_CloudRecordAdd_RpcRequest, &r, body, kD,
                "Encode CloudRecordAdd RpcRequest");
}

bool ConsumerListSub_RpcRequest_encode_v2(RpcBody* body, uint32_t page_no, uint32_t page_size) {
  ConsumerListSub_RpcRequest r{};
  r.page_no = page_no;
  r.page_size = page_size;
  return Encode(VUMO_MSG_ConsumerListSub_RpcRequest, &r, body, kD,
                "Encode ConsumerListSub RpcRequest");
}

// The request has no fields to fill, so the zeroed record is encoded as it stands.
bool ConsumerLogout_RpcRequest_encode_v2(RpcBody* body) {
  ConsumerLogout_RpcRequest r{};
  return Encode(VUMO_MSG_ConsumerLogout_RpcRequest, &r, body, kD,
                "Encode ConsumerLogout RpcRequest");
}

// A list that is too long is refused here, not trimmed as in CloudRecordAdd: 5 subscriptions are
// encoded, 6 return false. A null subs is fine when count is 0 and yields an empty list.
bool ConsumerSub_RpcRequest_encode_v2(RpcBody* body, size_t count, const PushSubscription* subs) {
  ConsumerSub_RpcRequest r{};
  if (count > 5) {
    Log(kD, "subs_count overflow!\n");
    return false;
  }
  if (count > 0 && subs == nullptr) {
    Log(kD, "Encode ConsumerSub RpcRequest failed: %s\n", "(none)");
    return false;
  }
  r.subs_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.subs[i] = subs[i];
  return Encode(VUMO_MSG_ConsumerSub_RpcRequest, &r, body, kD, "Encode ConsumerSub RpcRequest");
}

bool ControlLed_RpcRequest_encode(RpcBody* body, uint32_t flag, uint32_t ch_no,
                                  const uint32_t* onoff) {
  ControlLed_RpcRequest r{};
  // A null onoff is logged as 0, so the log line cannot tell an absent value from an explicit 0.
  // The record can, through has_onoff.
  Log(kD, "ControlLed_RpcRequest_encode flag:%d, ch_no:%d, onoff:%d\n", static_cast<int>(flag),
      static_cast<int>(ch_no), onoff != nullptr ? static_cast<int>(*onoff) : 0);
  r.flag = flag;
  r.ch_no = ch_no;
  if (onoff != nullptr) r.has_onoff = true, r.onoff = *onoff;
  return Encode(VUMO_MSG_ControlLed_RpcRequest, &r, body, kD, "Encode ControlLed RpcRequest");
}

bool ControlLed_RpcResponse_encode(RpcBody* body, uint32_t led_result) {
  ControlLed_RpcResponse r{};
  r.led_result = led_result;
  return Encode(VUMO_MSG_ControlLed_RpcResponse, &r, body, kD, "Encode ControlLed RpcResponse");
}

// EncodeChannel gets the record type as a template argument and the message id separately. Both
// must name the same message, so change them together; the same goes for DevReboot below.
bool DevDef_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<DevDef_RpcRequest>(VUMO_MSG_DevDef_RpcRequest, body, ch_no, kD,
                                          "Encode DevDef RpcRequest");
}

bool DevReboot_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<DevReboot_RpcRequest>(VUMO_MSG_DevReboot_RpcRequest, body, ch_no, kD,
                                             "Encode DevReboot RpcRequest");
}

// conn_type is always marked present, even when it is 0, while user_id and rudp_protocol are
// present only when their pointers are non-null. A user_id may have up to 59 characters, which
// with a terminator fills the 60-byte entries used by the response.
bool DevOqtHb_RpcRequest_encode(RpcBody* body, int64_t tick, uint32_t conn_type,
                                const char* user_id, const int32_t* rudp_protocol) {
  DevOqtHb_RpcRequest r{};
  size_t len = TextLen(user_id);
  if (len > 59) {
    Log(kD, "user_id_size[%zd] overflow! [59]\n", Signed(len));
    return false;
  }
  r.tick = tick;
  r.has_conn_type = true;
  r.conn_type = conn_type;
  if (user_id != nullptr) r.has_user_id = true, CopyText(r.user_id, user_id);
  if (rudp_protocol != nullptr) r.has_rudp_protocol = true, r.rudp_protocol = *rudp_protocol;
  return Encode(VUMO_MSG_DevOqtHb_RpcRequest, &r, body, kD, "Encode DevOqtHb RpcRequest");
}

// Answers a heartbeat with a tick, two values and a list of user ids, each supplied as a fixed
// 60-byte entry. Surplus ids are trimmed, not refused.
bool DevOqtHb_RpcResponse_encode(RpcBody* body, int64_t tick, uint32_t hb_value2,
                                 uint32_t hb_value3, size_t user_id_count,
                                 const char (*user_ids)[60], size_t user_flag_count,
                                 const uint8_t* user_flags) {
  DevOqtHb_RpcResponse r{};
  // Trimming comes before the null test and the flag comparison, so both work on the number of ids
  // kept. A null user_ids is therefore an error only when at least one id remains.
  user_id_count = CutCount(user_id_count, 12, kD, "user_ids_count[%zd] > 12, only the first 12 can encode\n");
  if (user_id_count > 0 && user_ids == nullptr) {
    Log(kD, "Encode DevOqtHb RpcResponse failed: %s\n", "(none)");
    return false;
  }
  r.tick = tick;
  r.has_hb_value2 = r.has_hb_value3 = true;
  r.hb_value2 = hb_value2;
  r.hb_value3 = hb_value3;
  r.user_ids_count = static_cast<uint32_t>(user_id_count);
  for (size_t i = 0; i < user_id_count; ++i) CopyEntry(r.user_ids[i], user_ids[i], 60);
  // One flag per user id kept, or none at all.
  if (user_flag_count != 0 && user_flag_count == user_id_count && user_flags != nullptr) {
    // Flags are matched to ids by position, so a count that differs leaves the field absent
    // without failing the call. With 3 ids, 3 flags are sent; with 3 ids and 2 flags, the ids go
    // out alone. The equality also keeps the copy within the 12-id limit.
    r.has_user_flags = true;
    r.user_flags.size = static_cast<uint32_t>(user_flag_count);
    memcpy(r.user_flags.bytes, user_flags, user_flag_count);
  }
  return Encode(VUMO_MSG_DevOqtHb_RpcResponse, &r, body, kD, "Encode DevOqtHb RpcResponse");
}

bool DevOqtProbe_RpcRequest_encode(RpcBody* body, int64_t tick) {
  DevOqtProbe_RpcRequest r{};
  r.tick = tick;
  return Encode(VUMO_MSG_DevOqtProbe_RpcRequest, &r, body, kD, "Encode DevOqtProbe RpcRequest");
}

bool DevOqtProbe_RpcResponse_encode(RpcBody* body, int64_t tick) {
  DevOqtProbe_RpcResponse r{};
  r.tick = tick;
  return Encode(VUMO_MSG_DevOqtProbe_RpcResponse, &r, body, kD, "Encode DevOqtProbe RpcResponse");
}

// Both ids are measured before either is copied, and one longer than 48 fails the call.
bool DeviceRomCheck_RpcRequest_encode(RpcBody* body, const char* device_id,
                                      const char* device_hid) {
  DeviceRomCheck_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  return Encode(VUMO_MSG_DeviceRomCheck_RpcRequest, &r, body, kD,
                "Encode DeviceRomCheck RpcRequest");
}

bool ExtendMethod_RpcRequest_encode(RpcBody* body, uint32_t extend_type, const uint8_t* extend,
                                    size_t extend_len) {
  ExtendMethod_RpcRequest r{};
  return EncodeExtend(r, body, extend_type, extend, extend_len, VUMO_MSG_ExtendMethod_RpcRequest,
                      "Encode ExtendMethod RpcRequest");
}

bool ExtendMethod_RpcResponse_encode(RpcBody* body, uint32_t extend_type, const uint8_t* extend,
                                     size_t extend_len) {
  ExtendMethod_RpcResponse r{};
  return EncodeExtend(r, body, extend_type, extend, extend_len,
                      VUMO_MSG_ExtendMethod_RpcResponse, "Encode ExtendMethod RpcResponse");
}

// Whatever test_param the caller gives, the message carries 0: passing 5 and passing 0 produce the
// same record.
bool FactoryTest_RpcRequest_encode(RpcBody* body, uint32_t test_item, uint32_t test_param,
                                   const uint8_t* args, size_t args_len) {
  (void)test_param;  // peers read field 2 as 0; the argument is kept for the call shape
  FactoryTest_RpcRequest r{};
  // The length is checked whether or not args is null, unlike in Auth_Auth_encode, so 801 is
  // refused even without a buffer.
  if (args_len > 800) {
    Log(kD, "FactoryTest_RpcRequest_encode args_size overflow : %d\n", static_cast<int>(args_len));
    return false;
  }
  r.test_item = test_item;
  r.test_param = 0;
  // A null args leaves the field absent, while a non-null args with length 0 sends it present and
  // empty.
  if (args != nullptr) {
    r.has_args = true;
    r.args.size = static_cast<uint32_t>(args_len);
    memcpy(r.args.bytes, args, args_len);
  }
  return Encode(VUMO_MSG_FactoryTest_RpcRequest, &r, body, kD, "Encode FactoryTest RpcRequest");
}
