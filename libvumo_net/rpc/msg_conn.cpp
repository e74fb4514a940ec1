// Connection, NAT, P2P and relay messages: server queries, NAT probing, P2P
// and relay set-up, local authentication, heartbeats and log collection.
#include <string.h>
#include <sys/types.h>

#include "rpc_auth.h"
#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Each encoder passes one sink both to its length checks and to Encode, so the refusals and the
// encoding failures of a message are directed to the same place. Only the EchoTest pair uses kE.
constexpr Sink kD = Sink::kDbg;
constexpr Sink kE = Sink::kStderr;
// An exclusive bound, compared with >=: 65535 passes and 65536 is refused. The port parameters are
// uint32_t, so the type alone would let larger numbers through.
constexpr uint32_t kPortLimit = 65536;
constexpr size_t kIpMax = 15;

// Shared by CheckSecurityKey and GetRelayServs, so a change here alters how FillAuth treats both
// messages. The log text is part of the rule because the messages do not all word their refusal
// alike.
const AuthRule kRule12{false, false, false, "UnKown authType!\n"};
// Shared by P2pInit and RelayInit. Both look at auth_type again after FillAuth to choose which
// further fields they send, so a change to this rule has to be checked against those branches.
const AuthRule kRule125{false, true, false, "UnKown authType!\n"};

// AppLog and ConnLog share their owner rule.
template <class Rec>
bool FillLogOwner(Rec& r, uint32_t owner, const char* device_id, const char* device_hid,
                  const char* user_name, const char* user_pass, const char* server_id) {
  // The owner decides which identity is read at all. With owner 3 only server_id is checked and
  // copied, and an overlong device_id or user_name goes unnoticed. The record must arrive zeroed,
  // because the presence flags of the groups not chosen are never cleared here.
  r.log_owner = owner;
  switch (owner) {
    case 1:
      if (Over(device_id, 48, kD, "deiveId  overflow!\n")) return false;
      if (Over(device_hid, 48, kD, "deiveHid  overflow!\n")) return false;
      // Presence follows the owner, not the pointers: once both lengths pass, both fields are
      // marked together. The optional fields of other messages are instead marked only when their
      // pointer is not null.
      r.has_device_id = r.has_device_hid = true;
      CopyText(r.device_id, device_id);
      CopyText(r.device_hid, device_hid);
      return true;
    case 2:
      if (Over(user_name, 59, kD, "userName  overflow!\n")) return false;
      if (Over(user_pass, 59, kD, "userPass  overflow!\n")) return false;
      r.has_user_name = r.has_user_pass = true;
      CopyText(r.user_name, user_name);
      CopyText(r.user_pass, user_pass);
      return true;
    case 3:
      if (Over(server_id, 48, kD, "serverId overflow!\n")) return false;
      r.has_server_id = true;
      CopyText(r.server_id, server_id);
      return true;
    // Any other owner, such as 0 or 4, refuses the whole message, as there would be no identity to
    // send with the log.
    default:
      Log(kD, "Unkown logOwner!\n");
      return false;
  }
}

// The upnp part of a NatInfo: present exactly with status 1.
template <class Nat>
bool FillUpnp(Nat& n, uint32_t status, const char* ipaddr) {
  // Status 0 returns before ipaddr is looked at, so the address is ignored then, whatever its
  // length. A status such as 2 makes the caller give up the whole message.
  n.upnp_status = status;
  if (status == 0) return true;
  if (status != 1) {
    Log(kD, "UnKown upnpStatus");
    return false;
  }
  if (Over(ipaddr, kIpMax, kD, "upnpIpaddr overflow!\n")) return false;
  // This marks upnp_value3 and upnp_port as present but stores only the address. The caller must
  // store the two numbers itself when the status is 1; if it did not, they would be sent as the
  // zeros of the fresh record.
  n.has_upnp_value3 = n.has_upnp_port = n.has_upnp_ipaddr = true;
  CopyText(n.upnp_ipaddr, ipaddr);
  return true;
}

}  // namespace

