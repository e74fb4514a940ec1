// Setting messages: picture, OSD, channel and preset settings; network,
// Wi-Fi, time, user, alarm, guard plan, warning tone and battery.
#include <string.h>
#include <sys/types.h>

#include "rpc_getset.h"
#include "rpc_log.h"
#include "rpc_osd.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Builds the messages for settings, device identity, keys, recordings, streams, talk and camera
// movement. The usual path is to zero a record on the stack, check the caller's texts and lists,
// copy them in and return what Encode reports. The zeroing carries meaning, because a has_ flag
// that nobody sets then says the field is absent. A failed check returns false before Encode is
// called. Lists that are too long are handled in two ways: some are cut to their first entries,
// others make the whole message fail. Only constants outlive a call, so one encoder does not
// depend on another having run.
constexpr Sink kD = Sink::kDbg;
constexpr Sink kE = Sink::kStderr;

// The requests of a channel and one value.
template <class Rec>
bool EncodeValue(vumo_msg_id id, RpcBody* body, uint32_t ch_no, uint32_t Rec::*field, uint32_t value,
                 Sink sink, const char* what) {
  // Rec is deduced from the member pointer in field, so callers do not name the record type. The
  // id is a separate argument and must belong to the same message as that field; change the two
  // together. For SetVideo, r.*field below is r.video_value.
  Rec r{};
  r.ch_no = ch_no;
  r.*field = value;
  return Encode(id, &r, body, sink, what);
}

}  // namespace

// ---- Picture, OSD, channel and preset settings

bool SetVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t video_value) {
  return EncodeValue(VUMO_MSG_SetVideo_RpcRequest, body, ch_no, &SetVideo_RpcRequest::video_value,
                     video_value, kD, "Encode SetVideo RpcRequest");
}

// The flag is set whatever the value is, so a result of 0 goes out as a present 0 and not as a
// missing field.
bool SetVideo_RpcResponse_encode(RpcBody* body, uint32_t setvideo_value1) {
  SetVideo_RpcResponse r{};
  r.has_setvideo_value1 = true;
  r.setvideo_value1 = setvideo_value1;
  return Encode(VUMO_MSG_SetVideo_RpcResponse, &r, body, kD, "Encode SetVideo RpcResponse");
}

// The five values are taken as they come, with no range check, so only Encode can make this call
// fail.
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
  return EncodeValue(VUMO_MSG_SetFlip_RpcRequest, body, ch_no, &SetFlip_RpcRequest::flip_value, flip_value,
                     kD, "Encode SetFlip RpcRequest");
}

// Passes kE, so its log output goes to standard error, while the other EncodeValue callers here
// pass kD.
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
  // One label serves both FillOsd and Encode, so a failure in either step is reported under the
  // same message name.
  static const char kWhat[] = "Encode SetOsd RpcRequest";
  SetOsd_RpcRequest r{};
  r.ch_no = ch_no;
  // The members are filled by position, so this order must follow the declaration of OsdArgs.
  // Sixteen of the eighteen values are plain uint32_t, and swapping two neighbours such as
  // show_name_x and show_name_y would still compile.
  const OsdArgs a{chan_name_show,   show_name_x,      show_name_y,    datetime_show,  show_datetime_x,
                  show_datetime_y,  show_format,      hour_format,    show_week,      datetime_attr,
                  custom1_show,     show_custom1_str, show_custom1_x, show_custom1_y, custom2_show,
                  show_custom2_str, show_custom2_x,   show_custom2_y};
  if (!FillOsd(&r.osd, a, kWhat)) return false;
  return Encode(VUMO_MSG_SetOsd_RpcRequest, &r, body, kD, kWhat);
}

