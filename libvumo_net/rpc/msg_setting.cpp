// Setting messages: picture, OSD, channel and preset settings; network,
// Wi-Fi, time, user, alarm, guard plan, warning tone and battery.
#include <string.h>
#include <sys/types.h>

#include "rpc_log.h"
#include "rpc_osd.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

constexpr Sink kD = Sink::kDbg;
constexpr Sink kE = Sink::kStderr;

bool Over(const char* text, size_t limit, Sink sink, const char* line) {
  if (TextLen(text) <= limit) return false;
  Log(sink, "%s", line);
  return true;
}

ssize_t Signed(size_t n) { return static_cast<ssize_t>(n); }

// A list given with entries but no array: the family's encode-failure line.
bool Missing(size_t count, const void* array, Sink sink, const char* what) {
  if (count == 0 || array != nullptr) return false;
  Log(sink, "%s failed: %s\n", what, "(none)");
  return true;
}

// The requests of a channel and one value.
template <class Rec>
bool EncodeValue(vumo_msg_id id, RpcBody* body, uint32_t ch_no, uint32_t Rec::*field, uint32_t value, Sink sink,
                 const char* what) {
  Rec r{};
  r.ch_no = ch_no;
  r.*field = value;
  return Encode(id, &r, body, sink, what);
}

}  // namespace

// ---- Picture, OSD, channel and preset settings

bool SetVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t video_value) {
  return EncodeValue(VUMO_MSG_SetVideo_RpcRequest, body, ch_no, &SetVideo_RpcRequest::video_value, video_value, kD,
                     "Encode SetVideo RpcRequest");
}

bool SetVideo_RpcResponse_encode(RpcBody* body, uint32_t setvideo_value1) {
  SetVideo_RpcResponse r{};
  r.has_setvideo_value1 = true;
  r.setvideo_value1 = setvideo_value1;
  return Encode(VUMO_MSG_SetVideo_RpcResponse, &r, body, kD, "Encode SetVideo RpcResponse");
}

bool SetColor_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t color_value2, uint32_t color_value4,
                                uint32_t color_value6, uint32_t color_value8, uint32_t color_value10) {
  SetColor_RpcRequest r{};
  r.ch_no = ch_no;
  r.color_value2 = color_value2;
  r.color_value4 = color_value4;
  r.color_value6 = color_value6;
  r.color_value8 = color_value8;
  r.color_value10 = color_value10;
  return Encode(VUMO_MSG_SetColor_RpcRequest, &r, body, kD, "Encode SetColor RpcRequest");
}

bool SetFlip_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t flip_value) {
  return EncodeValue(VUMO_MSG_SetFlip_RpcRequest, body, ch_no, &SetFlip_RpcRequest::flip_value, flip_value, kD,
                     "Encode SetFlip RpcRequest");
}

bool SetICR_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t icr_value) {
  return EncodeValue(VUMO_MSG_SetICR_RpcRequest, body, ch_no, &SetICR_RpcRequest::icr_value, icr_value, kE,
                     "Encode SetICR RpcRequest");
}

bool SetPowerfreq_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t powerfreq_value) {
  return EncodeValue(VUMO_MSG_SetPowerfreq_RpcRequest, body, ch_no, &SetPowerfreq_RpcRequest::powerfreq_value,
                     powerfreq_value, kD, "Encode SetPowerfreq RpcRequest");
}

bool SetMotrack_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t motrack_value) {
  return EncodeValue(VUMO_MSG_SetMotrack_RpcRequest, body, ch_no, &SetMotrack_RpcRequest::motrack_value,
                     motrack_value, kD, "Encode SetMotrack RpcRequest");
}

bool SetPspDef_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id) {
  return EncodeValue(VUMO_MSG_SetPspDef_RpcRequest, body, ch_no, &SetPspDef_RpcRequest::psp_id, psp_id, kD,
                     "Encode SetPspDef_RpcRequest");
}

