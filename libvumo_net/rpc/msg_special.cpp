// Messages of special devices: flight control and way points, NVR channels,
// sensors, pairing and event links. Their lines go to standard error.
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Builds outgoing RPC messages from plain arguments: an encoder fills a zeroed local record and
// passes it, with a message id, the caller's body and a text label, to Encode, whose result it
// returns. Arguments are checked before the record is handed on, so a refused call returns false
// without touching the body. The two halves treat long lists differently: way-point and channel
// lists are cut with a warning, while sensor and event-link lists over their limit refuse the
// message. Optional fields travel through has_ flags, mostly driven by null pointers. The sensor
// helpers are written once, take the log prefix as an argument, and are stamped out twice by the
// macro at the end.
constexpr Sink kE = Sink::kStderr;
// These two limits are repeated as plain digits in the warning texts below, so a change here must
// be made in those strings too.
constexpr size_t kPointsMax = 24;
constexpr size_t kChannelsMax = 128;

// Way-point lists: cut to 24 with a warning, entries copied whole.
template <class Rec>
bool FillPoints(Rec& r, size_t count, const WayPoint* points, const char* what) {
  // The cut count replaces the caller's, so the null check, the stored count and the loop agree.
  // With 30 points, count becomes 24 and entries 0 to 23 are copied; the other six are dropped and
  // encoding goes on.
  count = CutCount(count, kPointsMax, kE, "points_count[%zd] is > 24, only first 24 can encoding\n");
  // Has to come before the loop, which reads through points without looking at it again.
  if (Missing(count, points, kE, what)) return false;
  // After the cut the value is at most 24, so narrowing size_t to 32 bits loses nothing.
  r.points_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.points[i] = points[i];
  return true;
}

// Channel lists: cut to 128 with a warning.
template <class Rec>
bool EncodeChannels(vumo_msg_id id, RpcBody* body, size_t count, const uint32_t* ch_no, const char* what) {
  // Rec must have ch_no_count and a ch_no array with room for 128 entries. The template checks the
  // member names, but nothing here checks that id belongs to the same message as Rec; the macro
  // below keeps the two together by building both from one name.
  Rec r{};
  count = CutCount(count, kChannelsMax, kE, "ch_no_count[%zd] is > 128, only first 128 can encoding\n");
  // Takes the count after the cut, and guards the loop below, which reads ch_no directly. A false
  // return here leaves the body as the caller passed it.
  if (Missing(count, ch_no, kE, what)) return false;
  r.ch_no_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.ch_no[i] = ch_no[i];
  return Encode(id, &r, body, kE, what);
}

}  // namespace

// ---- Flight control

bool FlightCmd_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t flight_cmd) {
  // The empty braces value-initialise the record, so a field or flag that an encoder does not set
  // never holds leftover stack data. The encoders below rely on this when they set a has_ flag
  // only for values that are present.
  FlightCmd_RpcRequest r{};
  r.ch_no = ch_no;
  r.flight_cmd = flight_cmd;
  return Encode(VUMO_MSG_FlightCmd_RpcRequest, &r, body, kE, "Encode FlightCmd RpcRequest");
}

// The seven control values share one type and stand side by side, so swapped arguments compile
// without complaint. The order here has to match the one in the callers.
bool FlightControl_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t control_value2,
                                     uint32_t control_value3, uint32_t control_value4,
                                     uint32_t control_value5, uint32_t control_value6,
                                     uint32_t control_value7, uint32_t control_value8) {
  FlightControl_RpcRequest r{};
  r.ch_no = ch_no;
  // Every request carries all eight fields.
  r.has_control_value2 = r.has_control_value3 = r.has_control_value4 = r.has_control_value5 = true;
  // A value of 0 is still marked present, so a caller cannot leave a single control value out.
  // ch_no has no flag set here; it and the seven flagged values make up the eight.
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

// A request that carries just a channel number needs no record code of its own: the shared
// EncodeChannel template gets the record type, and the id beside it must name the same message.
bool FlightStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<FlightStatus_RpcRequest>(VUMO_MSG_FlightStatus_RpcRequest, body, ch_no, kE,
                                                "Encode FlightStatus RpcRequest");
}

