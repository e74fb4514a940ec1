// Query messages: picture and image settings, network, Wi-Fi and time,
// alarm, guard plan, power, card and record period, cloud storage, device
// identity and services, users, sharing and pushed messages.
#include <string.h>
#include <sys/types.h>

#include <string>

#include "rpc_getset.h"
#include "rpc_log.h"
#include "rpc_osd.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Sink for log lines. Nearly every encoder here passes this one; the one below is passed only by
// the GetICR and GetWifi encoders, for both request and response.
constexpr Sink kD = Sink::kDbg;
constexpr Sink kE = Sink::kStderr;

// A fixed text slot of a caller's record, read no further than the slot.
template <size_t N>
size_t SlotLen(const char (&slot)[N]) {
  // A slot with no terminator yields N itself instead of running on into the next field, so a
  // caller can catch it with an ordinary length test.
  return strnlen(slot, N);
}

// Copies at most limit characters of a slot of src_size bytes into a cleared buffer.
template <size_t N>
void CutText(char (&dst)[N], const char* src, size_t src_size, size_t limit) {
  // The source may lack a terminator, so src_size bounds the read. Text that is too long is
  // shortened here, not refused, unlike the texts that go through Over.
  size_t n = src != nullptr ? strnlen(src, src_size) : 0;
  if (n > limit) n = limit;
  // This second cut depends on the destination alone and keeps one byte for the terminator
  // whatever limit says. With 60 unterminated bytes, limit 59 and a 60-byte destination, n goes
  // from 60 to 59 and the terminator lands in dst[59].
  if (n > N - 1) n = N - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// One OSD item: hidden leaves its fields out, shown checks its positions.
bool OsdPosition(uint32_t show, uint32_t x, uint32_t y, const char* overflow, const char* unknown,
                 bool* present) {
  *present = false;
  // A hidden item succeeds without a look at x and y, so out-of-range positions are accepted here.
  // The return value only says whether the input is valid; the caller must use *present to decide
  // whether to send the positions.
  if (show == 0) return true;
  if (show != 1) {
    Log(kD, unknown, show);
    return false;
  }
  // Both ends of 0 to 100 are allowed. The values are unsigned, so a negative number converted by
  // a caller arrives as a huge one and fails this test too.
  if (x > 100 || y > 100) {
    Log(kD, overflow, x, y);
    return false;
  }
  *present = true;
  return true;
}

// The line passed in must hold exactly one %u, because v is the only argument logged with it.
bool ZeroOrOne(uint32_t v, const char* line) {
  if (v <= 1) return true;
  Log(kD, line, v);
  return false;
}

}  // namespace

namespace vumo_rpc {

// Works in two passes: first all four items are checked, then the record is written. A false
// return therefore leaves *out untouched. Flags are only ever switched on here, so the caller must
// hand in a cleared record, as GetOsd_RpcResponse_encode does.
bool FillOsd(OsdSettings* out, const OsdArgs& a, const char* what) {
  OsdSettings& o = *out;
  // Each turns true once its item is both shown and valid; the second half of the function copies
  // optional fields by these and not by the raw show values.
  bool name = false, date = false, c1 = false, c2 = false;
  if (!OsdPosition(a.chan_name_show, a.show_name_x, a.show_name_y,
                   "show_name_x[%u] or show_name_y[%u] overflow, should be 0~100\n",
                   "unknown chan_name_show[%u], should be 0 or 1\n", &name))
    return false;
  // The date item carries format fields besides its position, so it is checked inline instead of
  // through OsdPosition. The rule is the same: 0 skips the checks, 1 runs them, and another value
  // is refused.
  if (a.datetime_show == 1) {
    if (a.show_datetime_x > 100 || a.show_datetime_y > 100) {
      Log(kD, "show_datetime_x[%u] or show_datetime_y[%u] overflow, should be 0~100\n", a.show_datetime_x,
          a.show_datetime_y);
      return false;
    }
    // Six formats, 0 to 5, are accepted; 6 is the first value refused.
    if (a.show_format > 5) {
      Log(kD, "unknown show_format[%u], should be 0~5\n", a.show_format);
      return false;
    }
    // The chain stops at the first bad value, so one call logs at most one of these three lines.
    if (!ZeroOrOne(a.hour_format, "unknown hour_format[%u], should be 0 or 1\n") ||
        !ZeroOrOne(a.show_week, "unknown show_week[%u], should be 0 or 1\n") ||
        !ZeroOrOne(a.datetime_attr, "unknown datetime_attr[%u], should be 0 or 1\n"))
      return false;
    date = true;
  } else if (a.datetime_show != 0) {
    Log(kD, "unknown datetime_show[%u], should be 0 or 1\n", a.datetime_show);
    return false;
  }
  if (!OsdPosition(a.custom1_show, a.show_custom1_x, a.show_custom1_y,
                   "show_custom1_x[%u] or show_custom1_y[%u] overflow, should be 0~100\n",
                   "unknown custom1_show[%u], should be 0 or 1\n", &c1))
    return false;
  // Missing is called here only for its effect, with a count of 1 and a null pointer; the comma
  // operator drops its result and makes the return value false. A shown custom text is required,
  // while a hidden one may be null.
  if (c1 && a.show_custom1_str == nullptr) return Missing(1, nullptr, kD, what), false;
  // The null test above must come first, since the length is taken from the text. Exactly 44
  // passes and 45 fails. The text of a hidden item is not measured at all.
  if (c1 && TextLen(a.show_custom1_str) > 44) {
    // The length is turned into a signed value because %zd expects one.
    Log(kD, "show_custom1_str_size[%zd] overflow! [44]\n", Signed(TextLen(a.show_custom1_str)));
    return false;
  }
  if (!OsdPosition(a.custom2_show, a.show_custom2_x, a.show_custom2_y,
                   "show_custom2_x[%u] or show_custom2_y[%u] overflow, should be 0~100\n",
                   "unknown custom2_show[%u], should be 0 or 1\n", &c2))
    return false;
  if (c2 && a.show_custom2_str == nullptr) return Missing(1, nullptr, kD, what), false;
  // The second text has its own limit of 44, independent of the first: two texts of 44 each are
  // both accepted.
  if (c2 && TextLen(a.show_custom2_str) > 44) {
    Log(kD, "show_custom2_str_size[%zd] overflow! [44]\n", Signed(TextLen(a.show_custom2_str)));
    return false;
  }
  // From here on nothing can fail. The four show values are always written, even when 0, so the
  // receiver can tell a hidden item; the other fields follow only together with their has_ flags.
  o.chan_name_show = a.chan_name_show;
  if (name) {
    o.has_show_name_x = o.has_show_name_y = true;
    o.show_name_x = a.show_name_x;
    o.show_name_y = a.show_name_y;
  }
  o.datetime_show = a.datetime_show;
  if (date) {
    // All six date fields are flagged as one group, so a shown date always carries its format
    // settings along with its position.
    o.has_show_datetime_x = o.has_show_datetime_y = o.has_show_format = true;
    o.has_hour_format = o.has_show_week = o.has_datetime_attr = true;
    o.show_datetime_x = a.show_datetime_x;
    o.show_datetime_y = a.show_datetime_y;
    o.show_format = a.show_format;
    o.hour_format = a.hour_format;
    o.show_week = a.show_week;
    o.datetime_attr = a.datetime_attr;
  }
  o.custom1_show = a.custom1_show;
  if (c1) {
    // The text and both coordinates are flagged together. The copy relies on the null and length
    // tests above having passed, which c1 being true guarantees at this point.
    o.has_show_custom1_str = o.has_show_custom1_x = o.has_show_custom1_y = true;
    CopyText(o.show_custom1_str, a.show_custom1_str);
    o.show_custom1_x = a.show_custom1_x;
    o.show_custom1_y = a.show_custom1_y;
  }
  o.custom2_show = a.custom2_show;
  if (c2) {
    o.has_show_custom2_str = o.has_show_custom2_x = o.has_show_custom2_y = true;
    CopyText(o.show_custom2_str, a.show_custom2_str);
    o.show_custom2_x = a.show_custom2_x;
    o.show_custom2_y = a.show_custom2_y;
  }
  return true;
}

}  // namespace vumo_rpc

