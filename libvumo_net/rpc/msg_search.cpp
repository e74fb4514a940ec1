// LAN search messages. The v1 set logs to dbg (its request decoder not at
// all); the _v2 set of SearchDevice logs to standard error.
#include <string.h>

#include "rpc_log.h"
#include "vumo_rpc_msgs.h"

using namespace vumo_rpc;

namespace {

// Builds the request and answer messages for finding devices on the local network, plus one
// request that carries Wi-Fi settings. Each encoder fills a zeroed record on the stack and passes
// it to Encode with a message id, the caller's body, a log sink and a label. The SearchDevice and
// SearchNVR encoders share the two Fill templates, so their limits and log lines agree. Texts are
// measured before they are copied, and one over its limit ends the call with false before Encode
// is reached.
constexpr Sink kD = Sink::kDbg;
constexpr Sink kE = Sink::kStderr;

// Null means that no id was given and counts as success: has_device_id stays false only because
// callers pass in a zeroed record. An empty but non-null text is marked as present. On overflow
// the flag is already set, so a caller must drop the record, as the callers here do.
template <class Rec>
bool FillRequestId(Rec& r, const char* device_id, Sink sink) {
  if (device_id == nullptr) return true;
  r.has_device_id = true;
  if (TextLen(device_id) > 48) {
    Log(sink, "device_id_size overflow!");  // no line end, as peers' logs have it
    return false;
  }
  CopyText(r.device_id, device_id);
  return true;
}

// Works for both answer records because they use the same field names. All five texts are checked
// before the first copy, so a refusal leaves r as it came.
template <class Rec>
bool FillAnswer(Rec& r, const char* sn, const char* ip, const char* netmask, uint32_t p2pport,
                const char* device_id, const char* version_api, uint32_t device_type,
                uint32_t search_value8, Sink sink) {
  struct Check {
    const char* text;
    size_t limit;
    const char* line;
  };
  // The order of the rows decides what gets logged, since the loop stops at the first text over
  // its limit: with sn at 130 and ip at 20 characters, only the sn line appears. A limit itself
  // still passes, so a full dotted IPv4 text of 4 * 3 digits and 3 dots, 15 in all, is accepted.
  const Check checks[] = {{sn, 128, "sn_size overflow!\n"},
                          {ip, 15, "ip_size overflow!\n"},
                          {netmask, 15, "netmask_size overflow!\n"},
                          {device_id, 48, "device_id_size overflow!\n"},
                          {version_api, 128, "version_api_size overflow!\n"}};
  for (const Check& c : checks) {
    if (TextLen(c.text) > c.limit) {
      Log(sink, "%s", c.line);
      return false;
    }
  }
  CopyText(r.sn, sn);
  CopyText(r.ip, ip);
  CopyText(r.netmask, netmask);
  r.p2pport = p2pport;
  CopyText(r.device_id, device_id);
  CopyText(r.version_api, version_api);
  r.device_type = device_type;
  r.search_value8 = search_value8;
  // Presence is derived from the value, so a caller cannot send an explicit zero: 0 goes out as
  // absent, 7 as present.
  r.has_search_value8 = search_value8 != 0;
  return true;
}

// The sink serves both the length check and Encode, so everything one call logs goes to the same
// place.
bool SearchDeviceRequest(RpcBody* body, const char* device_id, const uint32_t* device_type,
                         Sink sink) {
  SearchDevice_RpcRequest r{};
  if (!FillRequestId(r, device_id, sink)) return false;
  // The comma keeps both assignments under the one if. The pointer tells a missing type from a
  // type of 0, which is sent as present.
  if (device_type != nullptr) r.has_device_type = true, r.device_type = *device_type;
  return Encode(VUMO_MSG_SearchDevice_RpcRequest, &r, body, sink,
                "Encode SearchDevice RpcRequest");
}

bool SearchDeviceResponse(RpcBody* body, const char* sn, const char* ip, const char* netmask,
                          uint32_t p2pport, const char* device_id, const char* version_api,
                          uint32_t device_type, uint32_t search_value8, Sink sink) {
  SearchDevice_RpcResponse r{};
  if (!FillAnswer(r, sn, ip, netmask, p2pport, device_id, version_api, device_type,
                  search_value8, sink))
    return false;
  return Encode(VUMO_MSG_SearchDevice_RpcResponse, &r, body, sink,
                "Encode SearchDevice RpcResponse");
}

}  // namespace

bool SearchDevice_RpcRequest_encode(RpcBody* body, const char* device_id,
                                    const uint32_t* device_type) {
  return SearchDeviceRequest(body, device_id, device_type, kD);
}