// Arguments come as four integers, eight doubles and three integers. C++ converts silently between
// the two kinds, so an argument shifted by one place still compiles; keep the numbering in step
// with the record's fields.
bool FlightStatus_RpcResponse_encode(RpcBody* body, uint32_t status_value1, uint32_t status_value2,
                                     uint32_t status_value3, uint32_t status_value4, double status_d5,
                                     double status_d6, double status_d7, double status_d8, double status_d9,
                                     double status_d10, double status_d11, double status_d12,
                                     uint32_t status_value13, uint32_t status_value14,
                                     uint32_t status_value15) {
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
  // One label serves both FillPoints and Encode, so failure lines from either step name the same
  // message.
  static const char kWhat[] = "Encode GetWayPoint RpcResponse";
  GetWayPoint_RpcResponse r{};
  // FillPoints has already dealt with the list when it returns false, so the encoder just stops. A
  // list that was merely cut returns true and is still encoded.
  if (!FillPoints(r, points_count, points, kWhat)) return false;
  r.waypoint_value5 = waypoint_value5;
  return Encode(VUMO_MSG_GetWayPoint_RpcResponse, &r, body, kE, kWhat);
}

bool SetWayPoint_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t points_count,
                                   const WayPoint* points) {
  static const char kWhat[] = "Encode SetWayPoint RpcRequest";
  SetWayPoint_RpcRequest r{};
  r.ch_no = ch_no;
  // ch_no is already stored at this point, but in the local record, so giving up here leaves
  // nothing half written for the caller.
  if (!FillPoints(r, points_count, points, kWhat)) return false;
  return Encode(VUMO_MSG_SetWayPoint_RpcRequest, &r, body, kE, kWhat);
}

// ---- NVR channels

#define VUMO_CHANNEL_LIST(Msg, Side)                                                 \
  bool Msg##_##Side##_encode(RpcBody* body, size_t count, const uint32_t* ch_no) {   \
    return EncodeChannels<Msg##_##Side>(VUMO_MSG_##Msg##_##Side, body, count, ch_no, \
                                        "Encode " #Msg " " #Side);                   \
  }
// Each use defines one function and derives its name, record type, message id and label from the
// same two words. This one gives NvrAddDevs_RpcRequest_encode with the label "Encode NvrAddDevs
// RpcRequest". A new channel-list message needs one more line here, provided its record has the
// fields EncodeChannels fills.
VUMO_CHANNEL_LIST(NvrAddDevs, RpcRequest)
VUMO_CHANNEL_LIST(NvrAddDevs, RpcResponse)
VUMO_CHANNEL_LIST(NvrDelDevs, RpcRequest)
VUMO_CHANNEL_LIST(NvrDelDevs, RpcResponse)
VUMO_CHANNEL_LIST(NvrListDevs, RpcResponse)
#undef VUMO_CHANNEL_LIST

bool NvrListDevs_RpcRequest_encode(RpcBody* body, uint32_t list_value1) {
  // Written by hand because this request carries a single number and no channel list, unlike its
  // answer, which comes from the macro above.
  NvrListDevs_RpcRequest r{};
  r.list_value1 = list_value1;
  return Encode(VUMO_MSG_NvrListDevs_RpcRequest, &r, body, kE, "Encode NvrListDevs RpcRequest");
}

bool NvrGetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<NvrGetDevInfo_RpcRequest>(VUMO_MSG_NvrGetDevInfo_RpcRequest, body, ch_no, kE,
                                                 "Encode NvrGetDevInfo RpcRequest");
}

bool NvrDevAuthInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {
  return EncodeChannel<NvrDevAuthInfo_RpcRequest>(VUMO_MSG_NvrDevAuthInfo_RpcRequest, body, ch_no, kE,
                                                  "Encode NvrDevAuthInfo RpcRequest");
}

bool NvrGetDevInfo_RpcResponse_encode(RpcBody* body, uint32_t ch_no, const char* device_id, const char* alias,
                                      const char* username, const char* userpass, uint32_t dev_value6,
                                      uint32_t dev_flag7) {
  NvrGetDevInfo_RpcResponse r{};
  // The tests are joined with ||, so checking stops at the first text that is too long and later
  // ones are not examined. All four run before any copy, so a text over its limit refuses the
  // whole message instead of being shortened.
  if (Over(device_id, 48, kE, "device_id_size overflow!\n") ||
      Over(alias, 128, kE, "alias_size overflow!\n") ||
      Over(username, 384, kE, "username_size overflow!\n") ||
      Over(userpass, 384, kE, "userpass_size overflow!\n"))
    return false;
  r.ch_no = ch_no;
  // These four texts set no has_ flags, in contrast to NvrSetDevInfo's request, where a null text
  // means the field is absent.
  CopyText(r.device_id, device_id);
  CopyText(r.alias, alias);
  CopyText(r.username, username);
  CopyText(r.userpass, userpass);
  r.dev_value6 = dev_value6;
  // Only 0 and 1 travel; other values are left out without a line.
  r.has_dev_flag7 = dev_flag7 <= 1;
  // Traced: 0 gives flag true and value 0, 1 gives flag true and value 1, 2 gives flag false and
  // value 0. A caller can thus pass any number above 1 to say the setting is unknown, and the
  // message is still encoded.
  r.dev_flag7 = r.has_dev_flag7 ? dev_flag7 : 0;
  return Encode(VUMO_MSG_NvrGetDevInfo_RpcResponse, &r, body, kE, "Encode NvrGetDevInfo RpcResponse");
}