// ---- AppLog, ConnLog, Byebye

bool AppLog_RpcRequest_encode(RpcBody* body, uint32_t log_owner, const char* device_id,
                              const char* device_hid, const char* user_name, const char* user_pass,
                              const char* server_id, uint32_t log_value10, const char* log_body) {
  // The empty braces zero the record, and the encoders here rely on it: they only ever set
  // presence flags to true, so a field that is skipped stays absent. The body is touched by
  // nothing but the final Encode, so a refused argument leaves it as it was.
  AppLog_RpcRequest r{};
  if (!FillLogOwner(r, log_owner, device_id, device_hid, user_name, user_pass, server_id))
    return false;
  if (Over(log_body, 699, kD, "logBody overflow!\n")) return false;
  r.log_value10 = log_value10;
  CopyText(r.log_body, log_body);
  return Encode(VUMO_MSG_AppLog_RpcRequest, &r, body, kD, "Encode AppLog_RpcRequest");
}

// Works as AppLog does, through the same owner helper and with the same limit of 699 for the text,
// and adds log_value11. A change to the owner cases in FillLogOwner reaches both messages.
bool ConnLog_RpcRequest_encode(RpcBody* body, uint32_t log_owner, const char* device_id,
                               const char* device_hid, const char* user_name,
                               const char* user_pass, const char* server_id, uint32_t log_value10,
                               uint32_t log_value11, const char* log_body) {
  ConnLog_RpcRequest r{};
  if (!FillLogOwner(r, log_owner, device_id, device_hid, user_name, user_pass, server_id))
    return false;
  if (Over(log_body, 699, kD, "logBody overflow!\n")) return false;
  r.log_value10 = log_value10;
  r.log_value11 = log_value11;
  CopyText(r.log_body, log_body);
  return Encode(VUMO_MSG_ConnLog_RpcRequest, &r, body, kD, "Encode ConnLog_RpcRequest");
}

// The message has no arguments to check, so a zeroed record goes straight to Encode, which alone
// decides the result.
bool Byebye_RpcRequest_encode(RpcBody* body) {
  Byebye_RpcRequest r{};
  return Encode(VUMO_MSG_Byebye_RpcRequest, &r, body, kD, "Encode Byebye_RpcRequest");
}

// ---- c2sGetServ

bool c2sGetServ_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name,
                                  const char* user_pass, size_t getsrv_type_count,
                                  const uint32_t* getsrv_types, const char* ver) {
  c2sGetServ_RpcRequest r{};
  // The only rule in use here with its third flag set, so it cannot be replaced by one of the
  // shared rules above.
  static const AuthRule kRule{false, true, true, "UnKown authType!\n"};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule, kD))
    return false;
  // The count has to be checked before the copy loop, which writes one array element per type. Six
  // types pass and seven are refused, not cut down to six.
  if (getsrv_type_count > 6) {
    Log(kD, "getsrvtypeCount!\n");
    return false;
  }
  // A null list is accepted as long as the count is 0, since the loop below then never reads it.
  if (getsrv_type_count > 0 && getsrv_types == nullptr) {
    Log(kD, "Encode c2sGetServ_RpcRequest failed: %s\n", "(none)");
    return false;
  }
  if (Over(ver, 63, kD, "ver overflow!\n")) return false;
  // The narrowing to uint32_t loses nothing, because the count is at most 6 by now.
  r.getsrv_types_count = static_cast<uint32_t>(getsrv_type_count);
  for (size_t i = 0; i < getsrv_type_count; ++i) r.getsrv_types[i] = getsrv_types[i];
  // Null means that no version is sent. An empty string is still a version: it is marked present
  // and sent empty.
  if (ver != nullptr) {
    r.has_ver = true;
    CopyText(r.ver, ver);
  }
  return Encode(VUMO_MSG_c2sGetServ_RpcRequest, &r, body, kD, "Encode c2sGetServ_RpcRequest");
}

