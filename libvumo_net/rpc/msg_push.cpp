// Push and notice messages: pushed messages between devices, the push service
// and applications, the push status report and the notice list.
#include <string.h>

#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Builds push, notice and status messages from plain arguments and passes the finished record to
// Encode. The two large requests, PushMsg and SendMsgAdv, share helpers that check the ids, fill
// title and body, and then fill the attachment and recording parts. A helper returning false ends
// the call before Encode, so a half-filled record is not sent. The smaller messages check their
// texts and fill their records directly.
constexpr Sink kD = Sink::kDbg;

// What PushMsg and SendMsgAdv share from push_value7 on (steps 4 and 5).
struct Rest {
  int64_t push_value7;
  uint32_t att_flag;
  const char* att_path;
  const char* att_type;
  uint32_t record_flag;
  int64_t push_value13;
  uint32_t push_value14;
  uint32_t push_value15;
  const char* save_path;
};

// Holds the log lines that differ between the two callers of FillRest, so that each failure names
// the function it came from.
struct Lines {
  const char* att_invalid;
  const char* save_invalid;
};

const Lines kPushMsgLines{
    "PushMsg_RpcRequest_encode failed, you specfiy att_flag, but attPath or attType is invalid\n",
    "PushMsg_RpcRequest_encode failed, you specfiy record_flag, but savePath is invalid\n"};
const Lines kSendMsgAdvLines{
    "SendMsgAdv_RpcRequest_encode failed, you specfiy att_flag, but att_path or att_type is invalid\n",
    "SendMsgAdv_RpcRequest_encode failed, you specfiy record_flag, but save_path is invalid\n"};

// Both texts are measured before either is copied. A title may have up to 29 characters and a body
// up to 99.
template <class Info>
bool FillTexts(Info& info, const char* msg_title, const char* msg_body) {
  if (Over(msg_title, 29, kD, "msg_title_size overflow!\n")) return false;
  if (Over(msg_body, 99, kD, "msg_body_size overflow!\n")) return false;
  CopyText(info.msg_title, msg_title);
  CopyText(info.msg_body, msg_body);
  return true;
}

// Fills the fields from push_value7 on, for either message. On false, info may already have has_
// flags set without matching values, so the caller must drop the record.
template <class Info>
bool FillRest(Info& info, const Rest& r, const Lines& lines) {
  info.push_value7 = r.push_value7;
  info.att_flag = r.att_flag;
  // Only the value 1 brings in the attachment. With att_flag 2 the flag itself is still stored,
  // but path and type are ignored and stay absent. record_flag below works the same way.
  if (r.att_flag == 1) {
    info.has_att_path = info.has_att_type = true;
    if (r.att_path == nullptr || r.att_type == nullptr) {
      // The line is passed as an argument to %s, so its text is not read as a format string.
      Log(kD, "%s", lines.att_invalid);
      return false;
    }
    if (Over(r.att_path, 256, kD, "att_path_size overflow!\n")) return false;
    if (Over(r.att_type, 9, kD, "att_type_size overflow!\n")) return false;
    CopyText(info.att_path, r.att_path);
    CopyText(info.att_type, r.att_type);
  }
  info.record_flag = r.record_flag;
  if (r.record_flag == 1) {
    // These four fields go together: with record_flag 1 all are present, otherwise none is, and
    // the values in r are dropped. A null save_path is an error only in the first case.
    info.has_push_value13 = info.has_push_value14 = info.has_push_value15 = info.has_save_path = true;
    if (r.save_path == nullptr) {
      Log(kD, "%s", lines.save_invalid);
      return false;
    }
    if (Over(r.save_path, 256, kD, "save_path_size overflow!\n")) return false;
    info.push_value13 = r.push_value13;
    info.push_value14 = r.push_value14;
    info.push_value15 = r.push_value15;
    CopyText(info.save_path, r.save_path);
  }
  return true;
}

bool CheckIds(const char* device_id, const char* device_hid) {
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  return true;
}

}  // namespace