bool NvrSetDevInfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* alias, const char* username,
                                     const char* userpass, uint32_t dev_flag5) {
  NvrSetDevInfo_RpcRequest r{};
  if (Over(alias, 128, kE, "alias_size overflow!\n") ||
      Over(username, 384, kE, "username_size overflow!\n") ||
      Over(userpass, 384, kE, "userpass_size overflow!\n"))
    return false;
  r.ch_no = ch_no;
  // Null leaves the field out, while an empty string is sent as a present, empty field; callers
  // must keep the two apart. The comma joins the flag and the copy into one statement, so both
  // stay under the if.
  if (alias != nullptr) r.has_alias = true, CopyText(r.alias, alias);
  if (username != nullptr) r.has_username = true, CopyText(r.username, username);
  if (userpass != nullptr) r.has_userpass = true, CopyText(r.userpass, userpass);
  // The same rule as dev_flag7 above: 0 and 1 are sent, while for example 5 clears the flag,
  // stores 0 and does not fail the call.
  r.has_dev_flag5 = dev_flag5 <= 1;
  r.dev_flag5 = r.has_dev_flag5 ? dev_flag5 : 0;
  return Encode(VUMO_MSG_NvrSetDevInfo_RpcRequest, &r, body, kE, "Encode NvrSetDevInfo RpcRequest");
}

bool NvrDevAuthInfo_RpcResponse_encode(RpcBody* body, const char* device_id, const char* username_encrypted,
                                       const char* userpass_encrypted, const char* ip, uint32_t port) {
  NvrDevAuthInfo_RpcResponse r{};
  // The limit of 15 for ip is the length of the longest dotted IPv4 text, such as 255.255.255.255.
  // Longer forms, as many IPv6 addresses are, refuse the message.
  if (Over(device_id, 48, kE, "device_id_size overflow!\n") ||
      Over(username_encrypted, 384, kE, "username_encrypted overflow!\n") ||
      Over(userpass_encrypted, 384, kE, "userpass_encrypted overflow!\n") ||
      Over(ip, 15, kE, "ip overflow!\n"))
    return false;
  CopyText(r.device_id, device_id);
  CopyText(r.username_encrypted, username_encrypted);
  CopyText(r.userpass_encrypted, userpass_encrypted);
  CopyText(r.ip, ip);
  r.port = port;
  return Encode(VUMO_MSG_NvrDevAuthInfo_RpcResponse, &r, body, kE, "Encode NvrDevAuthInfo RpcResponse");
}

// ---- Sensors, pairing and event links: every encoder in two sets whose
// lines begin "Encode_v1" or "Encode_v2"; the bytes are the same.