// ---- CheckSecurityKey

bool CheckSecurityKey_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                        const char* device_hid, const char* user_name,
                                        const char* user_pass, const char* security_key) {
  CheckSecurityKey_RpcRequest r{};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule12, kD))
    return false;
  if (Over(security_key, 48, kD, "securityKey overflow!\n")) return false;
  // The key has no presence flag, unlike the security_key of RelayInit and LocalAuth, so it is a
  // fixed part of this message.
  CopyText(r.security_key, security_key);
  return Encode(VUMO_MSG_CheckSecurityKey_RpcRequest, &r, body, kD,
                "Encode CheckSecurityKey_RpcRequest");
}

// ---- push heartbeats

bool ConnHb_RpcRequest_encode_v2(RpcBody* body, int64_t tick, const char* session_key) {
  ConnHb_RpcRequest r{};
  if (Over(session_key, 48, kD, "session_key overflow!\n")) return false;
  r.tick = tick;
  // Only the session key can be left out; the tick is passed by value and has no flag, so a tick
  // of 0 is stored like any other.
  if (session_key != nullptr) {
    r.has_session_key = true;
    CopyText(r.session_key, session_key);
  }
  return Encode(VUMO_MSG_ConnHb_RpcRequest, &r, body, kD, "Encode ConnHb RpcRequest");
}

bool ConsumerHb_RpcRequest_encode(RpcBody* body, const int64_t* tick) {
  ConsumerHb_RpcRequest r{};
  // The tick comes by pointer so that a missing tick and a tick of 0 stay different: null leaves
  // has_tick false, while a pointer to 0 sets it and stores 0.
  if (tick != nullptr) {
    r.has_tick = true;
    r.tick = *tick;
  }
  return Encode(VUMO_MSG_ConsumerHb_RpcRequest, &r, body, kD, "Encode ConsumerHb RpcRequest");
}

// ---- EchoTest (its lines go to standard error)

bool EchoTest_RpcRequest_encode(RpcBody* body, const char* check_msg, const int64_t* echo_value10,
                                const int64_t* echo_value11, const uint32_t* echo_value12,
                                const uint32_t* echo_value13) {
  EchoTest_RpcRequest r{};
  if (Over(check_msg, 48, kE, "check_msg overflow!\n")) return false;
  CopyText(r.check_msg, check_msg);
  // The comma keeps the flag and the value under the one if. With a semicolon in its place the
  // second assignment would run every time and read through a null pointer. The same form is used
  // for optional fields further down.
  if (echo_value10 != nullptr) r.has_echo_value10 = true, r.echo_value10 = *echo_value10;
  if (echo_value11 != nullptr) r.has_echo_value11 = true, r.echo_value11 = *echo_value11;
  if (echo_value12 != nullptr) r.has_echo_value12 = true, r.echo_value12 = *echo_value12;
  if (echo_value13 != nullptr) r.has_echo_value13 = true, r.echo_value13 = *echo_value13;
  return Encode(VUMO_MSG_EchoTest_RpcRequest, &r, body, kE, "Encode EchoTest_RpcRequest");
}

bool EchoTest_RpcResponse_encode(RpcBody* body, const char* ans_msg, const bool* echo_flag3,
                                 const uint32_t* echo_value13) {
  EchoTest_RpcResponse r{};
  if (Over(ans_msg, 48, kE, "ansMsg overflow!\n")) return false;
  CopyText(r.ans_msg, ans_msg);
  // The pointer gives the flag three states: null for absent, and otherwise present with either
  // false or true.
  if (echo_flag3 != nullptr) r.has_echo_flag3 = true, r.echo_flag3 = *echo_flag3;
  if (echo_value13 != nullptr) r.has_echo_value13 = true, r.echo_value13 = *echo_value13;
  return Encode(VUMO_MSG_EchoTest_RpcResponse, &r, body, kE, "Encode EchoTest_RpcResponse");
}

// ---- OqtAuth