// Builds a pushed message from one device. Title and body are measured before the first copy,
// ahead of FillTexts, so an overlong text fails with the record still empty.
bool PushMsg_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                               uint32_t push_value1, uint32_t push_value2, const char* msg_title,
                               const char* msg_body, int64_t push_value7, uint32_t att_flag,
                               const char* att_path, const char* att_type, uint32_t record_flag,
                               int64_t push_value13, uint32_t push_value14, uint32_t push_value15,
                               const char* save_path) {
  // One record per thread is kept in static storage instead of on the stack. It outlives the call,
  // so the reset on the next line is required: without it, an attachment from an earlier push
  // would leave its has_ flags and path in this one.
  static thread_local PushMsg_RpcRequest r;
  r = PushMsg_RpcRequest{};
  if (!CheckIds(device_id, device_hid)) return false;
  if (Over(msg_title, 29, kD, "msg_title_size overflow!\n")) return false;
  if (Over(msg_body, 99, kD, "msg_body_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.msg_info.push_value1 = push_value1;
  r.msg_info.has_push_value2 = true;
  r.msg_info.push_value2 = push_value2;
  if (!FillTexts(r.msg_info, msg_title, msg_body)) return false;
  // The initialiser is positional and must follow the order of the members in Rest. Neighbours
  // such as push_value14 and push_value15 have the same type, so swapping them would still
  // compile.
  const Rest rest{push_value7, att_flag, att_path, att_type, record_flag,
                  push_value13, push_value14, push_value15, save_path};
  if (!FillRest(r.msg_info, rest, kPushMsgLines)) return false;
  return Encode(VUMO_MSG_PushMsg_RpcRequest, &r, body, kD, "Encode PushMsg RpcRequest");
}

// Follows the same steps as PushMsg, with push_value4 and an optional alarm_rawdevice added. It
// uses its own per-thread record, which needs the same reset on entry.
bool SendMsgAdv_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t push_value4, uint32_t push_value1, uint32_t push_value2,
                                  const char* msg_title, const char* msg_body, int64_t push_value7,
                                  uint32_t att_flag, const char* att_path, const char* att_type,
                                  uint32_t record_flag, int64_t push_value13, uint32_t push_value14,
                                  uint32_t push_value15, const char* save_path,
                                  const char* alarm_rawdevice) {
  static thread_local SendMsgAdv_RpcRequest r;
  r = SendMsgAdv_RpcRequest{};
  if (!CheckIds(device_id, device_hid)) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.msg_info.push_value4 = push_value4;
  r.msg_info.push_value1 = push_value1;
  r.msg_info.has_push_value2 = true;
  r.msg_info.push_value2 = push_value2;
  if (!FillTexts(r.msg_info, msg_title, msg_body)) return false;
  const Rest rest{push_value7, att_flag, att_path, att_type, record_flag,
                  push_value13, push_value14, push_value15, save_path};
  if (!FillRest(r.msg_info, rest, kSendMsgAdvLines)) return false;
  // Null leaves the field absent. The length is checked before the has_ flag is set, and more than
  // 48 characters fails the whole call.
  if (alarm_rawdevice != nullptr) {
    if (Over(alarm_rawdevice, 48, kD, "alarm_rawdevice overflow!\n")) return false;
    r.msg_info.has_alarm_rawdevice = true;
    CopyText(r.msg_info.alarm_rawdevice, alarm_rawdevice);
  }
  return Encode(VUMO_MSG_SendMsgAdv_RpcRequest, &r, body, kD, "Encode SendMsgAdv RpcRequest");
}

bool PushMsgAdv_RpcResponse_encode_v2(RpcBody* body, const char* push_id) {
  PushMsgAdv_RpcResponse r{};
  if (Over(push_id, 48, kD, "push_id_size overflow!\n")) return false;
  CopyText(r.push_id, push_id);
  return Encode(VUMO_MSG_PushMsgAdv_RpcResponse, &r, body, kD, "Encode PushMsgAdv RpcResponse");
}

// The limit is 59 characters here, not the 48 used for push_id above.
bool MsgqdPush_RpcResponse_encode_v2(RpcBody* body, const char* msg_id) {
  MsgqdPush_RpcResponse r{};
  if (Over(msg_id, 59, kD, "msg_id overflow!\n")) return false;
  CopyText(r.msg_id, msg_id);
  return Encode(VUMO_MSG_MsgqdPush_RpcResponse, &r, body, kD, "Encode MsgqdPush RpcResponse");
}

bool PushStatus_RpcRequest_encode(RpcBody* body, const char* device_id, uint32_t pushstatus_value2,
                                  uint32_t pushstatus_value3, const char* error_msg) {
  PushStatus_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(error_msg, 256, kD, "error_msg_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  r.pushstatus_value2 = pushstatus_value2;
  r.pushstatus_value3 = pushstatus_value3;
  // Testing the length instead of the pointer leaves the field absent for an empty text, so a
  // present error_msg always has at least one character.
  if (TextLen(error_msg) > 0) {
    r.has_error_msg = true;
    CopyText(r.error_msg, error_msg);
  }
  return Encode(VUMO_MSG_PushStatus_RpcRequest, &r, body, kD, "Encode PushStatus RpcRequest");
}
