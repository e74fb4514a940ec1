// Messages of special devices: flight control and way points, NVR channels,
// sensors, pairing and event links. Their lines go to standard error.
#include <string.h>
#include <sys/types.h>

#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

constexpr Sink kE = Sink::kStderr;
constexpr size_t kPointsMax = 24;
constexpr size_t kChannelsMax = 128;

bool Over(const char* text, size_t limit, const char* line) {
  if (TextLen(text) <= limit) return false;
  Log(kE, "%s", line);
  return true;
}

ssize_t Signed(size_t n) { return static_cast<ssize_t>(n); }

bool Missing(size_t count, const void* array, const char* what) {
  if (count == 0 || array != nullptr) return false;
  Log(kE, "%s failed: %s\n", what, "(none)");
  return true;
}

// Way-point lists: cut to 24 with a warning, entries copied whole.
template <class Rec>
bool FillPoints(Rec& r, size_t count, const WayPoint* points, const char* what) {
  if (count > kPointsMax) {
    Log(kE, "points_count[%zd] is > 24, only first 24 can encoding\n", Signed(count));
    count = kPointsMax;
  }
  if (Missing(count, points, what)) return false;
  r.points_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.points[i] = points[i];
  return true;
}

// Channel lists: cut to 128 with a warning.
template <class Rec>
bool EncodeChannels(vumo_msg_id id, RpcBody* body, size_t count, const uint32_t* ch_no, const char* what) {
  Rec r{};
  if (count > kChannelsMax) {
    Log(kE, "ch_no_count[%zd] is > 128, only first 128 can encoding\n", Signed(count));
    count = kChannelsMax;
  }
  if (Missing(count, ch_no, what)) return false;
  r.ch_no_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.ch_no[i] = ch_no[i];
  return Encode(id, &r, body, kE, what);
}

template <class Rec>
bool EncodeChannel(vumo_msg_id id, RpcBody* body, uint32_t ch_no, const char* what) {
  Rec r{};
  r.ch_no = ch_no;
  return Encode(id, &r, body, kE, what);
}

}  // namespace

// ---- Flight control

bool FlightCmd_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t flight_cmd) {
  FlightCmd_RpcRequest r{};
  r.ch_no = ch_no;
  r.flight_cmd = flight_cmd;
  return Encode(VUMO_MSG_FlightCmd_RpcRequest, &r, body, kE, "Encode FlightCmd RpcRequest");
}

bool FlightControl_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t control_value2, uint32_t control_value3,
                                     uint32_t control_value4, uint32_t control_value5, uint32_t control_value6,
                                     uint32_t control_value7, uint32_t control_value8) {
  FlightControl_RpcRequest r{};
  r.ch_no = ch_no;
  // Every request carries all eight fields.
  r.has_control_value2 = r.has_control_value3 = r.has_control_value4 = r.has_control_value5 = true;
  r.has_control_value6 = r.has_control_value7 = r.has_control_value8 = true;
  r.control_value2 = control_value2;
  r.control_value3 = control_value3;
  r.control_value4 = control_value4;
  r.control_value5 = control_value5;
  r.control_value6 = control_value6;
  r.control_value7 = control_value7;
  r.control_value8 = control_value8;
  return Encode(VUMO_MSG_FlightControl_RpcRequest, &r, body, kE, "Encode FlightControl RpcRequest");
}

bool FlightStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<FlightStatus_RpcRequest>(VUMO_MSG_FlightStatus_RpcRequest, body, ch_no,
                                                "Encode FlightStatus RpcRequest");
}

bool FlightStatus_RpcResponse_encode(RpcBody* body, uint32_t status_value1, uint32_t status_value2,
                                     uint32_t status_value3, uint32_t status_value4, double status_d5,
                                     double status_d6, double status_d7, double status_d8, double status_d9,
                                     double status_d10, double status_d11, double status_d12,
                                     uint32_t status_value13, uint32_t status_value14, uint32_t status_value15) {
  FlightStatus_RpcResponse r{};
  r.status_value1 = status_value1;
  r.status_value2 = status_value2;
  r.status_value3 = status_value3;
  r.status_value4 = status_value4;
  r.status_d5 = status_d5;
  r.status_d6 = status_d6;
  r.status_d7 = status_d7;
  r.status_d8 = status_d8;
  r.status_d9 = status_d9;
  r.status_d10 = status_d10;
  r.status_d11 = status_d11;
  r.status_d12 = status_d12;
  r.status_value13 = status_value13;
  r.status_value14 = status_value14;
  r.status_value15 = status_value15;
  return Encode(VUMO_MSG_FlightStatus_RpcResponse, &r, body, kE, "Encode FlightStatus RpcResponse");
}

bool GetWayPoint_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t waypoint_value2) {
  GetWayPoint_RpcRequest r{};
  r.ch_no = ch_no;
  r.waypoint_value2 = waypoint_value2;
  return Encode(VUMO_MSG_GetWayPoint_RpcRequest, &r, body, kE, "Encode GetWayPoint RpcRequest");
}

bool GetWayPoint_RpcResponse_encode(RpcBody* body, size_t points_count, const WayPoint* points,
                                    uint32_t waypoint_value5) {
  static const char kWhat[] = "Encode GetWayPoint RpcResponse";
  GetWayPoint_RpcResponse r{};
  if (!FillPoints(r, points_count, points, kWhat)) return false;
  r.waypoint_value5 = waypoint_value5;
  return Encode(VUMO_MSG_GetWayPoint_RpcResponse, &r, body, kE, kWhat);
}