bool OqtAuth_RpcRequest_encode_v2(RpcBody* body, const char* user_name, const char* user_pass,
                                  const uint32_t* app_type, const uint32_t* app_code,
                                  const char* app_device_id) {
  OqtAuth_RpcRequest r{};
  if (Over(user_name, 59, kD, "user_name overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass overflow!\n")) return false;
  // All three lengths are checked before the first copy. The name and password have no presence
  // flags in this message; the application fields below do, and null leaves them out.
  if (Over(app_device_id, 32, kD, "app_device_id overflow!\n")) return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_pass, user_pass);
  if (app_type != nullptr) r.has_app_type = true, r.app_type = *app_type;
  if (app_code != nullptr) r.has_app_code = true, r.app_code = *app_code;
  if (app_device_id != nullptr) {
    r.has_app_device_id = true;
    CopyText(r.app_device_id, app_device_id);
  }
  return Encode(VUMO_MSG_OqtAuth_RpcRequest, &r, body, kD, "Encode OqtAuth RpcRequest");
}

// ---- GetConnHelp

bool GetConnHelp_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                   uint32_t help_option, size_t req_id_count,
                                   const char (*req_ids)[49]) {
  GetConnHelp_RpcRequest r{};
  if (req_id_count > 4) {
    Log(kD, "req_id_count overflow!\n");
    return false;
  }
  // A null list is refused here even with a count of 0, unlike in GetMsInfo and QueryDns. A caller
  // with no ids must still pass a valid pointer.
  if (req_ids == nullptr) {
    Log(kD, "req_id invalid\n");
    return false;
  }
  if (Over(user_name, 59, kD, "user_name_size overflow!\n")) return false;
  // This message allows a password of 119 characters, where most requests with a password in this
  // group stop at 59, so the limits cannot be merged into one constant.
  if (Over(user_pass, 119, kD, "user_pass_size overflow!\n")) return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_pass, user_pass);
  // The option is passed by value, so 0 doubles as "not given": it leaves the field absent, and a
  // caller has no way to send an explicit 0.
  if (help_option != 0) r.has_help_option = true, r.help_option = help_option;
  r.req_id_count = static_cast<uint32_t>(req_id_count);
  // Each id is a fixed row of 49 bytes, room for 48 characters and a terminator, and the row size
  // goes along with every copy.
  for (size_t i = 0; i < req_id_count; ++i) CopyEntry(r.req_id[i], req_ids[i], 49);
  return Encode(VUMO_MSG_GetConnHelp_RpcRequest, &r, body, kD, "Encode GetConnHelp_RpcRequest");
}

// ---- GetMsInfo

bool GetMsInfo_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                 size_t device_id_count, const char (*device_ids)[49]) {
  GetMsInfo_RpcRequest r{};
  // Ten ids pass and eleven are refused. The test comes first because the copy loop below trusts
  // the count.
  if (device_id_count > 10) {
    Log(kD, "device_ids_count overflow!\n");
    return false;
  }
  if (Over(user_name, 59, kD, "user_name overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass overflow!\n")) return false;
  if (device_id_count > 0 && device_ids == nullptr) {
    Log(kD, "Encode GetMsInfo_RpcRequest failed: %s\n", "(none)");
    return false;
  }
  // Name and password are each optional here and independent of each other, so a request may carry
  // one without the other. GetConnHelp, in contrast, stores both without flags.
  if (user_name != nullptr) r.has_user_name = true, CopyText(r.user_name, user_name);
  if (user_pass != nullptr) r.has_user_pass = true, CopyText(r.user_pass, user_pass);
  r.device_ids_count = static_cast<uint32_t>(device_id_count);
  for (size_t i = 0; i < device_id_count; ++i) CopyEntry(r.device_ids[i], device_ids[i], 49);
  return Encode(VUMO_MSG_GetMsInfo_RpcRequest, &r, body, kD, "Encode GetMsInfo_RpcRequest");
}

// ---- GetRelayServs