bool SetChan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t chans_count, const uint32_t* chans) {
  static const char kWhat[] = "Encode SetChan RpcRequest";
  SetChan_RpcRequest r{};
  // A list that is too long is shortened here, not refused. The returned count replaces the
  // caller's and drives the null check, the stored count and the loop: of 40 channels, the first
  // 33 are sent and the call can still succeed.
  chans_count = CutCount(chans_count, 33, kD, "chansCount[%zd] > 33, only first 33 chans can encoding\n");
  // Has to come before the loop, which reads chans[i] without a check of its own, and after the
  // cut, so that it judges the count really used.
  if (Missing(chans_count, chans, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.chans_count = static_cast<uint32_t>(chans_count);
  for (size_t i = 0; i < chans_count; ++i) r.chans[i] = chans[i];
  return Encode(VUMO_MSG_SetChan_RpcRequest, &r, body, kD, kWhat);
}

// Unlike SetChan, this refuses a list that is too long: 64 channels pass, 65 fail and nothing is
// encoded.
bool SetChanAdv_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t chanadv_value2,
                                  uint32_t chanadv_value3, size_t chans_count, const uint32_t* chans) {
  static const char kWhat[] = "Encode SetChanAdv RpcRequest";
  SetChanAdv_RpcRequest r{};
  if (chans_count > 64) {
    // %zd expects the signed counterpart of size_t, hence the conversion through Signed.
    Log(kD, "chans_count[%zd] overflow! [64]\n", Signed(chans_count));
    return false;
  }
  if (Missing(chans_count, chans, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.chanadv_value2 = chanadv_value2;
  r.chanadv_value3 = chanadv_value3;
  // The narrowing loses nothing because the count is at most 64 by now. Done before the check, it
  // could wrap where size_t has 64 bits: 2^32 + 1 would become 1.
  r.chans_count = static_cast<uint32_t>(chans_count);
  for (size_t i = 0; i < chans_count; ++i) r.chans[i] = chans[i];
  return Encode(VUMO_MSG_SetChanAdv_RpcRequest, &r, body, kD, kWhat);
}

// FillChanName takes care of the name and can refuse it; the channel number is set here, after
// that has succeeded.
bool SetChanName_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* chan_name) {
  SetChanName_RpcRequest r{};
  if (!FillChanName(r, chan_name)) return false;
  r.ch_no = ch_no;
  return Encode(VUMO_MSG_SetChanName_RpcRequest, &r, body, kD, "Encode SetChanName RpcRequest");
}

// FillBc receives count, entries and label together, so a refusal of the list happens there and
// this encoder only passes the false on.
bool SetBc_RpcRequest_encode(RpcBody* body, uint32_t ch_no, size_t bc_count, const BcEntry* bc) {
  static const char kWhat[] = "Encode SetBc RpcRequest";
  SetBc_RpcRequest r{};
  if (!FillBc(r, bc_count, bc, kWhat)) return false;
  r.ch_no = ch_no;
  return Encode(VUMO_MSG_SetBc_RpcRequest, &r, body, kD, kWhat);
}

bool SetPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_id, const char* psp_name,
                              uint32_t psp_flag3, uint32_t psp_flag5) {
  SetPsp_RpcRequest r{};
  // The comparison includes 60 itself, so 59 characters is the longest name accepted. Keep that in
  // mind when comparing it with checks written with a plain greater-than.
  if (TextLen(psp_name) >= 60) {
    Log(kD, "psp_name overflow!\n");
    return false;
  }
  r.ch_no = ch_no;
  r.psp.psp_id = psp_id;
  CopyText(r.psp.psp_name, psp_name);
  // One-byte truth values: the lowest byte decides.
  r.psp.psp_flag3 = (psp_flag3 & 0xFFu) != 0;
  // Bits above the lowest byte are ignored: 2 gives true, 0x101 gives true, but 0x100 gives false
  // although it is not zero.
  r.psp.psp_flag5 = (psp_flag5 & 0xFFu) != 0;
  return Encode(VUMO_MSG_SetPsp_RpcRequest, &r, body, kD, "Encode SetPsp_RpcRequest");
}

// ---- Network, time, user, alarm and power settings

bool SetNetinfo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t netinfo_value2, const char* ipaddr,
                                  const char* netmask, const char* gateway, uint32_t netinfo_value9,
                                  const char* dns_name1, const char* dns_name2, uint32_t netinfo_value15) {
  SetNetinfo_RpcRequest r{};
  // The three addresses, both DNS names and two of the values go through FillNetinfo, which can
  // refuse them. Only ch_no and netinfo_value2 are set directly below.
  if (!FillNetinfo(r, ipaddr, netmask, gateway, netinfo_value9, dns_name1, dns_name2, netinfo_value15))
    return false;
  r.ch_no = ch_no;
  r.netinfo_value2 = netinfo_value2;
  return Encode(VUMO_MSG_SetNetinfo_RpcRequest, &r, body, kD, "Encode SetNetinfo RpcRequest");
}

bool SetWifi_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* essid, const char* auth_key,
                               uint32_t wifi_value6) {
  SetWifi_RpcRequest r{};
  // Over gets the text, its limit and the line to log, and a true result ends the encoder. Both
  // checks come before the copies, which have no length test of their own here. The limits of 32
  // and 64 match those in SetWifiAp, so change them together if both should keep accepting the
  // same networks.
  if (Over(essid, 32, kD, "essid_size overflow!\n")) return false;
  if (Over(auth_key, 64, kD, "auth_key_size overflow!\n")) return false;
  r.ch_no = ch_no;
  CopyText(r.essid, essid);
  CopyText(r.auth_key, auth_key);
  r.wifi_value6 = wifi_value6;
  return Encode(VUMO_MSG_SetWifi_RpcRequest, &r, body, kD, "Encode SetWifi RpcRequest");
}