namespace {

// Counts characters without the terminating zero. It fits the 49-byte rows that ListSensor's
// answer takes: 48 characters and one zero.
constexpr size_t kIdMax = 48;
constexpr size_t kArgMax = 511;

// "<set> <Message> <Side> <field>_size[%zd] overflow\n" when text is too long.
bool SensorOver(const char* set, const char* what, const char* field, const char* text, size_t limit) {
  // The limit itself is allowed: with 48, a text of 48 characters passes and one of 49 is logged
  // and refused. The result reads as "too long", so true means the caller must stop.
  size_t n = TextLen(text);
  if (n <= limit) return false;
  Log(kE, "%s %s %s_size[%zd] overflow\n", set, what, field, Signed(n));
  return true;
}

// Refuses a long list instead of cutting it as CutCount does. For 9 switch entries against a limit
// of 8 the line reads "Encode_v1 GetSensorStatus RpcResponse switchset_count[9] overflow"; a count
// of 8 passes.
bool CountOver(const char* set, const char* what, const char* field, size_t count, size_t limit) {
  if (count <= limit) return false;
  Log(kE, "%s %s %s_count[%zd] overflow\n", set, what, field, Signed(count));
  return true;
}

// Joins prefix and message name into the label Encode gets, such as "Encode_v1 SetEvent
// RpcRequest". The record arrives as const void*, so the compiler cannot notice an id that belongs
// to another record type; each caller has to pair them correctly.
bool SensorEncode(vumo_msg_id id, const void* rec, RpcBody* body, const char* set, const char* what) {
  char line[96];
  // The longest label built here, "Encode_v1 ReportSensorStatus RpcRequest", has 39 characters, so
  // 96 bytes leave room. snprintf would shorten a longer one rather than overrun the buffer.
  snprintf(line, sizeof line, "%s %s", set, what);
  return Encode(id, rec, body, kE, line);
}

// The status record of the GetSensorStatus answer and ReportSensorStatus.
struct StatusArgs {
  // The struct borrows its pointers and owns nothing, so it is meant to live for one call. The
  // macro at the end fills it from a braced list by position, so the order of these members must
  // stay in step with both lists there.
  const char* sensor_name;
  uint32_t status_code;
  // Passed by pointer so that null can mean "no value", which a plain number could not tell apart
  // from 0. The group pointers below work the same way; status_code is a plain number and is
  // stored every time.
  const uint32_t* status_value;
  const SensorGroupA* group_a;
  const SensorGroupB* group_b;
  const SensorGroupC* group_c;
  const SensorGroupD* group_d;
  const SwitchSetEntry* switchset;
  size_t switchset_count;
  const SensorGroupE* group_e;
};

// Must succeed before FillStatus runs on the same arguments, since that function copies without
// any check of its own.
bool CheckStatus(const StatusArgs& a, const char* set, const char* what) {
  if (SensorOver(set, what, "sensor_name", a.sensor_name, kIdMax)) return false;
  if (CountOver(set, what, "switchset", a.switchset_count, 8)) return false;
  // A null list is fine when its count is 0 and simply gives an empty list. With a nonzero count
  // the copy loop would read through null, so the call is refused; the comma logs the line and
  // then yields false.
  if (a.switchset_count > 0 && a.switchset == nullptr)
    return Log(kE, "%s %s failed: (none)\n", set, what), false;
  return true;
}

// Expects a zeroed record and arguments that passed CheckStatus. It only ever turns flags on, so a
// flag left over from earlier use would wrongly mark a field as present.
void FillStatus(SensorStatus* s, const StatusArgs& a) {
  if (a.sensor_name != nullptr) s->has_sensor_name = true, CopyText(s->sensor_name, a.sensor_name);
  s->status_code = a.status_code;
  if (a.status_value != nullptr) s->has_status_value = true, s->status_value = *a.status_value;
  // The group is copied by value into the record, so the caller's struct need not outlive the
  // encoding. A null group leaves both its flag and its contents at zero.
  if (a.group_a != nullptr) s->has_group_a = true, s->group_a = *a.group_a;
  if (a.group_b != nullptr) s->has_group_b = true, s->group_b = *a.group_b;
  if (a.group_c != nullptr) s->has_group_c = true, s->group_c = *a.group_c;
  if (a.group_d != nullptr) s->has_group_d = true, s->group_d = *a.group_d;
  s->switchset_count = static_cast<uint32_t>(a.switchset_count);
  // Bounded solely by the caller's count; the limit of 8 in CheckStatus is what keeps it in range.
  for (size_t i = 0; i < a.switchset_count; ++i) s->switchset[i] = a.switchset[i];
  if (a.group_e != nullptr) s->has_group_e = true, s->group_e = *a.group_e;
}

// SetEventLink's request and GetEventLink's answer share the record's checks.
bool FillLink(EventLinkRecord* l, const char* set, const char* what, const char* sensor_id,
              uint32_t sensor_param, const char* ans_sensor_id, uint32_t ans_sensor_param,
              uint32_t event_param, const char* event_arg) {
  // Nothing is written to the link until all three texts have passed. The first one too long is
  // logged and ends the checks.
  if (SensorOver(set, what, "sensor_id", sensor_id, kIdMax) ||
      SensorOver(set, what, "ans_sensor_id", ans_sensor_id, kIdMax) ||
      SensorOver(set, what, "event_arg", event_arg, kArgMax))
    return false;
  CopyText(l->sensor_id, sensor_id);
  l->sensor_param = sensor_param;
  CopyText(l->ans_sensor_id, ans_sensor_id);
  l->ans_sensor_param = ans_sensor_param;
  l->event_param = event_param;
  // event_arg is the one optional field of the link: null omits it, an empty string sends it
  // empty.
  if (event_arg != nullptr) l->has_event_arg = true, CopyText(l->event_arg, event_arg);
  return true;
}

bool DelEventLinkReq(const char* set, RpcBody* body, uint32_t eventlink_id) {
  DelEventLink_RpcRequest r{};
  r.eventlink_id = eventlink_id;
  return SensorEncode(VUMO_MSG_DelEventLink_RpcRequest, &r, body, set, "DelEventLink RpcRequest");
}

// Serves the DelPair, MakePair and GetSensorStatus requests, whose records are filled with nothing
// but a sensor_id. Record type, id and label are three separate arguments that must name the same
// message.
template <class Rec>
bool SensorIdReq(vumo_msg_id id, const char* set, const char* what, RpcBody* body, const char* sensor_id) {
  Rec r{};
  if (SensorOver(set, what, "sensor_id", sensor_id, kIdMax)) return false;
  CopyText(r.sensor_id, sensor_id);
  return SensorEncode(id, &r, body, set, what);
}

bool GetEventLinkReq(const char* set, RpcBody* body, uint32_t eventlink_id) {
  GetEventLink_RpcRequest r{};
  r.eventlink_id = eventlink_id;
  return SensorEncode(VUMO_MSG_GetEventLink_RpcRequest, &r, body, set, "GetEventLink RpcRequest");
}

bool GetEventLinkRsp(const char* set, RpcBody* body, const char* sensor_id, uint32_t sensor_param,
                     const char* ans_sensor_id, uint32_t ans_sensor_param, uint32_t event_param,
                     const char* event_arg) {
  GetEventLink_RpcResponse r{};
  // The link is filled in place inside the answer. The answer does not repeat the eventlink_id
  // that the request named; nothing here takes one.
  if (!FillLink(&r.eventlink, set, "GetEventLink RpcResponse", sensor_id, sensor_param, ans_sensor_id,
                ans_sensor_param, event_param, event_arg))
    return false;
  return SensorEncode(VUMO_MSG_GetEventLink_RpcResponse, &r, body, set, "GetEventLink RpcResponse");
}

bool GetSensorStatusRsp(const char* set, RpcBody* body, const StatusArgs& a) {
  static const char kWhat[] = "GetSensorStatus RpcResponse";
  GetSensorStatus_RpcResponse r{};
  // Checking first and filling second is the order both users of StatusArgs keep. The text checks
  // happen on the caller's data, before anything is copied.
  if (!CheckStatus(a, set, kWhat)) return false;
  FillStatus(&r.sensor_status, a);
  return SensorEncode(VUMO_MSG_GetSensorStatus_RpcResponse, &r, body, set, kWhat);
}

bool ListEventLinkReq(const char* set, RpcBody* body, const char* sensor_id, uint32_t list_param) {
  ListEventLink_RpcRequest r{};
  // "sise" is the protocol's own spelling of this line.
  size_t n = TextLen(sensor_id);
  // Same limit and outcome as SensorOver, written out here because that helper always puts "_size"
  // into its line and could not produce this one.
  if (n > kIdMax) {
    Log(kE, "%s ListEventLink RpcRequest sensor_id_sise[%zd] overflow\n", set, Signed(n));
    return false;
  }
  CopyText(r.sensor_id, sensor_id);
  r.list_param = list_param;
  return SensorEncode(VUMO_MSG_ListEventLink_RpcRequest, &r, body, set, "ListEventLink RpcRequest");
}

bool ListEventLinkRsp(const char* set, RpcBody* body, const uint32_t* ids, size_t count) {
  static const char kWhat[] = "ListEventLink RpcResponse";
  ListEventLink_RpcResponse r{};
  // Up to 160 ids are accepted; 161 refuses the message rather than sending a partial list that
  // would look complete.
  if (CountOver(set, kWhat, "eventlink_ids", count, 160)) return false;
  if (count > 0 && ids == nullptr) return Log(kE, "%s %s failed: (none)\n", set, kWhat), false;
  r.eventlink_ids_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.eventlink_ids[i] = ids[i];
  return SensorEncode(VUMO_MSG_ListEventLink_RpcResponse, &r, body, set, kWhat);
}

bool ListSensorReq(const char* set, RpcBody* body, uint32_t list_param1, uint32_t list_param2,
                   uint32_t list_param3) {
  ListSensor_RpcRequest r{};
  r.list_param1 = list_param1;
  r.list_param2 = list_param2;
  r.list_param3 = list_param3;
  // This one's failure line runs the words together, as the protocol writes it.
  char what[48];
  // The label becomes "Encode_v1ListSensorRpcRequest", 29 characters, well within the 48 bytes. It
  // goes straight to Encode because SensorEncode would put a space after the prefix.
  snprintf(what, sizeof what, "%sListSensorRpcRequest", set);
  return Encode(VUMO_MSG_ListSensor_RpcRequest, &r, body, kE, what);
}

// ids points to rows of 49 bytes each, not to an array of char pointers, so a caller must pass
// real fixed-width rows.
bool ListSensorRsp(const char* set, RpcBody* body, const char (*ids)[49], size_t count,
                   uint32_t list_result) {
  static const char kWhat[] = "ListSensor RpcResponse";
  ListSensor_RpcResponse r{};
  if (CountOver(set, kWhat, "sensor_ids", count, 16)) return false;
  if (count > 0 && ids == nullptr) return Log(kE, "%s %s failed: (none)\n", set, kWhat), false;
  r.sensor_ids_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    // sizeof ids[i] is 49, the row width, so a row without a terminating zero is not read past its
    // end.
    size_t n = strnlen(ids[i], sizeof ids[i]);
    // A row with no zero in its 49 bytes measures 49 and is shortened to 48 without a line, unlike
    // the too-long texts elsewhere, which refuse the message.
    if (n > kIdMax) n = kIdMax;
    // Copies the characters without a terminator; the zeroed record supplies the zero bytes after
    // them.
    memcpy(r.sensor_ids[i], ids[i], n);
  }
  r.list_result = list_result;
  return SensorEncode(VUMO_MSG_ListSensor_RpcResponse, &r, body, set, kWhat);
}