bool GetRelayServs_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                     const char* device_hid, const char* user_name,
                                     const char* user_pass) {
  GetRelayServs_RpcRequest r{};
  // The identity is the whole content of this request, so FillAuth does all the checking and
  // nothing is left to add before Encode.
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule12, kD))
    return false;
  return Encode(VUMO_MSG_GetRelayServs_RpcRequest, &r, body, kD,
                "Encode GetRelayServs_RpcRequest");
}

// ---- LocalAuth

bool LocalAuth_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                 const int64_t* auth_value3, const char* ans_msg) {
  LocalAuth_RpcRequest r{};
  // The local login has its own, wider limits: 128 for name and password and 256 for the message.
  // Its log texts name the message themselves, which the short texts of other encoders do not.
  if (Over(user_name, 128, kD, "Encode LocalAuth_RpcRequest failed, user_name_size overflow!\n"))
    return false;
  if (Over(user_pass, 128, kD, "Encode LocalAuth_RpcRequest failed, user_pass_size overflow!\n"))
    return false;
  if (Over(ans_msg, 256, kD, "Encode LocalAuth_RpcRequest failed, ans_msg overflow!\n"))
    return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_pass, user_pass);
  if (auth_value3 != nullptr) r.has_auth_value3 = true, r.auth_value3 = *auth_value3;
  if (ans_msg != nullptr) r.has_ans_msg = true, CopyText(r.ans_msg, ans_msg);
  return Encode(VUMO_MSG_LocalAuth_RpcRequest, &r, body, kD, "Encode LocalAuth_RpcRequest");
}

bool LocalAuth_RpcResponse_encode(RpcBody* body, uint32_t auth_code, const char* security_key,
                                  const char* check_msg) {
  LocalAuth_RpcResponse r{};
  if (Over(security_key, 48, kD, "Encode LocalAuth_RpcResponse failed, security_key overflow!\n"))
    return false;
  if (Over(check_msg, 256, kD, "Encode LocalAuth_RpcResponse failed, check_msg overflow!\n"))
    return false;
  // The code is a fixed part of the answer, so 0 is stored like any other value. The key and the
  // text are marked only when given, so an answer can consist of the code alone.
  r.auth_code = auth_code;
  if (security_key != nullptr) r.has_security_key = true, CopyText(r.security_key, security_key);
  if (check_msg != nullptr) r.has_check_msg = true, CopyText(r.check_msg, check_msg);
  return Encode(VUMO_MSG_LocalAuth_RpcResponse, &r, body, kD, "Encode LocalAuth_RpcResponse");
}

// ---- LogCollect

bool LogCollect_RpcRequest_encode(RpcBody* body, const char* identity_msg) {
  LogCollect_RpcRequest r{};
  if (Over(identity_msg, 127, kD, "identity_msg overflow!\n")) return false;
  if (identity_msg != nullptr) r.has_identity_msg = true, CopyText(r.identity_msg, identity_msg);
  return Encode(VUMO_MSG_LogCollect_RpcRequest, &r, body, kD, "Encode LogCollect_RpcRequest");
}

bool LogCollect_RpcResponse_encode(RpcBody* body, uint32_t listen_port, const char* identity_msg,
                                   const char* listen_ip) {
  LogCollect_RpcResponse r{};
  if (Over(identity_msg, 127, kD, "identity_msg overflow!\n")) return false;
  if (Over(listen_ip, kIpMax, kD, "listen_ip overflow!\n")) return false;
  // The port is stored unconditionally, while the identity and the address below are sent only
  // when their pointers are not null.
  r.listen_port = listen_port;
  if (identity_msg != nullptr) r.has_identity_msg = true, CopyText(r.identity_msg, identity_msg);
  if (listen_ip != nullptr) r.has_listen_ip = true, CopyText(r.listen_ip, listen_ip);
  return Encode(VUMO_MSG_LogCollect_RpcResponse, &r, body, kD, "Encode LogCollect_RpcResponse");
}