// ---- Picture and image settings

#define VUMO_CHANNEL_REQUEST(Msg, sink)                                                    \
  bool Msg##_RpcRequest_encode(RpcBody* body, uint32_t ch_no) {                            \
    return EncodeChannel<Msg##_RpcRequest>(VUMO_MSG_##Msg##_RpcRequest, body, ch_no, sink, \
                                           "Encode " #Msg " RpcRequest");                  \
  }
// Each line expands to one request encoder whose only input besides the body is a channel number.
// The macro builds the function name, the message id and the log text from the same word, so these
// cannot drift apart. The second argument picks the log sink.
VUMO_CHANNEL_REQUEST(GetVideo, kD)
VUMO_CHANNEL_REQUEST(GetOsd, kD)
VUMO_CHANNEL_REQUEST(GetColor, kD)
VUMO_CHANNEL_REQUEST(GetFlip, kD)
VUMO_CHANNEL_REQUEST(GetICR, kE)
VUMO_CHANNEL_REQUEST(GetPowerfreq, kD)
VUMO_CHANNEL_REQUEST(GetMotrack, kD)
VUMO_CHANNEL_REQUEST(GetScreen, kD)
VUMO_CHANNEL_REQUEST(GetLayout, kD)
VUMO_CHANNEL_REQUEST(GetChanName, kD)
VUMO_CHANNEL_REQUEST(GetBc, kD)
VUMO_CHANNEL_REQUEST(GetNetinfo, kD)
VUMO_CHANNEL_REQUEST(GetWifi, kE)
VUMO_CHANNEL_REQUEST(GetWifiAp, kD)
VUMO_CHANNEL_REQUEST(GetTime, kD)
VUMO_CHANNEL_REQUEST(GetAlarm, kD)
VUMO_CHANNEL_REQUEST(GetSafeguardPlan, kD)
VUMO_CHANNEL_REQUEST(GetBatteryStatus, kD)
VUMO_CHANNEL_REQUEST(GetWaringToneStatus, kD)
VUMO_CHANNEL_REQUEST(GetSdcStatus, kD)
VUMO_CHANNEL_REQUEST(GetBaseinfo, kD)
VUMO_CHANNEL_REQUEST(GetFunlist, kD)
VUMO_CHANNEL_REQUEST(GetUserPass, kD)
VUMO_CHANNEL_REQUEST(GetWatchers, kD)
#undef VUMO_CHANNEL_REQUEST

#define VUMO_ONE_VALUE_RESPONSE(Msg, field, sink)                                               \
  bool Msg##_RpcResponse_encode(RpcBody* body, uint32_t field) {                                \
    Msg##_RpcResponse r{};                                                                      \
    r.field = field;                                                                            \
    return Encode(VUMO_MSG_##Msg##_RpcResponse, &r, body, sink, "Encode " #Msg " RpcResponse"); \
  }
VUMO_ONE_VALUE_RESPONSE(GetVideo, video_value, kD)
VUMO_ONE_VALUE_RESPONSE(GetFlip, flip_value, kD)
VUMO_ONE_VALUE_RESPONSE(GetICR, icr_value, kE)
VUMO_ONE_VALUE_RESPONSE(GetPowerfreq, powerfreq_value, kD)
VUMO_ONE_VALUE_RESPONSE(GetMotrack, motrack_value, kD)
#undef VUMO_ONE_VALUE_RESPONSE

