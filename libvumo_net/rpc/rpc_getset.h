#ifndef VUMO_RPC_GETSET_H
#define VUMO_RPC_GETSET_H
// What a Get answer and its Set request fill alike: their records name the
// shared fields the same, so one template fills either. Each check logs its
// own dbg line and answers false.
#include <string.h>

#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

namespace vumo_rpc {

// The device identity pair, device_id tested first.
template <class Rec>
bool FillDevicePair(Rec& r, const char* device_id, const char* device_hid) {
  if (Over(device_id, 48, Sink::kDbg, "device_id_size overflow!\n")) return false;
  if (Over(device_hid, 48, Sink::kDbg, "device_hid_size overflow!\n")) return false;
  CopyText(r.device_id, device_id);
  CopyText(r.device_hid, device_hid);
  return true;
}

// A channel name of at most 127 characters.
template <class Rec>
bool FillChanName(Rec& r, const char* chan_name) {
  if (TextLen(chan_name) > 127) {
    Log(Sink::kDbg, "chan_name_size[%zd] overflow! [127]\n", Signed(TextLen(chan_name)));
    return false;
  }
  CopyText(r.chan_name, chan_name);
  return true;
}

// Up to four entries, each with at most the 68 data bytes its record holds.
template <class Rec>
bool FillBc(Rec& r, size_t bc_count, const BcEntry* bc, const char* what) {
  if (bc_count > 4) {
    Log(Sink::kDbg, "bc_count[%zd] overflow! [4]\n", Signed(bc_count));
    return false;
  }
  if (Missing(bc_count, bc, Sink::kDbg, what)) return false;
  r.bc_count = static_cast<uint32_t>(bc_count);
  for (size_t i = 0; i < bc_count; ++i) {
    r.bc[i].bc_param = bc[i].bc_param;
    r.bc[i].has_bc_data = bc[i].has_bc_data;
    if (!bc[i].has_bc_data) continue;
    // A larger stated size would copy past the entry.
    if (bc[i].bc_data.size > sizeof bc[i].bc_data.bytes) {
      Log(Sink::kDbg, "bc_data_size[%zd] overflow! [68]\n", Signed(bc[i].bc_data.size));
      return false;
    }
    r.bc[i].bc_data.size = bc[i].bc_data.size;
    memcpy(r.bc[i].bc_data.bytes, bc[i].bc_data.bytes, bc[i].bc_data.size);
  }
  return true;
}

// The addresses (dotted texts of at most 15 characters) and their switches.
template <class Rec>
bool FillNetinfo(Rec& r, const char* ipaddr, const char* netmask, const char* gateway,
                 uint32_t netinfo_value9, const char* dns_name1, const char* dns_name2,
                 uint32_t netinfo_value15) {
  if (Over(ipaddr, 15, Sink::kDbg, "ipaddr_size overflow!\n") ||
      Over(netmask, 15, Sink::kDbg, "netmask_size overflow!\n") ||
      Over(gateway, 15, Sink::kDbg, "gateway_size overflow!\n") ||
      Over(dns_name1, 15, Sink::kDbg, "dns_name1_size overflow!\n") ||
      Over(dns_name2, 15, Sink::kDbg, "dns_name2_size overflow!\n"))
    return false;
  CopyText(r.ipaddr, ipaddr);
  CopyText(r.netmask, netmask);
  CopyText(r.gateway, gateway);
  r.netinfo_value9 = netinfo_value9;
  CopyText(r.dns_name1, dns_name1);
  CopyText(r.dns_name2, dns_name2);
  r.netinfo_value15 = netinfo_value15;
  return true;
}

// The alarm switches from alarm_value3 on; alarm_value13 is optional.
template <class Rec>
void FillAlarm(Rec& r, uint32_t alarm_value3, uint32_t alarm_value5, uint32_t alarm_value7,
               uint32_t alarm_value9, uint32_t alarm_value11, const uint32_t* alarm_value13) {
  r.alarm_value3 = alarm_value3;
  r.alarm_value5 = alarm_value5;
  r.alarm_value7 = alarm_value7;
  r.alarm_value9 = alarm_value9;
  r.alarm_value11 = alarm_value11;
  if (alarm_value13 != nullptr) r.has_alarm_value13 = true, r.alarm_value13 = *alarm_value13;
}

// Up to six guard plans (cut with a warning). A plan of more than seven
// weekdays is sent empty, so the others keep their places; list names the
// plans in that line.
template <class Rec>
bool FillSafeguardPlans(Rec& r, size_t plan_count, const SafeguardPlan* plans, const char* list,
                        const char* what) {
  plan_count = CutCount(plan_count, 6, Sink::kDbg, "sg_plans_count[%zd] > 6, only the first 6 can encode\n");
  if (Missing(plan_count, plans, Sink::kDbg, what)) return false;
  r.sg_plans_count = static_cast<uint32_t>(plan_count);
  for (size_t i = 0; i < plan_count; ++i) {
    if (plans[i].weekday_count > 7) {
      Log(Sink::kDbg, "%s[%zd].weekday_count: %zd > 7, would not encoding\n", list, Signed(i),
          Signed(plans[i].weekday_count));
      continue;
    }
    r.sg_plans[i] = plans[i];
  }
  return true;
}

}  // namespace vumo_rpc

#endif