// ---- MsInit

bool MsInit_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                              const char* req_id) {
  MsInit_RpcRequest r{};
  // The first failing check decides the log line: if both req_id and user_name are too long, only
  // the req_id text is logged. req_id is also the one field here without a presence flag.
  if (Over(req_id, 48, kD, "req_id overflow!\n")) return false;
  if (Over(user_name, 59, kD, "user_name overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass overflow!\n")) return false;
  if (user_name != nullptr) r.has_user_name = true, CopyText(r.user_name, user_name);
  if (user_pass != nullptr) r.has_user_pass = true, CopyText(r.user_pass, user_pass);
  CopyText(r.req_id, req_id);
  return Encode(VUMO_MSG_MsInit_RpcRequest, &r, body, kD, "Encode MsInit_RpcRequest");
}

// ---- NAT probing

bool NatGetInfo_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name,
                                  const char* user_pass) {
  NatGetInfo_RpcRequest r{};
  // The flags equal those of kRule125 and of the NatOne rule below; only the log text differs, so
  // sharing one rule would change what is logged.
  static const AuthRule kRule{false, true, false, "UnKown auth_Type!\n"};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule, kD))
    return false;
  return Encode(VUMO_MSG_NatGetInfo_RpcRequest, &r, body, kD, "Encode NatGetInfo RpcRequest");
}

bool NatOne_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                              const char* device_hid, const char* user_name,
                              const char* user_pass) {
  NatOne_RpcRequest r{};
  static const AuthRule kRule{false, true, false, "UnKnown authType!\n"};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule, kD))
    return false;
  return Encode(VUMO_MSG_NatOne_RpcRequest, &r, body, kD, "Encode NatOne RpcRequest");
}

bool NatOne_RpcResponse_encode(RpcBody* body) {
  // A fixed sample answer (documentation addresses), for tests of the asking side.
  NatOne_RpcResponse r{};
  CopyText(r.outside_ip, "192.0.2.1");
  r.outside_port = 37248;
  r.nat_port2 = 1054;
  CopyText(r.addr2.ip2, "192.0.2.2");
  r.addr2.p1 = 1053;
  r.addr2.p2 = 1054;
  return Encode(VUMO_MSG_NatOne_RpcResponse, &r, body, kD, "Encode NatOne RpcResponse");
}

// ---- P2P

bool P2pConn_RpcRequest_encode(RpcBody* body, const char* security_key, const uint32_t* tp) {
  P2pConn_RpcRequest r{};
  if (Over(security_key, 48, kD, "securityKey overflow!\n")) return false;
  CopyText(r.security_key, security_key);
  // Null leaves tp absent; a pointer to 0 sends it as 0. The response below treats it the same
  // way.
  if (tp != nullptr) r.has_tp = true, r.tp = *tp;
  return Encode(VUMO_MSG_P2pConn_RpcRequest, &r, body, kD, "Encode P2pConn_RpcRequest");
}

bool P2pConn_RpcResponse_encode(RpcBody* body, const uint32_t* tp) {
  P2pConn_RpcResponse r{};
  if (tp != nullptr) r.has_tp = true, r.tp = *tp;
  return Encode(VUMO_MSG_P2pConn_RpcResponse, &r, body, kD, "Encode P2pConn_RpcResponse");
}

bool P2pHb_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                             const char* device_hid, const char* user_name, const char* user_pass,
                             uint32_t hb_value6, const uint32_t* hb_value8,
                             const uint32_t* hb_value7) {
  P2pHb_RpcRequest r{};
  // The only rule here with its first flag set, which is why the heartbeat keeps a rule of its
  // own.
  static const AuthRule kRule{true, false, false, "UnKown authType!\n"};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule, kD))
    return false;
  r.has_hb_value6 = true;
  r.hb_value6 = hb_value6;
  // hb_value8 comes before hb_value7 in the parameter list, and both have the same pointer type,
  // so swapped arguments would compile without complaint. hb_value6 above is always sent, even
  // when 0.
  if (hb_value8 != nullptr) r.has_hb_value8 = true, r.hb_value8 = *hb_value8;
  if (hb_value7 != nullptr) r.has_hb_value7 = true, r.hb_value7 = *hb_value7;
  return Encode(VUMO_MSG_P2pHb_RpcRequest, &r, body, kD, "Encode P2pHb_RpcRequest");
}