bool PushEventLinkReq(const char* set, RpcBody* body, const char* device_id, const char* device_hid,
                      uint32_t push_param3, uint32_t push_param4, const EventLinkRecord* eventlink) {
  static const char kWhat[] = "PushEventLink RpcRequest";
  PushEventLink_RpcRequest r{};
  if (SensorOver(set, kWhat, "device_id", device_id, kIdMax)) return false;
  if (SensorOver(set, kWhat, "device_hid", device_hid, kIdMax)) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.push_param3 = push_param3;
  r.push_param4 = push_param4;
  // A null link is allowed: the flag stays false and the message goes out with the ids and the two
  // numbers alone.
  if (eventlink != nullptr) {
    // A pushed link never carries its event_arg.
    r.has_eventlink = true;
    // The ids come from fixed arrays inside a record, so they are measured within the array's size
    // instead of trusting a terminator. Anything beyond 48 characters is dropped silently, not
    // refused.
    size_t n = strnlen(eventlink->sensor_id, sizeof eventlink->sensor_id);
    memcpy(r.eventlink.sensor_id, eventlink->sensor_id, n > kIdMax ? kIdMax : n);
    n = strnlen(eventlink->ans_sensor_id, sizeof eventlink->ans_sensor_id);
    memcpy(r.eventlink.ans_sensor_id, eventlink->ans_sensor_id, n > kIdMax ? kIdMax : n);
    // The fields are copied one by one rather than by assigning the whole record, which would
    // bring event_arg and its flag along.
    r.eventlink.sensor_param = eventlink->sensor_param;
    r.eventlink.ans_sensor_param = eventlink->ans_sensor_param;
    r.eventlink.event_param = eventlink->event_param;
  }
  return SensorEncode(VUMO_MSG_PushEventLink_RpcRequest, &r, body, set, kWhat);
}