bool GetOsd_RpcResponse_encode(RpcBody* body, uint32_t chan_name_show, uint32_t show_name_x,
                               uint32_t show_name_y, uint32_t datetime_show, uint32_t show_datetime_x,
                               uint32_t show_datetime_y, uint32_t show_format, uint32_t hour_format,
                               uint32_t show_week, uint32_t datetime_attr, uint32_t custom1_show,
                               const char* show_custom1_str, uint32_t show_custom1_x, uint32_t show_custom1_y,
                               uint32_t custom2_show, const char* show_custom2_str, uint32_t show_custom2_x,
                               uint32_t show_custom2_y) {
  // One text is shared by FillOsd and Encode, so a failure in either step is reported under the
  // same name.
  static const char kWhat[] = "Encode GetOsd RpcResponse";
  // The empty braces clear the record, which leaves all has_ flags false; FillOsd depends on that
  // for the items it leaves out.
  GetOsd_RpcResponse r{};
  // The values are matched to the fields of OsdArgs by position alone. Most are uint32_t, so two
  // swapped names would still compile and send wrong settings; keep this list in step with the
  // struct.
  const OsdArgs a{chan_name_show,   show_name_x,      show_name_y,    datetime_show,  show_datetime_x,
                  show_datetime_y,  show_format,      hour_format,    show_week,      datetime_attr,
                  custom1_show,     show_custom1_str, show_custom1_x, show_custom1_y, custom2_show,
                  show_custom2_str, show_custom2_x,   show_custom2_y};
  if (!FillOsd(&r.osd, a, kWhat)) return false;
  // The message id and the type of the record must belong to the same message. This step is
  // reached only when all checks have passed, so a refused call never gets as far as encoding.
  return Encode(VUMO_MSG_GetOsd_RpcResponse, &r, body, kD, kWhat);
}

bool GetColor_RpcResponse_encode(RpcBody* body, uint32_t color_value1, uint32_t color_value2,
                                 uint32_t color_value3, uint32_t color_value4) {
  // The four values are passed on as given, with no range check at this level.
  GetColor_RpcResponse r{};
  r.color_value1 = color_value1;
  r.color_value2 = color_value2;
  r.color_value3 = color_value3;
  r.color_value4 = color_value4;
  return Encode(VUMO_MSG_GetColor_RpcResponse, &r, body, kD, "Encode GetColor RpcResponse");
}

bool GetLayout_RpcResponse_encode(RpcBody* body, uint32_t layout_value1, uint32_t layout_value2,
                                  size_t chans_count, const uint32_t* chans, uint32_t layout_value5,
                                  uint32_t layout_value6, size_t use_chs_count, const uint32_t* use_chs) {
  static const char kWhat[] = "Encode GetLayout RpcResponse";
  GetLayout_RpcResponse r{};
  // A list that is too long fails the whole call here, where GetWifiAp and GetFunlist shorten
  // theirs. 64 entries pass and 65 are refused; the second list has its own limit of 98.
  if (chans_count > 64) {
    Log(kD, "chans_count[%zd] overflow! [64]\n", Signed(chans_count));
    return false;
  }
  if (use_chs_count > 98) {
    Log(kD, "use_chs_count[%zd] overflow! [98]\n", Signed(use_chs_count));
    return false;
  }
  // Both arrays are tested before either is read, each together with its count. The range tests
  // above come first, so an overlong count is reported as such even when its pointer is also null.
  if (Missing(chans_count, chans, kD, kWhat) || Missing(use_chs_count, use_chs, kD, kWhat)) return false;
  r.layout_value1 = layout_value1;
  r.layout_value2 = layout_value2;
  // The narrowing loses nothing because the count is at most 64 by now. Casting before the test
  // could turn a huge 64-bit count into a small valid one.
  r.chans_count = static_cast<uint32_t>(chans_count);
  for (size_t i = 0; i < chans_count; ++i) r.chans[i] = chans[i];
  r.layout_value5 = layout_value5;
  r.layout_value6 = layout_value6;
  r.use_chs_count = static_cast<uint32_t>(use_chs_count);
  for (size_t i = 0; i < use_chs_count; ++i) r.use_chs[i] = use_chs[i];
  return Encode(VUMO_MSG_GetLayout_RpcResponse, &r, body, kD, kWhat);
}

bool GetChanName_RpcResponse_encode(RpcBody* body, const char* chan_name) {
  GetChanName_RpcResponse r{};
  // The helper checks and stores the name in one step, so its refusal must end the call before
  // anything is encoded.
  if (!FillChanName(r, chan_name)) return false;
  return Encode(VUMO_MSG_GetChanName_RpcResponse, &r, body, kD, "Encode GetChanName RpcResponse");
}

bool GetBc_RpcResponse_encode(RpcBody* body, size_t bc_count, const BcEntry* bc) {
  static const char kWhat[] = "Encode GetBc RpcResponse";
  GetBc_RpcResponse r{};
  // The count and the array are judged inside the helper. It gets kWhat as well, so that its log
  // lines and those of Encode name the same message.
  if (!FillBc(r, bc_count, bc, kWhat)) return false;
  return Encode(VUMO_MSG_GetBc_RpcResponse, &r, body, kD, kWhat);
}

// ---- Network, Wi-Fi and time

bool GetNetinfo_RpcResponse_encode(RpcBody* body, uint32_t netinfo_value1, const char* ipaddr,
                                   const char* netmask, const char* gateway, uint32_t netinfo_value9,
                                   const char* dns_name1, const char* dns_name2, uint32_t netinfo_value15) {
  GetNetinfo_RpcResponse r{};
  // The helper receives every argument except netinfo_value1, which is stored separately below. A
  // new field has to be added to one of these two places.
  if (!FillNetinfo(r, ipaddr, netmask, gateway, netinfo_value9, dns_name1, dns_name2, netinfo_value15))
    return false;
  r.netinfo_value1 = netinfo_value1;
  return Encode(VUMO_MSG_GetNetinfo_RpcResponse, &r, body, kD, "Encode GetNetinfo RpcResponse");
}