// time_value is passed on unchanged, with no unit or zone conversion. The zone is a separate text
// and is not applied to it.
bool SetTime_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t time_value, const char* time_zone,
                               const char* ntpServer1, const char* ntpServer2) {
  SetTime_RpcRequest r{};
  if (Over(time_zone, 64, kD, "time_zone_size overflow!\n")) return false;
  if (Over(ntpServer1, 256, kD, "ntpServer1 overflow!\n")) return false;
  if (Over(ntpServer2, 256, kD, "ntpServer2 overflow!\n")) return false;
  r.ch_no = ch_no;
  r.time_value = time_value;
  CopyText(r.time_zone, time_zone);
  // The servers are optional one by one: null leaves the flag clear, while an empty text is sent
  // as present. time_zone above has no such flag.
  if (ntpServer1 != nullptr) r.has_ntpServer1 = true, CopyText(r.ntpServer1, ntpServer1);
  if (ntpServer2 != nullptr) r.has_ntpServer2 = true, CopyText(r.ntpServer2, ntpServer2);
  return Encode(VUMO_MSG_SetTime_RpcRequest, &r, body, kD, "Encode SetTime RpcRequest");
}

// The lines logged by the two checks are fixed texts, so neither the user name nor the password is
// printed by them.
bool SetUserPass_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const char* user_id,
                                   const char* user_pass) {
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
  // Nothing is returned from FillAlarm to test, so once the record is filled only Encode can fail.
  // alarm_value13 is handed on as a pointer, not read here.
  FillAlarm(r, alarm_value3, alarm_value5, alarm_value7, alarm_value9, alarm_value11, alarm_value13);
  return Encode(VUMO_MSG_SetAlarm_RpcRequest, &r, body, kD, "Encode SetAlarm RpcRequest");
}

// sg_values arrives by value and is stored as a whole, so a member added to that struct travels
// along without a change here. The plan list is checked and copied by FillSafeguardPlans, which
// also gets the list's name and the message label.
bool SetSafeguardPlan_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t safeguard_value2,
                                        SafeguardValues sg_values, size_t plan_count,
                                        const SafeguardPlan* plans) {
  static const char kWhat[] = "Encode SetSafeguardPlan RpcRequest";
  SetSafeguardPlan_RpcRequest r{};
  r.ch_no = ch_no;
  r.safeguard_value2 = safeguard_value2;
  r.sg_values = sg_values;
  if (!FillSafeguardPlans(r, plan_count, plans, "sg_plans", kWhat)) return false;
  return Encode(VUMO_MSG_SetSafeguardPlan_RpcRequest, &r, body, kD, kWhat);
}

// Both tone values are sent without flags or checks, so a 0 is stored like any other value.
bool SetWaringToneStatus_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t tone_value3,
                                           uint32_t tone_value5) {
  SetWaringToneStatus_RpcRequest r{};
  r.ch_no = ch_no;
  r.tone_value3 = tone_value3;
  r.tone_value5 = tone_value5;
  return Encode(VUMO_MSG_SetWaringToneStatus_RpcRequest, &r, body, kD,
                "Encode SetWaringToneStatus RpcRequest");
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
  // This value is optional by pointer: null is absent, and a pointer to 0 is sent as a present 0.
  if (battery_value4 != nullptr) r.has_battery_value4 = true, r.battery_value4 = *battery_value4;
  // Here presence follows from the value itself, so 0 always goes out as absent. A caller who
  // needs to send a real zero can do so with battery_value4 but not with battery_value5.
  r.has_battery_value5 = battery_value5 != 0;
  r.battery_value5 = battery_value5;
  return Encode(VUMO_MSG_SetBatteryStatus_RpcRequest, &r, body, kD, "Encode SetBatteryStatus RpcRequest");
}

// ---- Device identity, configuration, key and method messages

bool SetDeviceInfo_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                     uint32_t devinfo_value5, uint32_t devinfo_value6, const char* rom_ver,
                                     const char* api_ver, const char* rom_md5, const char* cloud_ver) {
  SetDeviceInfo_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  // The chain stops at the first text that is too long, so one call logs at most one of these
  // lines. All of the checks are done before the first copy.
  if (Over(rom_ver, 128, kD, "rom_ver overflow\n") || Over(api_ver, 128, kD, "api_ver overflow\n") ||
      Over(rom_md5, 64, kD, "rom_md5 overflow\n") || Over(cloud_ver, 128, kD, "cloud_ver overflow\n"))
    return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.devinfo_value5 = devinfo_value5;
  r.devinfo_value6 = devinfo_value6;
  // Each of the four version texts is left out on its own when null. An empty text still sets its
  // flag and is sent as present, so pass null, not an empty text, to leave one out.
  if (rom_ver != nullptr) r.has_rom_ver = true, CopyText(r.rom_ver, rom_ver);
  if (api_ver != nullptr) r.has_api_ver = true, CopyText(r.api_ver, api_ver);
  if (rom_md5 != nullptr) r.has_rom_md5 = true, CopyText(r.rom_md5, rom_md5);
  if (cloud_ver != nullptr) r.has_cloud_ver = true, CopyText(r.cloud_ver, cloud_ver);
  return Encode(VUMO_MSG_SetDeviceInfo_RpcRequest, &r, body, kD, "Encode SetDeviceInfo RpcRequest");
}