bool ReportSensorStatusReq(const char* set, RpcBody* body, const char* device_id, const char* device_hid,
                           const char* sensor_id, uint32_t report_type, const StatusArgs& a) {
  static const char kWhat[] = "ReportSensorStatus RpcRequest";
  ReportSensorStatus_RpcRequest r{};
  if (SensorOver(set, kWhat, "device_id", device_id, kIdMax) ||
      SensorOver(set, kWhat, "device_hid", device_hid, kIdMax) ||
      SensorOver(set, kWhat, "sensor_id", sensor_id, kIdMax))
    return false;
  // Report type 3 carries no status, so its fields are not looked at.
  if (report_type != 3 && !CheckStatus(a, set, kWhat)) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  CopyText(r.sensor_id, sensor_id);
  r.report_type = report_type;
  // This test must stay the same as the one guarding CheckStatus above, because FillStatus depends
  // on that check. For type 3, even a switchset_count of 20 passes, as it is never read, and
  // has_sensor_status stays false.
  if (report_type != 3) {
    r.has_sensor_status = true;
    FillStatus(&r.sensor_status, a);
  }
  return SensorEncode(VUMO_MSG_ReportSensorStatus_RpcRequest, &r, body, set, kWhat);
}

bool SetEventReq(const char* set, RpcBody* body, const char* sensor_id, uint32_t sensor_param,
                 uint32_t event_param, uint32_t event_option, const char* event_arg) {
  static const char kWhat[] = "SetEvent RpcRequest";
  SetEvent_RpcRequest r{};
  if (SensorOver(set, kWhat, "sensor_id", sensor_id, kIdMax)) return false;
  // The argument text may have up to 511 characters, far more than the 48 allowed for ids; 512
  // refuses the request.
  if (SensorOver(set, kWhat, "event_arg", event_arg, kArgMax)) return false;
  CopyText(r.sensor_id, sensor_id);
  r.sensor_param = sensor_param;
  r.event_param = event_param;
  if (event_arg != nullptr) r.has_event_arg = true, CopyText(r.event_arg, event_arg);
  r.event_option = event_option;
  return SensorEncode(VUMO_MSG_SetEvent_RpcRequest, &r, body, set, kWhat);
}