bool GetWifi_RpcResponse_encode(RpcBody* body, const char* essid, const char* auth_key,
                                uint32_t wifi_value3) {
  GetWifi_RpcResponse r{};
  // Both lengths are tested before either text is copied. The limits are 32 for the name and 64
  // for the key, and the refusal lines are fixed texts that do not repeat the key.
  if (Over(essid, 32, kE, "essid_size overflow!\n")) return false;
  if (Over(auth_key, 64, kE, "auth_key_size overflow!\n")) return false;
  CopyText(r.essid, essid);
  CopyText(r.auth_key, auth_key);
  r.wifi_value3 = wifi_value3;
  return Encode(VUMO_MSG_GetWifi_RpcResponse, &r, body, kE, "Encode GetWifi RpcResponse");
}

bool GetWifiAp_RpcResponse_encode(RpcBody* body, uint32_t wifiap_value1, size_t count,
                                  const WifiListEntry* list) {
  static const char kWhat[] = "Encode GetWifiAp RpcResponse";
  GetWifiAp_RpcResponse r{};
  r.wifiap_value1 = wifiap_value1;
  // A long list is shortened, not refused: of 25 entries the first 20 are sent and the call can
  // still succeed. The cut has to come before the copy loop, since the loop runs up to count.
  count = CutCount(count, 20, kD, "wifiListCount[%zd] is > 20, only the first 20 can encode\n");
  if (Missing(count, list, kD, kWhat)) return false;
  // The count is stored before the loop and not lowered for a skipped entry. With three entries of
  // which the second has too long a name, three are sent and the second is blank.
  r.wifiList_count = static_cast<uint32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    // The name may lack a terminator, so its length is measured within the slot. The log call
    // below builds a string from exactly that many bytes because %s needs a terminated text.
    size_t len = SlotLen(list[i].essid);
    if (len > 32) {
      // The slot stays empty but is still sent, so the indexes keep their places.
      Log(kD, "wifiList[%zd].essid: %s overflow, would not encoding\n", Signed(i),
          std::string(list[i].essid, len).c_str());
      continue;
    }
    // The entry is copied whole, so a good name brings all its other fields along, while a
    // rejected one loses them as well as the name.
    r.wifiList[i] = list[i];
  }
  return Encode(VUMO_MSG_GetWifiAp_RpcResponse, &r, body, kD, kWhat);
}

bool GetTime_RpcResponse_encode(RpcBody* body, int64_t time_value, const char* time_zone,
                                const char* ntpServer1, const char* ntpServer2) {
  static const char kWhat[] = "Encode GetTime RpcResponse";
  GetTime_RpcResponse r{};
  if (Over(time_zone, 64, kD, "time_zone_size overflow!\n")) return false;
  // The time zone is required, so null ends the call. The two server names further down are
  // optional and null simply leaves them out.
  if (time_zone == nullptr) return Missing(1, nullptr, kD, kWhat), false;
  r.time_value = time_value;
  CopyText(r.time_zone, time_zone);
  if (Over(ntpServer1, 256, kD, "ntpServer1 overflow!\n")) return false;
  if (Over(ntpServer2, 256, kD, "ntpServer2 overflow!\n")) return false;
  // The comma keeps the flag and the copy under the one if; splitting them into two statements
  // needs braces. An empty but non-null name still sets the flag, so it is sent as an empty field.
  if (ntpServer1 != nullptr) r.has_ntpServer1 = true, CopyText(r.ntpServer1, ntpServer1);
  if (ntpServer2 != nullptr) r.has_ntpServer2 = true, CopyText(r.ntpServer2, ntpServer2);
  return Encode(VUMO_MSG_GetTime_RpcResponse, &r, body, kD, kWhat);
}

bool GetServTime_RpcRequest_encode(RpcBody* body, uint32_t authType, const char* device_id,
                                   const char* device_hid, const char* userName, const char* userPass) {
  GetServTime_RpcRequest r{};
  r.authType = authType;
  // authType selects which pair of credentials is checked and sent: 1 takes the device ids, 2 the
  // user name and password. The pair not selected is ignored, even if its texts are too long.
  if (authType == 1) {
    if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
    if (Over(device_hid, 48, kD, "device_hid_size overflow!\n")) return false;
    // The flags are set only after both lengths have passed, and always together, so the receiver
    // gets the pair or nothing.
    r.has_device_id = r.has_device_hid = true;
    CopyText(r.device_id, device_id);
    CopyText(r.device_hid, device_hid);
  } else if (authType == 2) {
    if (Over(userName, 59, kD, "userName  overflow!\n")) return false;
    if (Over(userPass, 59, kD, "userPass  overflow!\n")) return false;
    r.has_userName = r.has_userPass = true;
    CopyText(r.userName, userName);
    CopyText(r.userPass, userPass);
  } else {
    Log(kD, "UnKown authType!\n");
    // With an unknown type there is no pair to send, so the call ends here. A new type needs its
    // own branch above with its own length checks.
    return false;
  }
  return Encode(VUMO_MSG_GetServTime_RpcRequest, &r, body, kD, "Encode GetServTime RpcRequest");
}