bool SetWayPoint_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t points_count, const WayPoint* points) {
  static const char kWhat[] = "Encode SetWayPoint RpcRequest";
  SetWayPoint_RpcRequest r{};
  r.ch_no = ch_no;
  if (!FillPoints(r, points_count, points, kWhat)) return false;
  return Encode(VUMO_MSG_SetWayPoint_RpcRequest, &r, body, kE, kWhat);
}

// ---- NVR channels

#define VUMO_CHANNEL_LIST(Msg, Side)                                                              \
  bool Msg##_##Side##_encode(RpcBody* body, size_t count, const uint32_t* ch_no) {               \
    return EncodeChannels<Msg##_##Side>(VUMO_MSG_##Msg##_##Side, body, count, ch_no,             \
                                        "Encode " #Msg " " #Side);                                \
  }
VUMO_CHANNEL_LIST(NvrAddDevs, RpcRequest)
VUMO_CHANNEL_LIST(NvrAddDevs, RpcResponse)
VUMO_CHANNEL_LIST(NvrDelDevs, RpcRequest)
VUMO_CHANNEL_LIST(NvrDelDevs, RpcResponse)
VUMO_CHANNEL_LIST(NvrListDevs, RpcResponse)
#undef VUMO_CHANNEL_LIST

bool NvrListDevs_RpcRequest_encode(RpcBody* body, uint32_t list_value1) {
  NvrListDevs_RpcRequest r{};
  r.list_value1 = list_value1;
  return Encode(VUMO_MSG_NvrListDevs_RpcRequest, &r, body, kE, "Encode NvrListDevs RpcRequest");
}

bool NvrGetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<NvrGetDevInfo_RpcRequest>(VUMO_MSG_NvrGetDevInfo_RpcRequest, body, ch_no,
                                                 "Encode NvrGetDevInfo RpcRequest");
}

bool NvrDevAuthInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<NvrDevAuthInfo_RpcRequest>(VUMO_MSG_NvrDevAuthInfo_RpcRequest, body, ch_no,
                                                  "Encode NvrDevAuthInfo RpcRequest");
}

bool NvrGetDevInfo_RpcResponse_encode(RpcBody* body, uint32_t ch_no, const char* device_id, const char* alias,
                                      const char* username, const char* userpass, uint32_t dev_value6,
                                      uint32_t dev_flag7) {
  NvrGetDevInfo_RpcResponse r{};
  if (Over(device_id, 48, "device_id_size overflow!\n") || Over(alias, 128, "alias_size overflow!\n") ||
      Over(username, 384, "username_size overflow!\n") || Over(userpass, 384, "userpass_size overflow!\n"))
    return false;
  r.ch_no = ch_no;
  CopyText(r.device_id, device_id);
  CopyText(r.alias, alias);
  CopyText(r.username, username);
  CopyText(r.userpass, userpass);
  r.dev_value6 = dev_value6;
  // Only 0 and 1 travel; other values are left out without a line.
  r.has_dev_flag7 = dev_flag7 <= 1;
  r.dev_flag7 = r.has_dev_flag7 ? dev_flag7 : 0;
  return Encode(VUMO_MSG_NvrGetDevInfo_RpcResponse, &r, body, kE, "Encode NvrGetDevInfo RpcResponse");
}

bool NvrSetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* alias, const char* username,
                                     const char* userpass, uint32_t dev_flag5) {
  NvrSetDevInfo_RpcRequest r{};
  if (Over(alias, 128, "alias_size overflow!\n") || Over(username, 384, "username_size overflow!\n") ||
      Over(userpass, 384, "userpass_size overflow!\n"))
    return false;
  r.ch_no = ch_no;
  if (alias != nullptr) r.has_alias = true, CopyText(r.alias, alias);
  if (username != nullptr) r.has_username = true, CopyText(r.username, username);
  if (userpass != nullptr) r.has_userpass = true, CopyText(r.userpass, userpass);
  r.has_dev_flag5 = dev_flag5 <= 1;
  r.dev_flag5 = r.has_dev_flag5 ? dev_flag5 : 0;
  return Encode(VUMO_MSG_NvrSetDevInfo_RpcRequest, &r, body, kE, "Encode NvrSetDevInfo RpcRequest");
}

bool NvrDevAuthInfo_RpcResponse_encode(RpcBody* body, const char* device_id, const char* username_encrypted,
                                       const char* userpass_encrypted, const char* ip, uint32_t port) {
  NvrDevAuthInfo_RpcResponse r{};
  if (Over(device_id, 48, "device_id_size overflow!\n") ||
      Over(username_encrypted, 384, "username_encrypted overflow!\n") ||
      Over(userpass_encrypted, 384, "userpass_encrypted overflow!\n") || Over(ip, 15, "ip overflow!\n"))
    return false;
  CopyText(r.device_id, device_id);
  CopyText(r.username_encrypted, username_encrypted);
  CopyText(r.userpass_encrypted, userpass_encrypted);
  CopyText(r.ip, ip);
  r.port = port;
  return Encode(VUMO_MSG_NvrDevAuthInfo_RpcResponse, &r, body, kE, "Encode NvrDevAuthInfo RpcResponse");
}