// The two ids get a limit of 32 here, against 48 in SetDeviceInfo: an id of 40 characters accepted
// there is refused here.
bool SetDeviceFeature_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        size_t fun_list_count, const uint32_t* fun_list) {
  static const char kWhat[] = "Encode SetDeviceFeature RpcRequest";
  SetDeviceFeature_RpcRequest r{};
  if (Over(device_id, 32, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 32, kD, "device_hid_size overflow!\n")) return false;
  // 152 entries pass and 153 fail. The list is not cut, so a caller never gets success for a
  // partly sent feature list.
  if (fun_list_count > 152) {
    Log(kD, "fun_list_count[%zd] > 152, please contact support\n", Signed(fun_list_count));
    return false;
  }
  if (Missing(fun_list_count, fun_list, kD, kWhat)) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.fun_list_count = static_cast<uint32_t>(fun_list_count);
  for (size_t i = 0; i < fun_list_count; ++i) r.fun_list[i] = fun_list[i];
  return Encode(VUMO_MSG_SetDeviceFeature_RpcRequest, &r, body, kD, kWhat);
}

bool PutConf_RpcResponse_encode(RpcBody* body, uint32_t putconf_value1, const char* device_id) {
  PutConf_RpcResponse r{};
  // Set before the id is checked, which does no harm: when the check fails, the local record is
  // simply dropped.
  r.has_putconf_value1 = true;
  r.putconf_value1 = putconf_value1;
  if (Over(device_id, 48, kD, "device_id overflow!\n")) return false;
  // The id is optional, and null sends the answer with the value alone.
  if (device_id != nullptr) r.has_device_id = true, CopyText(r.device_id, device_id);
  return Encode(VUMO_MSG_PutConf_RpcResponse, &r, body, kD, "Encode PutConf RpcResponse");
}

bool SetNvrState_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                   size_t chan_nos_count, const uint32_t* chan_nos, size_t hd_status_count,
                                   const HdStatus* hd_status) {
  SetNvrState_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
  // The comma expression logs first and then yields false as the return value. All four list
  // checks come before the copies, since the loops below rely on count and pointer as they stand.
  if (chan_nos_count > 64) return Log(kD, "chan_nos_count overflow!\n"), false;
  if (chan_nos_count > 0 && chan_nos == nullptr) return Log(kD, "chan_nos null!\n"), false;
  if (hd_status_count > 4) return Log(kD, "hd_status_count overflow!\n"), false;
  // A null list is accepted as long as its count is 0; the loop then does not run and an empty
  // list is sent. This check and the one for chan_nos log a line of their own, where other
  // encoders leave that to Missing.
  if (hd_status_count > 0 && hd_status == nullptr) return Log(kD, "hd_status null!\n"), false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  r.chan_nos_count = static_cast<uint32_t>(chan_nos_count);
  for (size_t i = 0; i < chan_nos_count; ++i) r.chan_nos[i] = chan_nos[i];
  r.hd_status_count = static_cast<uint32_t>(hd_status_count);
  for (size_t i = 0; i < hd_status_count; ++i) r.hd_status[i] = hd_status[i];
  return Encode(VUMO_MSG_SetNvrState_RpcRequest, &r, body, kD, "Encode SetNvrState RpcRequest");
}

// A request with one value and no channel, which is why it does not go through EncodeValue: that
// helper always sets ch_no.
bool SecKeyGet_RpcRequest_encode(RpcBody* body, uint32_t seckey_value1) {
  SecKeyGet_RpcRequest r{};
  r.seckey_value1 = seckey_value1;
  return Encode(VUMO_MSG_SecKeyGet_RpcRequest, &r, body, kD, "Encode SecKeyGet RpcRequest");
}