bool SetOsd_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t chan_name_show, uint32_t show_name_x,
                              uint32_t show_name_y, uint32_t datetime_show, uint32_t show_datetime_x,
                              uint32_t show_datetime_y, uint32_t show_format, uint32_t hour_format,
                              uint32_t show_week, uint32_t datetime_attr, uint32_t custom1_show,
                              const char* show_custom1_str, uint32_t show_custom1_x, uint32_t show_custom1_y,
                              uint32_t custom2_show, const char* show_custom2_str, uint32_t show_custom2_x,
                              uint32_t show_custom2_y) {
  static const char kWhat[] = "Encode SetOsd RpcRequest";
  SetOsd_RpcRequest r{};
  r.ch_no = ch_no;
  const OsdArgs a{chan_name_show, show_name_x,      show_name_y,    datetime_show,    show_datetime_x,
                  show_datetime_y, show_format,     hour_format,    show_week,        datetime_attr,
                  custom1_show,    show_custom1_str, show_custom1_x, show_custom1_y,   custom2_show,
                  show_custom2_str, show_custom2_x, show_custom2_y};
  if (!FillOsd(&r.osd, a, kWhat)) return false;
  return Encode(VUMO_MSG_SetOsd_RpcRequest, &r, body, kD, kWhat);
}