bool GetAutoSet_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetAutoSet_RpcRequest r{};
  // The ids are checked and copied inline, with a limit of 48 each, instead of through
  // FillDevicePair as in the cloud and service requests. A change to that helper does not reach
  // this message.
  if (Over(device_id, 48, kD, "device_id overflow!\n")) return false;
  if (Over(device_hid, 48, kD, "device_hid overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  return Encode(VUMO_MSG_GetAutoSet_RpcRequest, &r, body, kD, "Encode GetAutoSet RpcRequest");
}

// ---- Alarm, guard plan, power, card and record period

bool GetAlarm_RpcResponse_encode(RpcBody* body, uint32_t alarm_value1, uint32_t alarm_value3,
                                 uint32_t alarm_value5, uint32_t alarm_value7, uint32_t alarm_value9,
                                 uint32_t alarm_value11, const uint32_t* alarm_value13) {
  GetAlarm_RpcResponse r{};
  r.alarm_value1 = alarm_value1;
  // No result is taken from this helper, so from here only Encode can make the call fail.
  // alarm_value1 is stored outside it because it is not among the helper's arguments.
  FillAlarm(r, alarm_value3, alarm_value5, alarm_value7, alarm_value9, alarm_value11, alarm_value13);
  return Encode(VUMO_MSG_GetAlarm_RpcResponse, &r, body, kD, "Encode GetAlarm RpcResponse");
}

bool GetSafeguardPlan_RpcResponse_encode(RpcBody* body, uint32_t safeguard_value1,
                                         const SafeguardValues* sg_values, size_t plan_count,
                                         const SafeguardPlan* plans) {
  static const char kWhat[] = "Encode GetSafeguardPlan RpcResponse";
  GetSafeguardPlan_RpcResponse r{};
  // The values are passed by pointer but are not optional: the record holds a full copy, so null
  // must be refused before the dereference below.
  if (sg_values == nullptr) return Missing(1, nullptr, kD, kWhat), false;
  r.safeguard_value1 = safeguard_value1;
  r.sg_values = *sg_values;
  // Plans are checked and stored by the helper, after the fixed values are already in r. That
  // order is harmless because r is local and is dropped on failure.
  if (!FillSafeguardPlans(r, plan_count, plans, "rec_plan", kWhat)) return false;
  return Encode(VUMO_MSG_GetSafeguardPlan_RpcResponse, &r, body, kD, kWhat);
}

bool GetBatteryStatus_RpcResponse_encode(RpcBody* body, uint32_t battery_value1,
                                         const uint32_t* battery_value3, const uint32_t* battery_value4) {
  GetBatteryStatus_RpcResponse r{};
  r.battery_value1 = battery_value1;
  // The pointer tells absent from zero: null leaves the field out, while a pointer to 0 sends a 0.
  // A plain value could not express both.
  if (battery_value3 != nullptr) r.has_battery_value3 = true, r.battery_value3 = *battery_value3;
  if (battery_value4 != nullptr) r.has_battery_value4 = true, r.battery_value4 = *battery_value4;
  return Encode(VUMO_MSG_GetBatteryStatus_RpcResponse, &r, body, kD, "Encode GetBatteryStatus RpcResponse");
}

bool GetWaringToneStatus_RpcResponse_encode(RpcBody* body, uint32_t tone_value1, uint32_t tone_value2) {
  GetWaringToneStatus_RpcResponse r{};
  r.tone_value1 = tone_value1;
  r.tone_value2 = tone_value2;
  return Encode(VUMO_MSG_GetWaringToneStatus_RpcResponse, &r, body, kD,
                "Encode GetWaringToneStatus RpcResponse");
}

bool GetPsp_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint32_t psp_param2, uint32_t psp_param3) {
  GetPsp_RpcRequest r{};
  r.ch_no = ch_no;
  r.psp_param2 = psp_param2;
  r.psp_param3 = psp_param3;
  return Encode(VUMO_MSG_GetPsp_RpcRequest, &r, body, kD, "Encode GetPsp RpcRequest");
}

bool GetPsp_RpcResponse_encode(RpcBody* body, uint32_t psp_value1, size_t psp_count, const PspEntry* psp) {
  static const char kWhat[] = "Encode GetPsp RpcResponse";
  GetPsp_RpcResponse r{};
  // More than 10 entries fail the call, so the receiver never gets a partial list without the
  // sender knowing. The log line does not give the count.
  if (psp_count > 10) {
    Log(kD, "psp_count  overflow!\n");
    return false;
  }
  if (Missing(psp_count, psp, kD, kWhat)) return false;
  r.psp_value1 = psp_value1;
  r.psp_count = static_cast<uint32_t>(psp_count);
  // Entries are copied field by field and not as a whole, because the name has to pass through
  // CutText. A new field in the entry must be added to this loop or it stays zero in the message.
  for (size_t i = 0; i < psp_count; ++i) {
    r.psp[i].psp_id = psp[i].psp_id;
    // The name is read within its own slot and shortened to 59 characters at most, so a long name
    // does not fail the message.
    CutText(r.psp[i].psp_name, psp[i].psp_name, sizeof psp[i].psp_name, 59);
    r.psp[i].psp_flag3 = psp[i].psp_flag3;
    r.psp[i].psp_flag5 = psp[i].psp_flag5;
  }
  return Encode(VUMO_MSG_GetPsp_RpcResponse, &r, body, kD, kWhat);
}

bool GetSdcStatus_RpcResponse_encode(RpcBody* body, uint32_t sdc_value1, const uint32_t* sdc_value2,
                                     const uint32_t* sdc_value3, const uint32_t* sdc_value4) {
  GetSdcStatus_RpcResponse r{};
  r.sdc_value1 = sdc_value1;
  // Each of the three values is independently optional: a null pointer keeps its flag false, and
  // any combination may be sent.
  if (sdc_value2 != nullptr) r.has_sdc_value2 = true, r.sdc_value2 = *sdc_value2;
  if (sdc_value3 != nullptr) r.has_sdc_value3 = true, r.sdc_value3 = *sdc_value3;
  if (sdc_value4 != nullptr) r.has_sdc_value4 = true, r.sdc_value4 = *sdc_value4;
  return Encode(VUMO_MSG_GetSdcStatus_RpcResponse, &r, body, kD, "Encode GetSdcStatus RpcResponse");
}