bool SecKeyGet_RpcResponse_encode(RpcBody* body, const uint32_t* enc_methods, size_t enc_methods_count,
                                  uint32_t seckey_value4, const uint8_t* sec_key, size_t sec_key_size) {
  static const char kWhat[] = "Encode SecKeyGet RpcResponse";
  SecKeyGet_RpcResponse r{};
  // The list of methods may be shortened to 32 and still be sent, while a key that is too long,
  // further down, makes the whole message fail. A shortened list still names usable entries, but a
  // shortened key would be a different key.
  enc_methods_count = CutCount(enc_methods_count, 32, kD,
                               "enc_methods_supported_count[%zd] > 32, only the first 32 can encode\n");
  if (Missing(enc_methods_count, enc_methods, kD, kWhat)) return false;
  r.enc_methods_supported_count = static_cast<uint32_t>(enc_methods_count);
  for (size_t i = 0; i < enc_methods_count; ++i) r.enc_methods_supported[i] = enc_methods[i];
  r.seckey_value4 = seckey_value4;
  if (sec_key_size > 512) {
    Log(kD, "sec_key_size[%zd] > 512, would not encoding\n", Signed(sec_key_size));
    return false;
  }
  if (Missing(sec_key_size, sec_key, kD, kWhat)) return false;
  // The length is stored beside the bytes because a key is binary: a zero byte inside it does not
  // end it, so CopyText would not do.
  r.sec_key.size = static_cast<uint32_t>(sec_key_size);
  // The test keeps a null sec_key with size 0 away from memcpy, where a null pointer is undefined
  // behaviour even for zero bytes.
  if (sec_key_size > 0) memcpy(r.sec_key.bytes, sec_key, sec_key_size);
  return Encode(VUMO_MSG_SecKeyGet_RpcResponse, &r, body, kD, kWhat);
}

bool SecKeySet_RpcRequest_encode(RpcBody* body, uint32_t seckey_value1, uint32_t seckey_value3,
                                 const uint8_t* sec_key, size_t sec_key_size) {
  static const char kWhat[] = "Encode SecKeySet RpcRequest";
  SecKeySet_RpcRequest r{};
  // The same limit as in the SecKeyGet answer, so a key of 512 bytes passes in both and one of 513
  // in neither. If the limit changes, change both places and keep it within the record's byte
  // array.
  if (sec_key_size > 512) {
    Log(kD, "sec_key_size[%zd] > 512, would not encoding\n", Signed(sec_key_size));
    return false;
  }
  if (Missing(sec_key_size, sec_key, kD, kWhat)) return false;
  r.seckey_value1 = seckey_value1;
  r.seckey_value3 = seckey_value3;
  r.sec_key.size = static_cast<uint32_t>(sec_key_size);
  if (sec_key_size > 0) memcpy(r.sec_key.bytes, sec_key, sec_key_size);
  return Encode(VUMO_MSG_SecKeySet_RpcRequest, &r, body, kD, kWhat);
}

// At most 20 names are accepted, and a longer list is refused, not cut. Names are checked and
// copied one at a time, so a bad third name is found when two are already in the record; that is
// harmless, as the record is local and is dropped.
bool RunMethod_RpcRequest_encode(RpcBody* body, uint32_t runmethod_value1, size_t methods_count,
                                 const char* const* methods) {
  static const char kWhat[] = "Encode RunMethod RpcRequest";
  RunMethod_RpcRequest r{};
  if (methods_count > 20) {
    Log(kD, "methodsCount overflow!\n");
    return false;
  }
  if (Missing(methods_count, methods, kD, kWhat)) return false;
  for (size_t i = 0; i < methods_count; ++i) {
    // An entry holds 19 characters; a longer text would be copied past it.
    if (TextLen(methods[i]) > 19) {
      // Logs the length of the offending text, not its place in the list: a name of 25 characters
      // shows up as 25.
      Log(kD, "methods_size[%zd] overflow! [19]\n", Signed(TextLen(methods[i])));
      return false;
    }
    CopyText(r.methods[i], methods[i]);
  }
  r.runmethod_value1 = runmethod_value1;
  // Set after the loop, so the count is stored only when each entry has passed its check.
  r.methods_count = static_cast<uint32_t>(methods_count);
  return Encode(VUMO_MSG_RunMethod_RpcRequest, &r, body, kD, kWhat);
}

// ---- Recording and storage

bool RecAction_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t action) {
  return EncodeValue(VUMO_MSG_RecAction_RpcRequest, body, ch_no, &RecAction_RpcRequest::action, action, kD,
                     "Encode RecAction RpcRequest");
}

bool RecSetrate_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t rate) {
  return EncodeValue(VUMO_MSG_RecSetrate_RpcRequest, body, ch_no, &RecSetrate_RpcRequest::rate, rate, kD,
                     "Encode RecSetrate RpcRequest");
}

// The 64-bit value comes first among the three parameters although its field is filled last.
// Arguments given in the order of the field numbers would still compile through integer conversion
// and end up in the wrong fields.
bool RecList_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t reclist_value10,
                               uint32_t reclist_value7, uint32_t reclist_value8) {
  RecList_RpcRequest r{};
  r.ch_no = ch_no;
  r.reclist_value7 = reclist_value7;
  r.reclist_value8 = reclist_value8;
  r.reclist_value10 = reclist_value10;
  return Encode(VUMO_MSG_RecList_RpcRequest, &r, body, kD, "Encode RecList RpcRequest");
}