bool SetEventLinkReq(const char* set, RpcBody* body, uint32_t eventlink_id, const char* sensor_id,
                     uint32_t sensor_param, const char* ans_sensor_id, uint32_t ans_sensor_param,
                     uint32_t event_param, const char* event_arg) {
  static const char kWhat[] = "SetEventLink RpcRequest";
  SetEventLink_RpcRequest r{};
  // FillLink covers the texts and numbers of the link itself. The eventlink_id lies beside the
  // link in the request, not inside it, and is set once the link has been accepted.
  if (!FillLink(&r.eventlink, set, kWhat, sensor_id, sensor_param, ans_sensor_id, ans_sensor_param,
                event_param, event_arg))
    return false;
  r.eventlink_id = eventlink_id;
  return SensorEncode(VUMO_MSG_SetEventLink_RpcRequest, &r, body, set, kWhat);
}

bool SetEventLinkRsp(const char* set, RpcBody* body, uint32_t eventlink_id, const uint32_t* ids, size_t count,
                     const uint32_t* set_result) {
  static const char kWhat[] = "SetEventLink RpcResponse";
  SetEventLink_RpcResponse r{};
  // The log line uses the record's name for the list, loop_eventlink_ids, though the parameter is
  // called ids. The limit of 160 matches the ListEventLink answer.
  if (CountOver(set, kWhat, "loop_eventlink_ids", count, 160)) return false;
  if (count > 0 && ids == nullptr) return Log(kE, "%s %s failed: (none)\n", set, kWhat), false;
  r.eventlink_id = eventlink_id;
  r.loop_eventlink_ids_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.loop_eventlink_ids[i] = ids[i];
  // A null set_result leaves the field out, while a pointer to 0 sends a present 0, so the
  // receiver can tell "no result" from "result 0".
  if (set_result != nullptr) r.has_set_result = true, r.set_result = *set_result;
  return SensorEncode(VUMO_MSG_SetEventLink_RpcResponse, &r, body, set, kWhat);
}

bool SetSensorNameReq(const char* set, RpcBody* body, const char* sensor_id, const char* sensor_name) {
  static const char kWhat[] = "SetSensorName RpcRequest";
  SetSensorName_RpcRequest r{};
  // Both texts have the limit of 48, and sensor_id is tested first, so when both are too long just
  // its line appears.
  if (SensorOver(set, kWhat, "sensor_id", sensor_id, kIdMax)) return false;
  if (SensorOver(set, kWhat, "sensor_name", sensor_name, kIdMax)) return false;
  CopyText(r.sensor_id, sensor_id);
  CopyText(r.sensor_name, sensor_name);
  return SensorEncode(VUMO_MSG_SetSensorName_RpcRequest, &r, body, set, kWhat);
}

}  // namespace