bool GetRecordPeriod_RpcRequest_encode(RpcBody* body, uint32_t ch_no, uint64_t tm_start, uint64_t tm_end,
                                       uint64_t tm_interval) {
  GetRecordPeriod_RpcRequest r{};
  // The order of the tests matters. A zero interval must be caught before the division, and an end
  // not after the start before the unsigned subtraction, which would wrap to a huge span. From 0
  // to 3600, an interval of 60 gives 60 and passes, while 50 gives 72 and is refused. The division
  // drops the remainder.
  if (tm_interval == 0 || tm_end <= tm_start || (tm_end - tm_start) / tm_interval > 64) {
    Log(kD, "Encode failed: params tm_interval invallid\n");
    return false;
  }
  r.ch_no = ch_no;
  r.tm_start = tm_start;
  r.tm_end = tm_end;
  r.tm_interval = tm_interval;
  return Encode(VUMO_MSG_GetRecordPeriod_RpcRequest, &r, body, kD, "Encode GetRecordPeriod RpcRequest");
}

bool GetRecordPeriod_RpcResponse_encode(RpcBody* body, size_t status_count, const uint32_t* status) {
  static const char kWhat[] = "Encode GetRecordPeriod RpcResponse";
  GetRecordPeriod_RpcResponse r{};
  // The cap of 64 is the same number that the request allows for the span divided by the interval;
  // change both together. A longer list is shortened, so 70 values become the first 64.
  status_count = CutCount(status_count, 64, kD, "statusCount[%zd] > 64, only the first 64 can encode\n");
  if (Missing(status_count, status, kD, kWhat)) return false;
  r.status_count = static_cast<uint32_t>(status_count);
  for (size_t i = 0; i < status_count; ++i) r.status[i] = status[i];
  return Encode(VUMO_MSG_GetRecordPeriod_RpcResponse, &r, body, kD, kWhat);
}

// ---- Cloud storage and index

bool GetCloudConf_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                    const uint32_t* cloudconf_value4) {
  GetCloudConf_RpcRequest r{};
  // The id pair is checked and stored by a shared helper, used by all the requests here that start
  // with a device_id and device_hid, except GetServTime and GetAutoSet. A refusal ends the call
  // before the optional value is looked at.
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  if (cloudconf_value4 != nullptr) r.has_cloudconf_value4 = true, r.cloudconf_value4 = *cloudconf_value4;
  return Encode(VUMO_MSG_GetCloudConf_RpcRequest, &r, body, kD, "Encode GetCloudConf RpcRequest");
}

bool GetCloudSnapConf_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                        const uint32_t* snapconf_value4) {
  GetCloudSnapConf_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  // As in GetCloudConf, null leaves the value out and a pointer to 0 sends 0; only the field and
  // the message id differ.
  if (snapconf_value4 != nullptr) r.has_snapconf_value4 = true, r.snapconf_value4 = *snapconf_value4;
  return Encode(VUMO_MSG_GetCloudSnapConf_RpcRequest, &r, body, kD, "Encode GetCloudSnapConf RpcRequest");
}

bool GetCloudRec_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetCloudRec_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetCloudRec_RpcRequest, &r, body, kD, "Encode GetCloudRec RpcRequest");
}

bool GetCloudRec_RpcResponse_encode(RpcBody* body, uint32_t cloudrec_value1, uint32_t cloudrec_value3) {
  GetCloudRec_RpcResponse r{};
  r.cloudrec_value1 = cloudrec_value1;
  r.cloudrec_value3 = cloudrec_value3;
  return Encode(VUMO_MSG_GetCloudRec_RpcResponse, &r, body, kD, "Encode GetCloudRec RpcResponse");
}

bool GetIndexId_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                  uint32_t indexid_value5) {
  GetIndexId_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  // This value is passed directly and not by pointer, so it has no absent state and 0 is sent as
  // an ordinary value.
  r.indexid_value5 = indexid_value5;
  return Encode(VUMO_MSG_GetIndexId_RpcRequest, &r, body, kD, "Encode GetIndexId RpcRequest");
}

bool GetSnapIndexId_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid,
                                      uint32_t snapindex_value5, const char* path) {
  GetSnapIndexId_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  // The path may be up to 512 characters and is refused, not shortened, when longer, since a cut
  // path would name something else.
  if (Over(path, 512, kD, "path_size overflow!\n")) return false;
  r.snapindex_value5 = snapindex_value5;
  CopyText(r.path, path);
  return Encode(VUMO_MSG_GetSnapIndexId_RpcRequest, &r, body, kD, "Encode GetSnapIndexId RpcRequest");
}

// ---- Device identity, configuration and services