bool RecList_RpcResponse_encode(RpcBody* body, size_t count, const RecListEntry* entries) {
  static const char kWhat[] = "Encode RecList RpcResponse";
  RecList_RpcResponse r{};
  // Cuts to the first 35 entries, so a caller with 50 still gets a message but has to send the
  // other 15 some other way. The result alone does not tell a cut list from a full one; only the
  // log does.
  count = CutCount(count, 35, kD, "rec_lists_count[%zd] is > 35, only first 35 can encoding\n");
  if (Missing(count, entries, kD, kWhat)) return false;
  r.rec_lists_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.rec_lists[i] = entries[i];
  return Encode(VUMO_MSG_RecList_RpcResponse, &r, body, kD, kWhat);
}

// Writes a whole encoder from one name: RecStop gives the function RecStop_RpcRequest_encode, the
// id VUMO_MSG_RecStop_RpcRequest and the label "Encode RecStop RpcRequest". Because the names are
// pasted together, a text search for the full function name does not find its definition here.
#define VUMO_CHANNEL_ONLY(Msg)                                                           \
  bool Msg##_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {                          \
    return EncodeChannel<Msg##_RpcRequest>(VUMO_MSG_##Msg##_RpcRequest, body, ch_no, kD, \
                                           "Encode " #Msg " RpcRequest");                \
  }
// A name can join this list only if its record and message id follow the same naming pattern and
// the channel is all that the caller has to supply. The answers to RecPlanGet and StartAudio carry
// data and are therefore written out by hand.
VUMO_CHANNEL_ONLY(RecPlanGet)
VUMO_CHANNEL_ONLY(RecStop)
VUMO_CHANNEL_ONLY(SdcFormat)
VUMO_CHANNEL_ONLY(StopVideo)
VUMO_CHANNEL_ONLY(StartAudio)
VUMO_CHANNEL_ONLY(StopAudio)
VUMO_CHANNEL_ONLY(StopTalkback)
#undef VUMO_CHANNEL_ONLY

bool RecPlanGet_RpcResponse_encode(RpcBody* body, size_t count, const RecPlan* plans) {
  static const char kWhat[] = "Encode RecPlanGet RpcResponse";
  RecPlanGet_RpcResponse r{};
  count = CutCount(count, 3, kD, "rec_plans_count[%zd] is > 3, only first 3 can encoding\n");
  if (Missing(count, plans, kD, kWhat)) return false;
  // Counts skipped plans too. With three plans of which the second has a week_count of 9, the
  // count stays 3 and rec_plans[1] keeps the zeros it was created with.
  r.rec_plans_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    // The plan is copied as a whole below, its own count included, so that count has to be checked
    // first. One bad plan does not make the call fail; it only leaves a log line.
    if (plans[i].week_count > 7) {
      // Sent as an empty plan, so the others keep their places.
      Log(kD, "rec_plan[%zd].week_count: %zd > 7, would not encoding\n", Signed(i),
          Signed(plans[i].week_count));
      continue;
    }
    r.rec_plans[i] = plans[i];
  }
  return Encode(VUMO_MSG_RecPlanGet_RpcResponse, &r, body, kD, kWhat);
}

bool RecPlanSet_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t recplan_value2, size_t week_count,
                                  const uint32_t* week, const char* start_time, const char* end_time,
                                  uint32_t recplan_value9) {
  static const char kWhat[] = "Encode RecPlanSet RpcRequest";
  RecPlanSet_RpcRequest r{};
  // Refuses the request, where the RecPlanGet answer merely blanks a plan with too many days:
  // there is only one plan here, so nothing would be left to send.
  if (week_count > 7) {
    Log(kD, "week_count[%zd] > 7\n", Signed(week_count));
    return false;
  }
  if (Over(start_time, 32, kD, "start_time_size overflow!\n")) return false;
  if (Over(end_time, 32, kD, "end_time_size overflow!\n")) return false;
  if (Missing(week_count, week, kD, kWhat)) return false;
  r.ch_no = ch_no;
  r.recplan_value2 = recplan_value2;
  r.week_count = static_cast<uint32_t>(week_count);
  // Only the number of days is limited. The day values themselves, like the start and end texts,
  // are passed on without being interpreted.
  for (size_t i = 0; i < week_count; ++i) r.week[i] = week[i];
  CopyText(r.start_time, start_time);
  CopyText(r.end_time, end_time);
  r.recplan_value9 = recplan_value9;
  return Encode(VUMO_MSG_RecPlanSet_RpcRequest, &r, body, kD, kWhat);
}

// The value keeps its full 64 bits, so it must not be routed through EncodeValue, whose value is
// 32 bits wide.
bool RecPlay_RpcRequest_encode(RpcBody* body, uint32_t ch_no, int64_t recplay_value5) {
  RecPlay_RpcRequest r{};
  r.ch_no = ch_no;
  r.recplay_value5 = recplay_value5;
  return Encode(VUMO_MSG_RecPlay_RpcRequest, &r, body, kD, "Encode RecPlay RpcRequest");
}