bool SetChan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t chans_count, const uint32_t* chans) {
  static const char kWhat[] = "Encode SetChan RpcRequest";
  SetChan_RpcRequest r{};
  if (chans_count > 33) {
    Log(kD, "chansCount[%zd] > 33, only first 33 chans can encoding\n", Signed(chans_count));
    chans_count = 33;
  }
  if (Missing(chans_count, chans, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.chans_count = static_cast<uint32_t>(chans_count);
  for (size_t i = 0; i < chans_count; ++i) r.chans[i] = chans[i];
  return Encode(VUMO_MSG_SetChan_RpcRequest, &r, body, kD, kWhat);
}

bool SetChanAdv_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t chanadv_value2, uint32_t chanadv_value3,
                                  size_t chans_count, const uint32_t* chans) {
  static const char kWhat[] = "Encode SetChanAdv RpcRequest";
  SetChanAdv_RpcRequest r{};
  if (chans_count > 64) {
    Log(kD, "chans_count[%zd] overflow! [64]\n", Signed(chans_count));
    return false;
  }
  if (Missing(chans_count, chans, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.chanadv_value2 = chanadv_value2;
  r.chanadv_value3 = chanadv_value3;
  r.chans_count = static_cast<uint32_t>(chans_count);
  for (size_t i = 0; i < chans_count; ++i) r.chans[i] = chans[i];
  return Encode(VUMO_MSG_SetChanAdv_RpcRequest, &r, body, kD, kWhat);
}

bool SetChanName_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* chan_name) {
  SetChanName_RpcRequest r{};
  if (TextLen(chan_name) > 127) {
    Log(kD, "chan_name_size[%zd] overflow! [127]\n", Signed(TextLen(chan_name)));
    return false;
  }
  r.ch_no = ch_no;
  CopyText(r.chan_name, chan_name);
  return Encode(VUMO_MSG_SetChanName_RpcRequest, &r, body, kD, "Encode SetChanName RpcRequest");
}

bool SetBc_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t bc_count, const BcEntry* bc) {
  static const char kWhat[] = "Encode SetBc RpcRequest";
  SetBc_RpcRequest r{};
  if (bc_count > 4) {
    Log(kD, "bc_count[%zd] overflow! [4]\n", Signed(bc_count));
    return false;
  }
  if (Missing(bc_count, bc, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.bc_count = static_cast<uint32_t>(bc_count);
  for (size_t i = 0; i < bc_count; ++i) {
    r.bc[i].bc_param = bc[i].bc_param;
    r.bc[i].has_bc_data = bc[i].has_bc_data;
    if (!bc[i].has_bc_data) continue;
    // The entry holds 68 bytes; a larger stated size would read past it.
    if (bc[i].bc_data.size > sizeof bc[i].bc_data.bytes) {
      Log(kD, "bc_data_size[%zd] overflow! [68]\n", Signed(bc[i].bc_data.size));
      return false;
    }
    r.bc[i].bc_data.size = bc[i].bc_data.size;
    memcpy(r.bc[i].bc_data.bytes, bc[i].bc_data.bytes, bc[i].bc_data.size);
  }
  return Encode(VUMO_MSG_SetBc_RpcRequest, &r, body, kD, kWhat);
}

bool SetPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id, const char* psp_name,
                              uint32_t psp_flag3, uint32_t psp_flag5) {
  SetPsp_RpcRequest r{};
  if (TextLen(psp_name) >= 60) {
    Log(kD, "psp_name overflow!\n");
    return false;
  }
  r.ch_no = ch_no;
  r.psp.psp_id = psp_id;
  CopyText(r.psp.psp_name, psp_name);
  // One-byte truth values: the lowest byte decides.
  r.psp.psp_flag3 = (psp_flag3 & 0xFFu) != 0;
  r.psp.psp_flag5 = (psp_flag5 & 0xFFu) != 0;
  return Encode(VUMO_MSG_SetPsp_RpcRequest, &r, body, kD, "Encode SetPsp_RpcRequest");
}

// ---- Network, time, user, alarm and power settings

bool SetNetinfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t netinfo_value2, const char* ipaddr,
                                  const char* netmask, const char* gateway, uint32_t netinfo_value9,
                                  const char* dns_name1, const char* dns_name2, uint32_t netinfo_value15) {
  SetNetinfo_RpcRequest r{};
  if (Over(ipaddr, 15, kD, "ipaddr_size overflow!\n") || Over(netmask, 15, kD, "netmask_size overflow!\n") ||
      Over(gateway, 15, kD, "gateway_size overflow!\n") || Over(dns_name1, 15, kD, "dns_name1_size overflow!\n") ||
      Over(dns_name2, 15, kD, "dns_name2_size overflow!\n"))
    return false;
  r.ch_no = ch_no;
  r.netinfo_value2 = netinfo_value2;
  CopyText(r.ipaddr, ipaddr);
  CopyText(r.netmask, netmask);
  CopyText(r.gateway, gateway);
  r.netinfo_value9 = netinfo_value9;
  CopyText(r.dns_name1, dns_name1);
  CopyText(r.dns_name2, dns_name2);
  r.netinfo_value15 = netinfo_value15;
  return Encode(VUMO_MSG_SetNetinfo_RpcRequest, &r, body, kD, "Encode SetNetinfo RpcRequest");
}

bool SetWifi_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* essid, const char* auth_key,
                               uint32_t wifi_value6) {
  SetWifi_RpcRequest r{};
  if (Over(essid, 32, kD, "essid_size overflow!\n")) return false;
  if (Over(auth_key, 64, kD, "auth_key_size overflow!\n")) return false;
  r.ch_no = ch_no;
  CopyText(r.essid, essid);
  CopyText(r.auth_key, auth_key);
  r.wifi_value6 = wifi_value6;
  return Encode(VUMO_MSG_SetWifi_RpcRequest, &r, body, kD, "Encode SetWifi RpcRequest");
}

bool SetTime_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t time_value, const char* time_zone,
                               const char* ntpServer1, const char* ntpServer2) {
  SetTime_RpcRequest r{};
  if (Over(time_zone, 64, kD, "time_zone_size overflow!\n")) return false;
  if (Over(ntpServer1, 256, kD, "ntpServer1 overflow!\n")) return false;
  if (Over(ntpServer2, 256, kD, "ntpServer2 overflow!\n")) return false;
  r.ch_no = ch_no;
  r.time_value = time_value;
  CopyText(r.time_zone, time_zone);
  if (ntpServer1 != nullptr) r.has_ntpServer1 = true, CopyText(r.ntpServer1, ntpServer1);
  if (ntpServer2 != nullptr) r.has_ntpServer2 = true, CopyText(r.ntpServer2, ntpServer2);
  return Encode(VUMO_MSG_SetTime_RpcRequest, &r, body, kD, "Encode SetTime RpcRequest");
}