bool GetBaseinfo_RpcResponse_encode(RpcBody* body, const char* vumo_id, const char* api_ver, const char* sn,
                                    const char* device_name, const char* rom_ver, uint32_t baseinfo_value11,
                                    uint32_t baseinfo_value13, uint64_t baseinfo_value15,
                                    uint64_t baseinfo_value17, size_t work_channel_count,
                                    const uint32_t* work_channel) {
  GetBaseinfo_RpcResponse r{};
  // The array is tested before its count, even when the count is 0.
  if (work_channel == nullptr) {
    Log(kD, "work_channel overflow!\n");
    return false;
  }
  // Exactly 48 channels pass. This bound protects the copy loop below, so it must stay ahead of it
  // and must not exceed the size of the array in the record.
  if (work_channel_count > 48) {
    Log(kD, "work_channel_count overflow!\n");
    return false;
  }
  r.work_channel_count = static_cast<uint32_t>(work_channel_count);
  for (size_t i = 0; i < work_channel_count; ++i) r.work_channel[i] = work_channel[i];
  // The chain stops at the first text that is too long, so one refusal gives one log line. The id
  // may have 48 characters, the other four 128 each.
  if (Over(vumo_id, 48, kD, "vumo_id_size overflow!\n") ||
      Over(api_ver, 128, kD, "api_ver_size overflow!\n") || Over(sn, 128, kD, "sn_size overflow!\n") ||
      Over(device_name, 128, kD, "device_name_size overflow!\n") ||
      Over(rom_ver, 128, kD, "rom_ver_size overflow!\n"))
    return false;
  // Copying starts only after all five lengths have passed, because CopyText is given no limit of
  // its own here.
  CopyText(r.vumo_id, vumo_id);
  CopyText(r.api_ver, api_ver);
  CopyText(r.sn, sn);
  CopyText(r.device_name, device_name);
  CopyText(r.rom_ver, rom_ver);
  r.baseinfo_value11 = baseinfo_value11;
  // Zero counts as absent for this field, since the flag is derived from the value. A caller
  // cannot send an explicit 0, unlike with the pointer arguments of GetBatteryStatus.
  r.has_baseinfo_value13 = baseinfo_value13 != 0;
  r.baseinfo_value13 = baseinfo_value13;
  r.baseinfo_value15 = baseinfo_value15;
  r.baseinfo_value17 = baseinfo_value17;
  return Encode(VUMO_MSG_GetBaseinfo_RpcResponse, &r, body, kD, "Encode GetBaseinfo RpcResponse");
}

bool GetFunlist_RpcResponse_encode(RpcBody* body, size_t methods_count, const uint32_t* methods) {
  static const char kWhat[] = "Encode GetFunlist RpcResponse";
  GetFunlist_RpcResponse r{};
  // Only the first 160 are kept, so of 200 methods the last 40 are dropped and the call goes on.
  // Callers that care about particular entries should place them early.
  methods_count =
      CutCount(methods_count, 160, kD, "methodsCount[%zd] > 160, only the first 160 can encode\n");
  if (Missing(methods_count, methods, kD, kWhat)) return false;
  r.methods_count = static_cast<uint32_t>(methods_count);
  for (size_t i = 0; i < methods_count; ++i) r.methods[i] = methods[i];
  return Encode(VUMO_MSG_GetFunlist_RpcResponse, &r, body, kD, kWhat);
}

bool GetDeviceInfo_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                     const char* device_id) {
  GetDeviceInfo_RpcRequest r{};
  // The three lengths are tested before the first copy. The device id is limited to 48 characters,
  // and the user name and password to 59 each.
  if (Over(device_id, 48, kD, "device_id_size overflow!\n")) return false;
  if (Over(user_name, 59, kD, "user_name overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass overflow!\n")) return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_pass, user_pass);
  CopyText(r.device_id, device_id);
  return Encode(VUMO_MSG_GetDeviceInfo_RpcRequest, &r, body, kD, "Encode GetDeviceInfo RpcRequest");
}

bool GetDeviceidAdv_RpcRequest_encode(RpcBody* body, const char* chip_code, const char* scheme_code,
                                      const char* product_code) {
  GetDeviceidAdv_RpcRequest r{};
  // The three codes share one limit of 192, and the first that exceeds it ends the call with a
  // line naming that code.
  if (Over(chip_code, 192, kD, "chip_code overflow!\n") ||
      Over(scheme_code, 192, kD, "scheme_code overflow!\n") ||
      Over(product_code, 192, kD, "product_code overflow!\n"))
    return false;
  CopyText(r.chip_code, chip_code);
  CopyText(r.scheme_code, scheme_code);
  CopyText(r.product_code, product_code);
  return Encode(VUMO_MSG_GetDeviceidAdv_RpcRequest, &r, body, kD, "Encode GetDeviceidAdv RpcRequest");
}

bool GetConf_RpcRequest_encode(RpcBody* body, const char* agent_user, const char* agent_pass,
                               const char* chip_code, const char* scheme_code, const char* product_code) {
  GetConf_RpcRequest r{};
  // The two agent texts have the same limit of 192 as the three codes, which GetDeviceidAdv also
  // sends with that limit.
  if (Over(agent_user, 192, kD, "agent_user overflow!\n") ||
      Over(agent_pass, 192, kD, "agent_pass overflow!\n") ||
      Over(chip_code, 192, kD, "chip_code overflow!\n") ||
      Over(scheme_code, 192, kD, "scheme_code overflow!\n") ||
      Over(product_code, 192, kD, "product_code overflow!\n"))
    return false;
  CopyText(r.agent_user, agent_user);
  CopyText(r.agent_pass, agent_pass);
  CopyText(r.chip_code, chip_code);
  CopyText(r.scheme_code, scheme_code);
  CopyText(r.product_code, product_code);
  return Encode(VUMO_MSG_GetConf_RpcRequest, &r, body, kD, "Encode GetConf RpcRequest");
}

bool GetRomInfo_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetRomInfo_RpcRequest r{};
  // The request carries nothing but the id pair, so this helper does all the input checking.
  // GetServices, GetToken, GetOwnerUser and GetShareUser are built the same way.
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetRomInfo_RpcRequest, &r, body, kD, "Encode GetRomInfo RpcRequest");
}

bool GetServices_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetServices_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetServices_RpcRequest, &r, body, kD, "Encode GetServices RpcRequest");
}