// Addressed by device id and not by channel. The id has no presence flag here, unlike in the
// PutConf answer.
bool PutSdcStatus_RpcRequest_encode(RpcBody* body, const char* device_id, uint32_t sdc_value7) {
  PutSdcStatus_RpcRequest r{};
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  r.sdc_value7 = sdc_value7;
  return Encode(VUMO_MSG_PutSdcStatus_RpcRequest, &r, body, kD, "Encode PutSdcStatus RpcRequest");
}

bool RecordAdd_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid, size_t count,
                                 const RecordEntry* records) {
  static const char kWhat[] = "Encode RecordAdd RpcRequest";
  RecordAdd_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  // Too many records fail the call instead of being cut, so the caller has to split them: 5
  // records take three calls, with 2, 2 and 1.
  if (count > 2) return Log(kD, "recordsCount[%zd] is > 2\n", Signed(count)), false;
  if (Missing(count, records, kD, kWhat)) return false;
  r.records_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.records[i] = records[i];
  return Encode(VUMO_MSG_RecordAdd_RpcRequest, &r, body, kD, kWhat);
}

// Holds as many results as the request holds records, so one answer can cover a full RecordAdd
// request. If one limit of 2 changes, look at the other as well.
bool RecordAdd_RpcResponse_encode(RpcBody* body, size_t count, const uint32_t* results) {
  static const char kWhat[] = "Encode RecordAdd RpcResponse";
  RecordAdd_RpcResponse r{};
  // The record holds 2; more would be copied past it.
  if (count > 2) return Log(kD, "record_results_count[%zd] overflow! [2]\n", Signed(count)), false;
  if (Missing(count, results, kD, kWhat)) return false;
  r.record_results_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.record_results[i] = results[i];
  return Encode(VUMO_MSG_RecordAdd_RpcResponse, &r, body, kD, kWhat);
}

bool RecordDel_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid, size_t count,
                                 const RecordRef* records) {
  static const char kWhat[] = "Encode RecordDel RpcRequest";
  RecordDel_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  // Ten times the limit of RecordAdd, but with the same refusal: 45 records need three calls, with
  // 20, 20 and 5. Cutting the list would report success while some records were never named in the
  // request.
  if (count > 20) return Log(kD, "recordsCount[%zd] > 20\n", Signed(count)), false;
  if (Missing(count, records, kD, kWhat)) return false;
  r.records_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.records[i] = records[i];
  return Encode(VUMO_MSG_RecordDel_RpcRequest, &r, body, kD, kWhat);
}

bool RecordList_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t recordlist_value5, uint32_t recordlist_value7,
                                  uint32_t recordlist_value8, const char* start_time_order) {
  RecordList_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  if (Over(start_time_order, 4, kD, "start_time_order_size overflow!\n")) return false;
  r.recordlist_value5 = recordlist_value5;
  r.recordlist_value7 = recordlist_value7;
  r.recordlist_value8 = recordlist_value8;
  // Presence depends on the length, so an empty text counts as absent. That differs from PutConf,
  // where an empty but non-null id is sent as present.
  r.has_start_time_order = TextLen(start_time_order) > 0;
  CopyText(r.start_time_order, start_time_order);
  return Encode(VUMO_MSG_RecordList_RpcRequest, &r, body, kD, "Encode RecordList RpcRequest");
}

// A longer list is refused, not cut, so the caller has to choose at most 3 records before calling.
// recordlist_value1 is independent of the list and is not compared with its count.
bool RecordList_RpcResponse_encode(RpcBody* body, uint32_t recordlist_value1, size_t count,
                                   const RecordInfo* records) {
  static const char kWhat[] = "Encode RecordList RpcResponse";
  RecordList_RpcResponse r{};
  // The record holds 3; more would be copied past it.
  if (count > 3) return Log(kD, "records_count[%zd] overflow! [3]\n", Signed(count)), false;
  if (Missing(count, records, kD, kWhat)) return false;
  r.recordlist_value1 = recordlist_value1;
  r.records_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) r.records[i] = records[i];
  return Encode(VUMO_MSG_RecordList_RpcResponse, &r, body, kD, kWhat);
}

// FillDevicePair handles both ids, as in the other Record requests that name a device, so a change
// to its rules reaches all of them.
bool RecordStatus_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                    uint32_t recordstatus_value4, uint32_t recordstatus_value5) {
  RecordStatus_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  r.recordstatus_value4 = recordstatus_value4;
  r.recordstatus_value5 = recordstatus_value5;
  return Encode(VUMO_MSG_RecordStatus_RpcRequest, &r, body, kD, "Encode RecordStatus RpcRequest");
}