// V is pasted onto the end of each function name and SET becomes the log prefix; the real work
// stays in the helpers above. An encoder added here appears in both sets at once. Notes inside the
// body must use the block form: the lines are joined before comments are removed, so a
// double-slash comment would swallow the rest of the macro.
#define VUMO_TWINS(V, SET)                                                                                   \
  bool DelEventLink_RpcRequest_encode_##V(RpcBody* body, uint32_t eventlink_id) {                            \
    return DelEventLinkReq(SET, body, eventlink_id);                                                         \
  }                                                                                                          \
  bool DelPair_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id) {                                 \
    return SensorIdReq<DelPair_RpcRequest>(VUMO_MSG_DelPair_RpcRequest, SET, "DelPair RpcRequest", body,     \
                                           sensor_id);                                                       \
  }                                                                                                          \
  bool MakePair_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id) {                                \
    return SensorIdReq<MakePair_RpcRequest>(VUMO_MSG_MakePair_RpcRequest, SET, "MakePair RpcRequest", body,  \
                                            sensor_id);                                                      \
  }                                                                                                          \
  bool GetEventLink_RpcRequest_encode_##V(RpcBody* body, uint32_t eventlink_id) {                            \
    return GetEventLinkReq(SET, body, eventlink_id);                                                         \
  }                                                                                                          \
  bool GetEventLink_RpcResponse_encode_##V(RpcBody* body, const char* sensor_id, uint32_t sensor_param,      \
                                           const char* ans_sensor_id, uint32_t ans_sensor_param,             \
                                           uint32_t event_param, const char* event_arg) {                    \
    return GetEventLinkRsp(SET, body, sensor_id, sensor_param, ans_sensor_id, ans_sensor_param, event_param, \
                           event_arg);                                                                       \
  }                                                                                                          \
  bool GetSensorStatus_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id) {                         \
    return SensorIdReq<GetSensorStatus_RpcRequest>(VUMO_MSG_GetSensorStatus_RpcRequest, SET,                 \
                                                   "GetSensorStatus RpcRequest", body, sensor_id);           \
  }                                                                                                          \
  bool GetSensorStatus_RpcResponse_encode_##V(RpcBody* body, const char* sensor_name, uint32_t status_code,  \
                                              const uint32_t* status_value, const SensorGroupA* group_a,     \
                                              const SensorGroupB* group_b, const SensorGroupC* group_c,      \
                                              const SensorGroupD* group_d, const SwitchSetEntry* switchset,  \
                                              size_t switchset_count, const SensorGroupE* group_e) {         \
    return GetSensorStatusRsp(SET, body,                                                                     \
                              {sensor_name, status_code, status_value, group_a, group_b, group_c, group_d,   \
                               switchset, switchset_count, group_e});                                        \
  }                                                                                                          \
  bool ListEventLink_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, uint32_t list_param) {      \
    return ListEventLinkReq(SET, body, sensor_id, list_param);                                               \
  }                                                                                                          \
  bool ListEventLink_RpcResponse_encode_##V(RpcBody* body, const uint32_t* eventlink_ids, size_t count) {    \
    return ListEventLinkRsp(SET, body, eventlink_ids, count);                                                \
  }                                                                                                          \
  bool ListSensor_RpcRequest_encode_##V(RpcBody* body, uint32_t list_param1, uint32_t list_param2,           \
                                        uint32_t list_param3) {                                              \
    return ListSensorReq(SET, body, list_param1, list_param2, list_param3);                                  \
  }                                                                                                          \
  bool ListSensor_RpcResponse_encode_##V(RpcBody* body, const char(*sensor_ids)[49], size_t count,           \
                                         uint32_t list_result) {                                             \
    return ListSensorRsp(SET, body, sensor_ids, count, list_result);                                         \
  }                                                                                                          \
  bool PushEventLink_RpcRequest_encode_##V(RpcBody* body, const char* device_id, const char* device_hid,     \
                                           uint32_t push_param3, uint32_t push_param4,                       \
                                           const EventLinkRecord* eventlink) {                               \
    return PushEventLinkReq(SET, body, device_id, device_hid, push_param3, push_param4, eventlink);          \
  }                                                                                                          \
  bool ReportSensorStatus_RpcRequest_encode_##V(                                                             \
      RpcBody* body, const char* device_id, const char* device_hid, const char* sensor_id,                   \
      uint32_t report_type, const char* sensor_name, uint32_t status_code, const uint32_t* status_value,     \
      const SensorGroupA* group_a, const SensorGroupB* group_b, const SensorGroupC* group_c,                 \
      const SensorGroupD* group_d, const SwitchSetEntry* switchset, size_t switchset_count,                  \
      const SensorGroupE* group_e) {                                                                         \
    return ReportSensorStatusReq(SET, body, device_id, device_hid, sensor_id, report_type,                   \
                                 {sensor_name, status_code, status_value, group_a, group_b, group_c,         \
                                  group_d, switchset, switchset_count, group_e});                            \
  }                                                                                                          \
  bool SetEvent_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, uint32_t sensor_param,           \
                                      uint32_t event_param, uint32_t event_option, const char* event_arg) {  \
    return SetEventReq(SET, body, sensor_id, sensor_param, event_param, event_option, event_arg);            \
  }                                                                                                          \
  bool SetEventLink_RpcRequest_encode_##V(                                                                   \
      RpcBody* body, uint32_t eventlink_id, const char* sensor_id, uint32_t sensor_param,                    \
      const char* ans_sensor_id, uint32_t ans_sensor_param, uint32_t event_param, const char* event_arg) {   \
    return SetEventLinkReq(SET, body, eventlink_id, sensor_id, sensor_param, ans_sensor_id,                  \
                           ans_sensor_param, event_param, event_arg);                                        \
  }                                                                                                          \
  bool SetEventLink_RpcResponse_encode_##V(RpcBody* body, uint32_t eventlink_id,                             \
                                           const uint32_t* loop_eventlink_ids, size_t count,                 \
                                           const uint32_t* set_result) {                                     \
    return SetEventLinkRsp(SET, body, eventlink_id, loop_eventlink_ids, count, set_result);                  \
  }                                                                                                          \
  bool SetSensorName_RpcRequest_encode_##V(RpcBody* body, const char* sensor_id, const char* sensor_name) {  \
    return SetSensorNameReq(SET, body, sensor_id, sensor_name);                                              \
  }
// Each use defines 17 functions, for example DelPair_RpcRequest_encode_v1 here and
// DelPair_RpcRequest_encode_v2 from the next line. They stand outside the unnamed namespace, so
// other source files can link to them, while the helpers stay private to this one.
VUMO_TWINS(v1, "Encode_v1")
VUMO_TWINS(v2, "Encode_v2")
#undef VUMO_TWINS