bool GetServices_RpcResponse_encode(RpcBody* body, size_t services_count, const ServiceEntry* services) {
  static const char kWhat[] = "Encode GetServices RpcResponse";
  GetServices_RpcResponse r{};
  // The record holds 4; more would be copied past it.
  if (services_count > 4) {
    Log(kD, "services_count[%zd] overflow! [4]\n", Signed(services_count));
    return false;
  }
  // Runs after the range test and before the loop, which reads the array without looking at the
  // pointer again.
  if (Missing(services_count, services, kD, kWhat)) return false;
  r.services_count = static_cast<uint32_t>(services_count);
  for (size_t i = 0; i < services_count; ++i) r.services[i] = services[i];
  return Encode(VUMO_MSG_GetServices_RpcResponse, &r, body, kD, kWhat);
}

bool GetToken_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetToken_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetToken_RpcRequest, &r, body, kD, "Encode GetToken RpcRequest");
}

// ---- Users, sharing and pushed messages

bool GetUserPass_RpcResponse_encode(RpcBody* body, const char* user_id, const char* user_pass) {
  GetUserPass_RpcResponse r{};
  // Both texts are limited to 59 characters, and both are tested before either is copied, so a
  // refusal never encodes half a pair.
  if (Over(user_id, 59, kD, "user_id overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass overflow!\n")) return false;
  CopyText(r.user_id, user_id);
  CopyText(r.user_pass, user_pass);
  return Encode(VUMO_MSG_GetUserPass_RpcResponse, &r, body, kD, "Encode GetUserPass RpcResponse");
}

bool GetWatchers_RpcResponse_encode(RpcBody* body, size_t user_ids_count, const char (*user_ids)[60]) {
  static const char kWhat[] = "Encode GetWatchers RpcResponse";
  GetWatchers_RpcResponse r{};
  // The list is shortened to 16 rows before the array test and the loop; with 20 watchers the last
  // 4 are left out.
  user_ids_count =
      CutCount(user_ids_count, 16, kD, "user_ids_count[%zd] > 16, only the first 16 can encode\n");
  if (Missing(user_ids_count, user_ids, kD, kWhat)) return false;
  r.user_ids_count = static_cast<uint32_t>(user_ids_count);
  // The caller's rows are 60 bytes wide, as the parameter type fixes, and may be full without a
  // terminator. At most 59 characters are taken, so a row of 60 characters loses its last one and
  // is not refused.
  for (size_t i = 0; i < user_ids_count; ++i) CutText(r.user_ids[i], user_ids[i], 60, 59);
  return Encode(VUMO_MSG_GetWatchers_RpcResponse, &r, body, kD, kWhat);
}

bool GetOwnerUser_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetOwnerUser_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetOwnerUser_RpcRequest, &r, body, kD, "Encode GetOwnerUser RpcRequest");
}

bool GetOwnerUser_RpcResponse_encode(RpcBody* body, const char* user_name, const char* user_id) {
  GetOwnerUser_RpcResponse r{};
  // Too long a name or id fails the call, whereas GetWatchers shortens its ids to the same 59
  // characters.
  if (Over(user_name, 59, kD, "user_name_size overflow!\n")) return false;
  if (Over(user_id, 59, kD, "user_id_size overflow!\n")) return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_id, user_id);
  return Encode(VUMO_MSG_GetOwnerUser_RpcResponse, &r, body, kD, "Encode GetOwnerUser RpcResponse");
}

bool GetShareUser_RpcRequest_encode(RpcBody* body, const char* device_id, const char* device_hid) {
  GetShareUser_RpcRequest r{};
  if (!FillDevicePair(r, device_id, device_hid)) return false;
  return Encode(VUMO_MSG_GetShareUser_RpcRequest, &r, body, kD, "Encode GetShareUser RpcRequest");
}

bool GetShareUser_RpcResponse_encode(RpcBody* body, size_t share_users_count,
                                     const ShareUserEntry* share_users, uint32_t share_value3) {
  static const char kWhat[] = "Encode GetShareUser RpcResponse";
  GetShareUser_RpcResponse r{};
  // The record holds 7; more would be copied past it.
  if (share_users_count > 7) {
    Log(kD, "share_users_count[%zd] overflow! [7]\n", Signed(share_users_count));
    return false;
  }
  if (Missing(share_users_count, share_users, kD, kWhat)) return false;
  r.share_users_count = static_cast<uint32_t>(share_users_count);
  // Entries are assigned whole, so a field added to the entry type is carried along without a
  // change here.
  for (size_t i = 0; i < share_users_count; ++i) r.share_users[i] = share_users[i];
  r.share_value3 = share_value3;
  return Encode(VUMO_MSG_GetShareUser_RpcResponse, &r, body, kD, kWhat);
}

bool GetPushMsg_RpcRequest_encode(RpcBody* body, const char* user_name, const char* user_pass,
                                  size_t push_ids_count, const char (*push_ids)[49]) {
  static const char kWhat[] = "Encode GetPushMsg RpcRequest";
  GetPushMsg_RpcRequest r{};
  if (Over(user_name, 59, kD, "user_name_size overflow!\n")) return false;
  if (Over(user_pass, 59, kD, "user_pass_size overflow!\n")) return false;
  CopyText(r.user_name, user_name);
  CopyText(r.user_pass, user_pass);
  // At most one id is sent per request: given three, the first goes out and the others are
  // dropped. A caller with more must make one call for each.
  push_ids_count = CutCount(push_ids_count, 1, kD, "push_ids_count[%zd] > 1, only the first 1 can encode\n");
  if (Missing(push_ids_count, push_ids, kD, kWhat)) return false;
  r.push_ids_count = static_cast<uint32_t>(push_ids_count);
  // A row is 49 bytes, which is 48 characters and a terminator. The loop runs once at most, and
  // not at all when the count is 0.
  for (size_t i = 0; i < push_ids_count; ++i) CutText(r.push_ids[i], push_ids[i], 49, 48);
  return Encode(VUMO_MSG_GetPushMsg_RpcRequest, &r, body, kD, kWhat);
}