// ---- Stream, talk and PTZ

bool StartVideo_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t startvideo_value2,
                                  uint32_t startvideo_value4, uint32_t startvideo_value6) {
  // None of the three stream values is checked or flagged, so a 0 is stored just like any other
  // number.
  StartVideo_RpcRequest r{};
  r.ch_no = ch_no;
  r.startvideo_value2 = startvideo_value2;
  r.startvideo_value4 = startvideo_value4;
  r.startvideo_value6 = startvideo_value6;
  return Encode(VUMO_MSG_StartVideo_RpcRequest, &r, body, kD, "Encode StartVideo RpcRequest");
}

// As in the SetVideo answer, the flag is always set, so a 0 is sent as a real result.
bool StartVideo_RpcResponse_encode(RpcBody* body, uint32_t startvideo_value1) {
  StartVideo_RpcResponse r{};
  r.has_startvideo_value1 = true;
  r.startvideo_value1 = startvideo_value1;
  return Encode(VUMO_MSG_StartVideo_RpcResponse, &r, body, kD, "Encode StartVideo RpcResponse");
}

namespace {

// Fills one optional field. Null leaves flag and value as they are, which means absent in a zeroed
// record; a pointer to 0 gives a present 0. Both targets must belong to the same field: the types
// are alike for all of them, so a mixed pair would compile and mark the wrong field.
void Put(bool* has, uint32_t* field, const uint32_t* value) {
  if (value == nullptr) return;
  *has = true;
  *field = *value;
}

}  // namespace

// The four values are optional independently of each other. If all four are null the message is
// still encoded, just with no field marked as present.
bool StartAudio_RpcResponse_encode(RpcBody* body, const uint32_t* startaudio_value1,
                                   const uint32_t* startaudio_value2, const uint32_t* startaudio_value3,
                                   const uint32_t* startaudio_value4) {
  StartAudio_RpcResponse r{};
  Put(&r.has_startaudio_value1, &r.startaudio_value1, startaudio_value1);
  Put(&r.has_startaudio_value2, &r.startaudio_value2, startaudio_value2);
  Put(&r.has_startaudio_value3, &r.startaudio_value3, startaudio_value3);
  Put(&r.has_startaudio_value4, &r.startaudio_value4, startaudio_value4);
  return Encode(VUMO_MSG_StartAudio_RpcResponse, &r, body, kD, "Encode StartAudio RpcResponse");
}

// The channel is always set, while each parameter may be left out without affecting the rest: with
// only talkback_param3 given, only its flag is set.
bool StartTalkback_RpcRequest_encode(RpcBody* body, uint32_t ch_no, const uint32_t* talkback_param2,
                                     const uint32_t* talkback_param3, const uint32_t* talkback_param4,
                                     const uint32_t* talkback_param5) {
  StartTalkback_RpcRequest r{};
  r.ch_no = ch_no;
  Put(&r.has_talkback_param2, &r.talkback_param2, talkback_param2);
  Put(&r.has_talkback_param3, &r.talkback_param3, talkback_param3);
  Put(&r.has_talkback_param4, &r.talkback_param4, talkback_param4);
  Put(&r.has_talkback_param5, &r.talkback_param5, talkback_param5);
  return Encode(VUMO_MSG_StartTalkback_RpcRequest, &r, body, kD, "Encode StartTalkback RpcRequest");
}

bool StartTalkback_RpcResponse_encode(RpcBody* body, uint32_t talkback_value1,
                                      const uint32_t* talkback_value2, const uint32_t* talkback_value3,
                                      const uint32_t* talkback_value4) {
  StartTalkback_RpcResponse r{};
  // Required, so it is assigned directly and has no flag, unlike the three values that go through
  // Put.
  r.talkback_value1 = talkback_value1;
  Put(&r.has_talkback_value2, &r.talkback_value2, talkback_value2);
  Put(&r.has_talkback_value3, &r.talkback_value3, talkback_value3);
  Put(&r.has_talkback_value4, &r.talkback_value4, talkback_value4);
  return Encode(VUMO_MSG_StartTalkback_RpcResponse, &r, body, kD, "Encode StartTalkback RpcResponse");
}

// The three movement values are copied as given, so any range limit has to be applied by the
// caller beforehand.
bool PtzCtrl_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t ptz_value2, uint32_t ptz_value6,
                               uint32_t ptz_value7) {
  PtzCtrl_RpcRequest r{};
  r.ch_no = ch_no;
  r.ptz_value2 = ptz_value2;
  r.ptz_value6 = ptz_value6;
  r.ptz_value7 = ptz_value7;
  return Encode(VUMO_MSG_PtzCtrl_RpcRequest, &r, body, kD, "Encode PtzCtrl RpcRequest");
}