bool P2pInit_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                               const char* device_hid, const char* user_name,
                               const char* user_pass, const char* req_id, const char* local_ip,
                               uint32_t local_port, uint32_t p2p_value11, uint32_t upnp_status,
                               uint32_t upnp_value2, uint32_t upnp_value3, uint32_t upnp_port,
                               const char* upnp_ipaddr, uint32_t nat_type,
                               const char* outside_ip) {
  P2pInit_RpcRequest r{};
  if (local_port >= kPortLimit) {
    Log(kD, "localPort[%u] overflow\n", local_port);
    return false;
  }
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule125, kD))
    return false;
  // With auth_type 1 no NAT information is sent: the upnp arguments, nat_type and outside_ip are
  // neither checked nor used. For the other types FillAuth accepts, the whole block is filled.
  if (auth_type != 1) {
    NatInfoP2p& n = r.nat_info;
    r.has_nat_info = true;
    if (!FillUpnp(n, upnp_status, upnp_ipaddr)) return false;
    // FillUpnp has marked upnp_value3 and upnp_port by now, so only their values are missing.
    // upnp_value2 is not handled by that helper, which PutNatInfo shares, and so needs its flag
    // set here too.
    if (upnp_status == 1) {
      n.has_upnp_value2 = true;
      n.upnp_value2 = upnp_value2;
      n.upnp_value3 = upnp_value3;
      n.upnp_port = upnp_port;
    }
    n.nat_type = nat_type;
    if (Over(local_ip, kIpMax, kD, "localIp overflow!\n")) return false;
    if (Over(outside_ip, kIpMax, kD, "outsideIp overflow!\n")) return false;
    CopyText(n.local_ip, local_ip);
    CopyText(n.outside_ip, outside_ip);
  }
  if (Over(req_id, 48, kD, "reqId overflow!\n")) return false;
  // Not a mere repeat: auth_type 1 skips the block above, so this is the only check of local_ip on
  // that path. The address is copied below for every type, and for the others it also stands in
  // nat_info.
  if (Over(local_ip, kIpMax, kD, "localIp overflow!\n")) return false;
  CopyText(r.req_id, req_id);
  CopyText(r.local_ip, local_ip);
  r.local_port = local_port;
  r.has_p2p_value11 = true;
  r.p2p_value11 = p2p_value11;
  return Encode(VUMO_MSG_P2pInit_RpcRequest, &r, body, kD, "Encode P2pInit_RpcRequest");
}

// ---- PutNatInfo