bool SearchDevice_RpcRequest_encode_v2(RpcBody* body, const char* device_id,
                                       const uint32_t* device_type) {
  return SearchDeviceRequest(body, device_id, device_type, kE);
}

bool SearchDevice_RpcResponse_encode(RpcBody* body, const char* sn, const char* ip,
                                     const char* netmask, uint32_t p2pport, const char* device_id,
                                     const char* version_api, uint32_t device_type,
                                     uint32_t search_value8) {
  return SearchDeviceResponse(body, sn, ip, netmask, p2pport, device_id, version_api,
                              device_type, search_value8, kD);
}

bool SearchDevice_RpcResponse_encode_v2(RpcBody* body, const char* sn, const char* ip,
                                        const char* netmask, uint32_t p2pport,
                                        const char* device_id, const char* version_api,
                                        uint32_t device_type, uint32_t search_value8) {
  return SearchDeviceResponse(body, sn, ip, netmask, p2pport, device_id, version_api,
                              device_type, search_value8, kE);
}

// Takes no device type, unlike the SearchDevice request, so the optional id is all it can carry.
bool SearchNVR_RpcRequest_encode(RpcBody* body, const char* device_id) {
  SearchNVR_RpcRequest r{};
  if (!FillRequestId(r, device_id, kD)) return false;
  return Encode(VUMO_MSG_SearchNVR_RpcRequest, &r, body, kD, "Encode SearchNVR RpcRequest");
}

// Differs from the SearchDevice answer only in record type, message id and label; a change to
// FillAnswer therefore alters both answers.
bool SearchNVR_RpcResponse_encode(RpcBody* body, const char* sn, const char* ip,
                                  const char* netmask, uint32_t p2pport, const char* device_id,
                                  const char* version_api, uint32_t device_type,
                                  uint32_t search_value8) {
  SearchNVR_RpcResponse r{};
  if (!FillAnswer(r, sn, ip, netmask, p2pport, device_id, version_api, device_type,
                  search_value8, kD))
    return false;
  return Encode(VUMO_MSG_SearchNVR_RpcResponse, &r, body, kD, "Encode SearchNVR RpcResponse");
}

// Neither text gets a has_ flag here, unlike device_id in the other two search requests. Both are
// checked before either is copied.
bool SearchApp_RpcRequest_encode(RpcBody* body, const char* check_str, const char* device_id) {
  SearchApp_RpcRequest r{};
  if (TextLen(check_str) > 128) {
    Log(kD, "check_str overflow!\n");
    return false;
  }
  if (TextLen(device_id) > 48) {
    Log(kD, "device_id overflow!\n");
    return false;
  }
  CopyText(r.check_str, check_str);
  CopyText(r.device_id, device_id);
  return Encode(VUMO_MSG_SearchApp_RpcRequest, &r, body, kD, "Encode SearchApp_RpcRequest");
}


// The numeric values pass through without a range check. The two DNS entries have the same limit
// of 15 as the addresses, so a host name of 20 characters is refused.
bool SetWifiAp_RpcRequest_encode(RpcBody* body, uint32_t wifiap_value1, uint32_t wifiap_value2,
                                 const char* ipaddr, const char* netmask, const char* gateway,
                                 const char* dns_name1, const char* dns_name2, const char* essid,
                                 const char* auth_key, uint32_t wifiap_value19) {
  struct Check {
    const char* text;
    size_t limit;
    const char* line;
  };
  // Every limit is checked before anything is copied.
  const Check checks[] = {{ipaddr, 15, "ipaddr_size overflow!\n"},
                          {netmask, 15, "netmask_size overflow!\n"},
                          {gateway, 15, "gateway_size overflow!\n"},
                          {dns_name1, 15, "dns_name1_size overflow!\n"},
                          {dns_name2, 15, "dns_name2_size overflow!\n"},
                          {essid, 32, "essid_size overflow!\n"},
                          {auth_key, 64, "auth_key_size overflow!\n"}};
  for (const Check& c : checks) {
    if (TextLen(c.text) > c.limit) {
      Log(kD, "%s", c.line);
      return false;
    }
  }
  SetWifiAp_RpcRequest r{};
  r.wifiap_value1 = wifiap_value1;
  r.wifiap_value2 = wifiap_value2;
  CopyText(r.ipaddr, ipaddr);
  CopyText(r.netmask, netmask);
  CopyText(r.gateway, gateway);
  CopyText(r.dns_name1, dns_name1);
  CopyText(r.dns_name2, dns_name2);
  CopyText(r.essid, essid);
  CopyText(r.auth_key, auth_key);
  r.wifiap_value19 = wifiap_value19;
  return Encode(VUMO_MSG_SetWifiAp_RpcRequest, &r, body, kD, "Encode SetWifiAp RpcRequest");
}