bool SetUserPass_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* user_id, const char* user_pass) {
  SetUserPass_RpcRequest r{};
  if (Over(user_id, 59, kD, "user_id_size overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass_size overflow!\n")) return false;
  r.ch_no = ch_no;
  CopyText(r.user_id, user_id);
  CopyText(r.user_pass, user_pass);
  return Encode(VUMO_MSG_SetUserPass_RpcRequest, &r, body, kD, "Encode SetUserPass RpcRequest");
}

bool SetAlarm_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t alarm_value2, uint32_t alarm_value3,
                                uint32_t alarm_value5, uint32_t alarm_value7, uint32_t alarm_value9,
                                uint32_t alarm_value11, const uint32_t* alarm_value13) {
  SetAlarm_RpcRequest r{};
  r.ch_no = ch_no;
  r.alarm_value2 = alarm_value2;
  r.alarm_value3 = alarm_value3;
  r.alarm_value5 = alarm_value5;
  r.alarm_value7 = alarm_value7;
  r.alarm_value9 = alarm_value9;
  r.alarm_value11 = alarm_value11;
  if (alarm_value13 != nullptr) r.has_alarm_value13 = true, r.alarm_value13 = *alarm_value13;
  return Encode(VUMO_MSG_SetAlarm_RpcRequest, &r, body, kD, "Encode SetAlarm RpcRequest");
}

bool SetSafeguardPlan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t safeguard_value2,
                                        SafeguardValues sg_values, size_t plan_count, const SafeguardPlan* plans) {
  static const char kWhat[] = "Encode SetSafeguardPlan RpcRequest";
  SetSafeguardPlan_RpcRequest r{};
  r.ch_no = ch_no;
  r.safeguard_value2 = safeguard_value2;
  r.sg_values = sg_values;
  if (plan_count > 6) {
    Log(kD, "sg_plans_count[%zd] > 6, only the first 6 can encode\n", Signed(plan_count));
    plan_count = 6;
  }
  if (Missing(plan_count, plans, kD, kWhat)) return false;
  r.sg_plans_count = static_cast<uint32_t>(plan_count);
  for (size_t i = 0; i < plan_count; ++i) {
    if (plans[i].weekday_count > 7) {
      // Sent as an empty plan, so the others keep their places.
      Log(kD, "sg_plans[%zd].weekday_count: %zd > 7, would not encoding\n", Signed(i),
          Signed(plans[i].weekday_count));
      continue;
    }
    r.sg_plans[i] = plans[i];
  }
  return Encode(VUMO_MSG_SetSafeguardPlan_RpcRequest, &r, body, kD, kWhat);
}

bool SetWaringToneStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t tone_value3,
                                           uint32_t tone_value5) {
  SetWaringToneStatus_RpcRequest r{};
  r.ch_no = ch_no;
  r.tone_value3 = tone_value3;
  r.tone_value5 = tone_value5;
  return Encode(VUMO_MSG_SetWaringToneStatus_RpcRequest, &r, body, kD, "Encode SetWaringToneStatus RpcRequest");
}

bool SetBatteryStatus_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        uint32_t battery_value3, const uint32_t* battery_value4,
                                        uint32_t battery_value5) {
  SetBatteryStatus_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.battery_value3 = battery_value3;
  if (battery_value4 != nullptr) r.has_battery_value4 = true, r.battery_value4 = *battery_value4;
  r.has_battery_value5 = battery_value5 != 0;
  r.battery_value5 = battery_value5;
  return Encode(VUMO_MSG_SetBatteryStatus_RpcRequest, &r, body, kD, "Encode SetBatteryStatus RpcRequest");
}