bool PutNatInfo_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                  const char* device_hid, const char* user_name,
                                  const char* user_pass, uint32_t upnp_status,
                                  uint32_t upnp_value3, uint32_t upnp_port,
                                  const char* upnp_ipaddr, uint32_t nat_type,
                                  const char* local_ip, uint32_t local_port,
                                  const char* outside_ip, uint32_t outside_port) {
  PutNatInfo_RpcRequest r{};
  if (local_port >= kPortLimit) {
    Log(kD, "localPort[%u] overflow\n", local_port);
    return false;
  }
  if (outside_port >= kPortLimit) {
    Log(kD, "outsidePort[%u] overflow\n", outside_port);
    return false;
  }
  // The port is checked whatever upnp_status says, so 70000 refuses the message even with status
  // 0, where the port would not be sent.
  if (upnp_port >= kPortLimit) {
    Log(kD, "upnpPort[%u] overflow\n", upnp_port);
    return false;
  }
  static const AuthRule kRule{false, false, false, "UnKown auth_Type!\n"};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule, kD))
    return false;
  if (Over(local_ip, kIpMax, kD, "localIp overflow!\n")) return false;
  if (Over(outside_ip, kIpMax, kD, "outsideIp overflow!\n")) return false;
  NatInfoPut& n = r.nat_info;
  if (!FillUpnp(n, upnp_status, upnp_ipaddr)) return false;
  // Completes what FillUpnp began: with status 1 the two fields are already marked present and get
  // their values here. With status 0 they stay absent and the arguments are dropped.
  if (upnp_status == 1) {
    n.upnp_value3 = upnp_value3;
    n.upnp_port = upnp_port;
  }
  // From here on the fields are stored whatever the upnp status or auth_type, unlike in P2pInit,
  // where auth_type 1 leaves the whole NAT part out.
  n.nat_type = nat_type;
  CopyText(n.local_ip, local_ip);
  n.local_port = local_port;
  CopyText(n.outside_ip, outside_ip);
  n.outside_port = outside_port;
  return Encode(VUMO_MSG_PutNatInfo_RpcRequest, &r, body, kD, "Encode PutNatInfo_RpcRequest");
}

// ---- QueryDns

bool QueryDns_RpcRequest_encode_v2(RpcBody* body, size_t name_count, const char (*names)[64]) {
  QueryDns_RpcRequest r{};
  // Six names pass and seven are refused. The cast in the log call matches the signed type that
  // %zd expects; a count too large for it would typically print as a negative number.
  if (name_count >= 7) {
    Log(kD, "Encode_v2 QueryDns RpcRequest domain_name_count[%zd] overflow\n",
        static_cast<ssize_t>(name_count));
    return false;
  }
  if (name_count > 0 && names == nullptr) {
    Log(kD, "Encode_v2 Encode QueryDns RpcRequest failed: %s\n", "(none)");
    return false;
  }
  r.domain_name_count = static_cast<uint32_t>(name_count);
  // The names are rows of 64 bytes, not the 49 used for ids, and the size given to the copy has to
  // match the row type in the signature.
  for (size_t i = 0; i < name_count; ++i) CopyEntry(r.domain_name[i], names[i], 64);
  return Encode(VUMO_MSG_QueryDns_RpcRequest, &r, body, kD,
                "Encode_v2 Encode QueryDns RpcRequest");
}

// ---- relay

bool RelayInit_RpcRequest_encode(RpcBody* body, uint32_t auth_type, const char* device_id,
                                 const char* device_hid, const char* user_name,
                                 const char* user_pass, const char* req_id,
                                 const char* security_key, const char* srv_ip2,
                                 const uint32_t* srv_port2) {
  RelayInit_RpcRequest r{};
  if (!FillAuth(r, {auth_type, device_id, device_hid, user_name, user_pass}, kRule125, kD))
    return false;
  // The type selects what goes with the request: type 1 sends the security key and ignores srv_ip2
  // and srv_port2, while the others send those two if given and ignore the key, even an overlong
  // one.
  if (auth_type == 1) {
    if (Over(req_id, 48, kD, "reqId overflow!\n")) return false;
    if (Over(security_key, 48, kD, "securityKey overflow!\n")) return false;
    r.has_security_key = true;
    CopyText(r.security_key, security_key);
  } else {
    // req_id is checked in both branches because their log texts differ slightly; the copy after
    // the branches relies on one of the two checks having passed.
    if (Over(req_id, 48, kD, "reqId overflow\n")) return false;
    if (Over(srv_ip2, kIpMax, kD, "srvIp2 overflow!\n")) return false;
    if (srv_ip2 != nullptr) r.has_srv_ip2 = true, CopyText(r.srv_ip2, srv_ip2);
    if (srv_port2 != nullptr) r.has_srv_port2 = true, r.srv_port2 = *srv_port2;
  }
  CopyText(r.req_id, req_id);
  return Encode(VUMO_MSG_RelayInit_RpcRequest, &r, body, kD, "Encode RelayInit_RpcRequest");
}

