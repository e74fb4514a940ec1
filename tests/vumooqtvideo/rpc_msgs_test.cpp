// Message wrappers: capacities, limits with their exact lines and sinks,
// presence rules, cut counts and the irregular wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/dbg_capture.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"

namespace {

std::string S(size_t n, char c = 'a') { return std::string(n, c); }

const vumo_msg_desc* Desc(const char* name) {
  for (int id = 0; id < VUMO_MSG_COUNT; ++id) {
    const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
    if (strcmp(d->name, name) == 0) return d;
  }
  return nullptr;
}

// The tags present on the wire, in order (a flat walk over the encoding).
std::vector<uint32_t> Tags(const RpcBody& b) {
  std::vector<uint32_t> tags;
  size_t i = 0, n = static_cast<size_t>(b.length);
  auto varint = [&](uint64_t* v) {
    *v = 0;
    for (int shift = 0; i < n; shift += 7) {
      uint8_t c = b.bytes[i++];
      *v |= uint64_t(c & 0x7F) << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  };
  while (i < n) {
    uint64_t key, v;
    if (!varint(&key)) break;
    tags.push_back(static_cast<uint32_t>(key >> 3));
    switch (key & 7) {
      case 0: varint(&v); break;
      case 1: i += 8; break;
      case 5: i += 4; break;
      case 2: varint(&v); i += v; break;
      default: return tags;
    }
  }
  return tags;
}

class RpcMsgsTest : public ::testing::Test {
 protected:
  // Runs fn with both sinks captured.
  bool Run(const std::function<bool()>& fn) {
    log.Clear();
    testing::internal::CaptureStderr();
    bool ok = fn();
    err = testing::internal::GetCapturedStderr();
    return ok;
  }
  DbgCapture log;
  std::string err;
};

TEST_F(RpcMsgsTest, CapacitiesAreTheProtocolFigures) {
  const std::pair<const char*, uint32_t> sizes[] = {
      {"AppLog_RpcRequest", 992}, {"ConnLog_RpcRequest", 998}, {"Byebye_RpcRequest", 0},
      {"c2sGetServ_RpcRequest", 394}, {"CheckSecurityKey_RpcRequest", 283},
      {"ConnHb_RpcRequest", 62}, {"ConsumerHb_RpcRequest", 11}, {"EchoTest_RpcRequest", 85},
      {"EchoTest_RpcResponse", 59}, {"OqtAuth_RpcRequest", 171}, {"GetConnHelp_RpcRequest", 394},
      {"GetMsInfo_RpcRequest", 634}, {"GetRelayServs_RpcRequest", 232},
      {"LocalAuth_RpcRequest", 535}, {"LocalAuth_RpcResponse", 317},
      {"LogCollect_RpcRequest", 131}, {"LogCollect_RpcResponse", 155}, {"MsInit_RpcRequest", 175},
      {"NatGetInfo_RpcRequest", 292}, {"NatOne_RpcRequest", 292}, {"NatOne_RpcResponse", 62},
      {"P2pConn_RpcRequest", 57}, {"P2pConn_RpcResponse", 6}, {"P2pHb_RpcRequest", 250},
      {"P2pInit_RpcRequest", 459}, {"PutNatInfo_RpcRequest", 324}, {"QueryDns_RpcRequest", 396},
      {"RelayInit_RpcRequest", 420}, {"AirlinkResult_RpcRequest", 225}, {"Auth_Auth", 368},
      {"CallPsp_RpcRequest", 12}, {"CloudRecordAdd_RpcRequest", 964},
      {"ConsumerListSub_RpcRequest", 12}, {"ConsumerLogout_RpcRequest", 0},
      {"ConsumerSub_RpcRequest", 985}, {"ControlLed_RpcRequest", 18},
      {"ControlLed_RpcResponse", 6}, {"DevDef_RpcRequest", 6}, {"DevOqtHb_RpcRequest", 90},
      {"DevOqtHb_RpcResponse", 781}, {"DevOqtProbe_RpcRequest", 11},
      {"DevOqtProbe_RpcResponse", 11}, {"DeviceRomCheck_RpcRequest", 102},
      {"DevReboot_RpcRequest", 6}, {"ExtendMethod_RpcRequest", 906},
      {"ExtendMethod_RpcResponse", 906}, {"FactoryTest_RpcRequest", 815},
      {"SearchDevice_RpcRequest", 57}, {"SearchDevice_RpcResponse", 369},
      {"SearchNVR_RpcRequest", 51}, {"SearchNVR_RpcResponse", 369}, {"SearchApp_RpcRequest", 183},
      {"vumo_rpc_Header", 1196}, {"rpcv2Header", 1165}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

// Each limit at its value succeeds; one past it fails with exactly one line in
// the right sink and leaves the body's length alone.
TEST_F(RpcMsgsTest, LimitsAtAndPastTheirValue) {
  struct Case {
    const char* what;
    std::function<bool(RpcBody*, size_t)> call;  // the extra size over the limit
    const char* line;
    bool to_stderr;
  };
  const char id49[1][49] = {"x"};
  const Case cases[] = {
      {"AppLog device", [](RpcBody* b, size_t x) { return AppLog_RpcRequest_encode(b, 1, S(48 + x).c_str(), "h", 0, 0, 0, 1, "body"); }, "deiveId  overflow!\n", false},
      {"AppLog hid", [](RpcBody* b, size_t x) { return AppLog_RpcRequest_encode(b, 1, "d", S(48 + x).c_str(), 0, 0, 0, 1, "body"); }, "deiveHid  overflow!\n", false},
      {"AppLog user", [](RpcBody* b, size_t x) { return AppLog_RpcRequest_encode(b, 2, 0, 0, S(59 + x).c_str(), "p", 0, 1, "body"); }, "userName  overflow!\n", false},
      {"AppLog server", [](RpcBody* b, size_t x) { return AppLog_RpcRequest_encode(b, 3, 0, 0, 0, 0, S(48 + x).c_str(), 1, "body"); }, "serverId overflow!\n", false},
      {"AppLog body", [](RpcBody* b, size_t x) { return AppLog_RpcRequest_encode(b, 3, 0, 0, 0, 0, "s", 1, S(699 + x).c_str()); }, "logBody overflow!\n", false},
      {"ConnLog pass", [](RpcBody* b, size_t x) { return ConnLog_RpcRequest_encode(b, 2, 0, 0, "u", S(59 + x).c_str(), 0, 1, 2, "body"); }, "userPass  overflow!\n", false},
      {"c2sGetServ pass", [](RpcBody* b, size_t x) { return c2sGetServ_RpcRequest_encode(b, 5, "", 0, "u", S(119 + x).c_str(), 0, nullptr, nullptr); }, "userPass  overflow!\n", false},
      {"c2sGetServ device", [](RpcBody* b, size_t x) { return c2sGetServ_RpcRequest_encode(b, 2, S(48 + x).c_str(), 0, "u", "p", 0, nullptr, nullptr); }, "deviceId overflow\n", false},
      {"c2sGetServ kinds", [](RpcBody* b, size_t x) { uint32_t k[7] = {1, 2, 3, 4, 5, 6, 7}; return c2sGetServ_RpcRequest_encode(b, 1, "d", "h", 0, 0, 6 + x, k, nullptr); }, "getsrvtypeCount!\n", false},
      {"c2sGetServ ver", [](RpcBody* b, size_t x) { return c2sGetServ_RpcRequest_encode(b, 1, "d", "h", 0, 0, 0, nullptr, S(63 + x).c_str()); }, "ver overflow!\n", false},
      {"CheckSecurityKey key", [](RpcBody* b, size_t x) { return CheckSecurityKey_RpcRequest_encode(b, 1, "d", "h", 0, 0, S(48 + x).c_str()); }, "securityKey overflow!\n", false},
      {"ConnHb session", [](RpcBody* b, size_t x) { return ConnHb_RpcRequest_encode_v2(b, 5, S(48 + x).c_str()); }, "session_key overflow!\n", false},
      {"EchoTest check", [](RpcBody* b, size_t x) { return EchoTest_RpcRequest_encode(b, S(48 + x).c_str(), 0, 0, 0, 0); }, "check_msg overflow!\n", true},
      {"EchoTest answer", [](RpcBody* b, size_t x) { return EchoTest_RpcResponse_encode(b, S(48 + x).c_str(), 0, 0); }, "ansMsg overflow!\n", true},
      {"OqtAuth name", [](RpcBody* b, size_t x) { return OqtAuth_RpcRequest_encode_v2(b, S(59 + x).c_str(), "p", 0, 0, 0); }, "user_name overflow!\n", false},
      {"OqtAuth app id", [](RpcBody* b, size_t x) { return OqtAuth_RpcRequest_encode_v2(b, "u", "p", 0, 0, S(32 + x).c_str()); }, "app_device_id overflow!\n", false},
      {"GetConnHelp ids", [&id49](RpcBody* b, size_t x) { char ids[5][49] = {"a", "b", "c", "d", "e"}; (void)id49; return GetConnHelp_RpcRequest_encode(b, "u", "p", 0, 4 + x, ids); }, "req_id_count overflow!\n", false},
      {"GetConnHelp pass", [&id49](RpcBody* b, size_t x) { return GetConnHelp_RpcRequest_encode(b, "u", S(119 + x).c_str(), 0, 1, id49); }, "user_pass_size overflow!\n", false},
      {"GetMsInfo ids", [](RpcBody* b, size_t x) { char ids[11][49] = {}; return GetMsInfo_RpcRequest_encode(b, 0, 0, 10 + x, ids); }, "device_ids_count overflow!\n", false},
      {"LocalAuth answer", [](RpcBody* b, size_t x) { return LocalAuth_RpcRequest_encode(b, "u", "p", 0, S(256 + x).c_str()); }, "Encode LocalAuth_RpcRequest failed, ans_msg overflow!\n", false},
      {"LocalAuth key", [](RpcBody* b, size_t x) { return LocalAuth_RpcResponse_encode(b, 0, S(48 + x).c_str(), 0); }, "Encode LocalAuth_RpcResponse failed, security_key overflow!\n", false},
      {"LogCollect ip", [](RpcBody* b, size_t x) { return LogCollect_RpcResponse_encode(b, 1, 0, S(15 + x).c_str()); }, "listen_ip overflow!\n", false},
      {"MsInit req", [](RpcBody* b, size_t x) { return MsInit_RpcRequest_encode(b, S(59).c_str(), 0, S(48 + x).c_str()); }, "req_id overflow!\n", false},
      {"NatGetInfo pass", [](RpcBody* b, size_t x) { return NatGetInfo_RpcRequest_encode(b, 2, 0, 0, "u", S(119 + x).c_str()); }, "userPass  overflow!\n", false},
      {"P2pConn key", [](RpcBody* b, size_t x) { return P2pConn_RpcRequest_encode(b, S(48 + x).c_str(), 0); }, "securityKey overflow!\n", false},
      {"P2pHb device", [](RpcBody* b, size_t x) { return P2pHb_RpcRequest_encode(b, 3, S(48 + x).c_str(), "h", 0, 0, 1, 0, 0); }, "deiveId  overflow!\n", false},
      {"P2pInit port", [](RpcBody* b, size_t x) { return P2pInit_RpcRequest_encode(b, 1, "d", "h", 0, 0, "r", "1.2.3.4", 65535 + x, 0, 0, 0, 0, 0, 0, 0, ""); }, "localPort[65536] overflow\n", false},
      {"P2pInit upnp ip", [](RpcBody* b, size_t x) { return P2pInit_RpcRequest_encode(b, 2, 0, 0, "u", "p", "r", "1.2.3.4", 1, 0, 1, 0, 0, 0, S(15 + x).c_str(), 0, ""); }, "upnpIpaddr overflow!\n", false},
      {"P2pInit req", [](RpcBody* b, size_t x) { return P2pInit_RpcRequest_encode(b, 1, "d", "h", 0, 0, S(48 + x).c_str(), "ip", 1, 0, 0, 0, 0, 0, 0, 0, ""); }, "reqId overflow!\n", false},
      {"PutNatInfo port", [](RpcBody* b, size_t x) { return PutNatInfo_RpcRequest_encode(b, 1, "d", "h", 0, 0, 0, 0, 0, 0, 0, "l", 65535 + x, "o", 1); }, "localPort[65536] overflow\n", false},
      {"PutNatInfo outside", [](RpcBody* b, size_t x) { return PutNatInfo_RpcRequest_encode(b, 2, 0, 0, "u", "p", 0, 0, 0, 0, 0, "l", 1, "o", 65535 + x); }, "outsidePort[65536] overflow\n", false},
      {"QueryDns names", [](RpcBody* b, size_t x) { char n[7][64] = {"a", "b", "c", "d", "e", "f", "g"}; return QueryDns_RpcRequest_encode_v2(b, 6 + x, n); }, "Encode_v2 QueryDns RpcRequest domain_name_count[7] overflow\n", false},
      {"RelayInit srv ip", [](RpcBody* b, size_t x) { return RelayInit_RpcRequest_encode(b, 2, 0, 0, "u", "p", "r", 0, S(15 + x).c_str(), 0); }, "srvIp2 overflow!\n", false},
      {"RelayInit user req", [](RpcBody* b, size_t x) { return RelayInit_RpcRequest_encode(b, 5, 0, 0, "u", "p", S(48 + x).c_str(), 0, 0, 0); }, "reqId overflow\n", false},
      {"RelayInit key", [](RpcBody* b, size_t x) { return RelayInit_RpcRequest_encode(b, 1, "d", "h", 0, 0, "r", S(48 + x).c_str(), 0, 0); }, "securityKey overflow!\n", false},
      {"Airlink code", [](RpcBody* b, size_t x) { return AirlinkResult_RpcRequest_encode(b, "d", "h", S(120 + x).c_str()); }, "check_code_size overflow!\n", false},
      {"Auth signal", [](RpcBody* b, size_t x) { return Auth_Auth_encode(b, 1, S(48 + x).c_str(), 0, 0, 0, 0, 0, 0, 0); }, "signal_size[49] overflow! [48]\n", false},
      {"Auth key", [](RpcBody* b, size_t x) { uint8_t k[257] = {}; return Auth_Auth_encode(b, 1, 0, 0, 0, 0, 0, k, 256 + x, 0); }, "key_size[257] overflow! [256]\n", false},
      {"CloudRecordAdd path", [](RpcBody* b, size_t x) { return CloudRecordAdd_RpcRequest_encode(b, "d", "h", 1, 2, 3, S(420 + x).c_str(), 4, 5, 6, 7, 8, 0, nullptr); }, "save_path_size[421] overflow!\n", false},
      {"ConsumerSub count", [](RpcBody* b, size_t x) { PushSubscription s[6] = {}; return ConsumerSub_RpcRequest_encode_v2(b, 5 + x, s); }, "subs_count overflow!\n", false},
      {"DevOqtHb user", [](RpcBody* b, size_t x) { return DevOqtHb_RpcRequest_encode(b, 1, 0, S(59 + x).c_str(), 0); }, "user_id_size[60] overflow! [59]\n", false},
      {"DeviceRomCheck hid", [](RpcBody* b, size_t x) { return DeviceRomCheck_RpcRequest_encode(b, "d", S(48 + x).c_str()); }, "device_hid_size overflow!\n", false},
      {"ExtendMethod", [](RpcBody* b, size_t x) { uint8_t e[897] = {}; return ExtendMethod_RpcRequest_encode(b, 1, e, 896 + x); }, "extend_size[897] > 896, would not encoding\n", false},
      {"ExtendMethod answer", [](RpcBody* b, size_t x) { uint8_t e[897] = {}; return ExtendMethod_RpcResponse_encode(b, 1, e, 896 + x); }, "extend_size[897] > 896, would not encoding\n", false},
      {"FactoryTest args", [](RpcBody* b, size_t x) { uint8_t a[801] = {}; return FactoryTest_RpcRequest_encode(b, 1, 2, a, 800 + x); }, "FactoryTest_RpcRequest_encode args_size overflow : 801\n", false},
      {"SearchDevice id", [](RpcBody* b, size_t x) { return SearchDevice_RpcRequest_encode(b, S(48 + x).c_str(), nullptr); }, "device_id_size overflow!", false},
      {"SearchDevice id v2", [](RpcBody* b, size_t x) { return SearchDevice_RpcRequest_encode_v2(b, S(48 + x).c_str(), nullptr); }, "device_id_size overflow!", true},
      {"SearchNVR id", [](RpcBody* b, size_t x) { return SearchNVR_RpcRequest_encode(b, S(48 + x).c_str()); }, "device_id_size overflow!", false},
      {"SearchDevice answer api", [](RpcBody* b, size_t x) { return SearchDevice_RpcResponse_encode(b, "sn", "1.2.3.4", "255.0.0.0", 1, "d", S(128 + x).c_str(), 1, 0); }, "version_api_size overflow!\n", false},
      {"SearchDevice answer v2", [](RpcBody* b, size_t x) { return SearchDevice_RpcResponse_encode_v2(b, S(128 + x).c_str(), "ip", "m", 1, "d", "v", 1, 0); }, "sn_size overflow!\n", true},
      {"CheckSecurityKey pass", [](RpcBody* b, size_t x) { return CheckSecurityKey_RpcRequest_encode(b, 2, 0, 0, "u", S(59 + x).c_str(), "k"); }, "userPass  overflow!\n", false},
      {"GetRelayServs hid", [](RpcBody* b, size_t x) { return GetRelayServs_RpcRequest_encode(b, 1, "d", S(48 + x).c_str(), 0, 0); }, "deiveHid  overflow!\n", false},
      {"GetMsInfo pass", [](RpcBody* b, size_t x) { return GetMsInfo_RpcRequest_encode(b, "u", S(59 + x).c_str(), 0, nullptr); }, "user_pass overflow!\n", false},
      {"LocalAuth name", [](RpcBody* b, size_t x) { return LocalAuth_RpcRequest_encode(b, S(128 + x).c_str(), "p", 0, 0); }, "Encode LocalAuth_RpcRequest failed, user_name_size overflow!\n", false},
      {"LocalAuth pass", [](RpcBody* b, size_t x) { return LocalAuth_RpcRequest_encode(b, "u", S(128 + x).c_str(), 0, 0); }, "Encode LocalAuth_RpcRequest failed, user_pass_size overflow!\n", false},
      {"LocalAuth check", [](RpcBody* b, size_t x) { return LocalAuth_RpcResponse_encode(b, 0, 0, S(256 + x).c_str()); }, "Encode LocalAuth_RpcResponse failed, check_msg overflow!\n", false},
      {"LogCollect identity", [](RpcBody* b, size_t x) { return LogCollect_RpcRequest_encode(b, S(127 + x).c_str()); }, "identity_msg overflow!\n", false},
      {"LogCollect answer identity", [](RpcBody* b, size_t x) { return LogCollect_RpcResponse_encode(b, 1, S(127 + x).c_str(), 0); }, "identity_msg overflow!\n", false},
      {"MsInit pass", [](RpcBody* b, size_t x) { return MsInit_RpcRequest_encode(b, "u", S(59 + x).c_str(), "r"); }, "user_pass overflow!\n", false},
      {"NatOne device", [](RpcBody* b, size_t x) { return NatOne_RpcRequest_encode(b, 1, S(48 + x).c_str(), "h", 0, 0); }, "deiveId  overflow!\n", false},
      {"NatOne name", [](RpcBody* b, size_t x) { return NatOne_RpcRequest_encode(b, 5, 0, 0, S(59 + x).c_str(), "p"); }, "userName  overflow!\n", false},
      {"OqtAuth pass", [](RpcBody* b, size_t x) { return OqtAuth_RpcRequest_encode_v2(b, "u", S(59 + x).c_str(), 0, 0, 0); }, "user_pass overflow!\n", false},
      {"P2pHb pass", [](RpcBody* b, size_t x) { return P2pHb_RpcRequest_encode(b, 2, 0, 0, "u", S(59 + x).c_str(), 1, 0, 0); }, "userPass  overflow!\n", false},
      {"P2pInit local ip", [](RpcBody* b, size_t x) { return P2pInit_RpcRequest_encode(b, 1, "d", "h", 0, 0, "r", S(15 + x).c_str(), 1, 0, 0, 0, 0, 0, 0, 0, ""); }, "localIp overflow!\n", false},
      {"P2pInit outside ip", [](RpcBody* b, size_t x) { return P2pInit_RpcRequest_encode(b, 2, 0, 0, "u", "p", "r", "ip", 1, 0, 0, 0, 0, 0, 0, 0, S(15 + x).c_str()); }, "outsideIp overflow!\n", false},
      {"PutNatInfo upnp ip", [](RpcBody* b, size_t x) { return PutNatInfo_RpcRequest_encode(b, 1, "d", "h", 0, 0, 1, 0, 80, S(15 + x).c_str(), 0, "l", 1, "o", 1); }, "upnpIpaddr overflow!\n", false},
      {"PutNatInfo local ip", [](RpcBody* b, size_t x) { return PutNatInfo_RpcRequest_encode(b, 2, 0, 0, "u", "p", 0, 0, 0, 0, 0, S(15 + x).c_str(), 1, "o", 1); }, "localIp overflow!\n", false},
      {"RelayInit device req", [](RpcBody* b, size_t x) { return RelayInit_RpcRequest_encode(b, 1, "d", "h", 0, 0, S(48 + x).c_str(), "k", 0, 0); }, "reqId overflow!\n", false},
      {"RelayInit user pass", [](RpcBody* b, size_t x) { return RelayInit_RpcRequest_encode(b, 2, 0, 0, "u", S(119 + x).c_str(), "r", 0, 0, 0); }, "userPass  overflow!\n", false},
      {"Airlink id", [](RpcBody* b, size_t x) { return AirlinkResult_RpcRequest_encode(b, S(48 + x).c_str(), "h", 0); }, "device_id_size overflow!\n", false},
      {"Airlink hid", [](RpcBody* b, size_t x) { return AirlinkResult_RpcRequest_encode(b, "d", S(48 + x).c_str(), 0); }, "device_hid_size overflow!\n", false},
      {"Auth signal bytes", [](RpcBody* b, size_t x) { uint8_t sb[33] = {}; return Auth_Auth_encode(b, 1, 0, 0, sb, 32 + x, 0, 0, 0, 0); }, "signal_size[33] overflow! [32]\n", false},
      {"CloudRecordAdd id", [](RpcBody* b, size_t x) { return CloudRecordAdd_RpcRequest_encode(b, S(48 + x).c_str(), "h", 1, 2, 3, "p", 4, 5, 6, 7, 8, 0, nullptr); }, "device_id_size[49] overflow!\n", false},
      {"CloudRecordAdd hid", [](RpcBody* b, size_t x) { return CloudRecordAdd_RpcRequest_encode(b, "d", S(48 + x).c_str(), 1, 2, 3, "p", 4, 5, 6, 7, 8, 0, nullptr); }, "device_hid_size[49] overflow!\n", false},
      {"DeviceRomCheck id", [](RpcBody* b, size_t x) { return DeviceRomCheck_RpcRequest_encode(b, S(48 + x).c_str(), "h"); }, "device_id_size overflow!\n", false},
      {"SearchDevice answer ip", [](RpcBody* b, size_t x) { return SearchDevice_RpcResponse_encode(b, "sn", S(15 + x).c_str(), "m", 1, "d", "v", 1, 0); }, "ip_size overflow!\n", false},
      {"SearchDevice answer mask", [](RpcBody* b, size_t x) { return SearchDevice_RpcResponse_encode(b, "sn", "ip", S(15 + x).c_str(), 1, "d", "v", 1, 0); }, "netmask_size overflow!\n", false},
      {"SearchNVR answer id", [](RpcBody* b, size_t x) { return SearchNVR_RpcResponse_encode(b, "sn", "ip", "m", 1, S(48 + x).c_str(), "v", 100, 0); }, "device_id_size overflow!\n", false},
      {"SearchApp id", [](RpcBody* b, size_t x) { return SearchApp_RpcRequest_encode(b, "c", S(48 + x).c_str()); }, "device_id overflow!\n", false},
      {"SearchApp check", [](RpcBody* b, size_t x) { return SearchApp_RpcRequest_encode(b, S(128 + x).c_str(), "d"); }, "check_str overflow!\n", false},
  };
  for (const Case& c : cases) {
    RpcBody body{};
    body.length = -5;
    bool at = Run([&] { return c.call(&body, 0); });
    EXPECT_TRUE(at) << c.what << log.Dump() << err;
    EXPECT_GE(body.length, 0) << c.what;
    body.length = -5;
    EXPECT_FALSE(Run([&] { return c.call(&body, 1); })) << c.what;
    EXPECT_EQ(body.length, -5) << c.what;
    std::vector<std::string> expect{c.line};
    if (c.to_stderr) {
      EXPECT_EQ(err, c.line) << c.what;
      EXPECT_TRUE(log.Lines().empty()) << c.what << log.Dump();
    } else {
      EXPECT_EQ(log.Lines(), expect) << c.what;
      EXPECT_EQ(err, "") << c.what;
    }
  }
}

TEST_F(RpcMsgsTest, PortsAreRefusedBeforeTheSelector) {
  RpcBody b{};
  EXPECT_TRUE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 1, "d", "h", 0, 0, 0, 0, 0, 0, 3, "10.0.0.1", 65535, "1.1.1.1", 2); }));
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 9, 0, 0, 0, 0, 0, 0, 0, 0, 3, "l", 65536, "o", 2); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"localPort[65536] overflow\n"});
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 1, "d", "h", 0, 0, 0, 0, 70000, 0, 3, "l", 1, "o", 2); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"upnpPort[70000] overflow\n"});
  EXPECT_FALSE(Run([&] { return P2pInit_RpcRequest_encode(&b, 9, 0, 0, 0, 0, "r", "ip", 65536, 0, 0, 0, 0, 0, 0, 0, ""); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"localPort[65536] overflow\n"});
}

TEST_F(RpcMsgsTest, SelectorsPickTheirFields) {
  RpcBody b{};
  struct Case {
    uint32_t auth_type, upnp_status;
    bool ok;
    std::vector<uint32_t> tags;
    std::vector<uint32_t> nat_tags;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, true, {1, 2, 3, 8, 9, 10, 11}, {}, nullptr},
      {2, 0, true, {1, 4, 5, 8, 9, 10, 11, 12}, {1, 8, 10, 12}, nullptr},
      {5, 1, true, {1, 4, 5, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 8, 10, 12}, nullptr},
      {2, 2, false, {}, {}, "UnKown upnpStatus"},
      {4, 0, false, {}, {}, "UnKown authType!\n"},
  };
  for (const Case& c : cases) {
    b = {};
    bool ok = Run([&] {
      return P2pInit_RpcRequest_encode(&b, c.auth_type, "dev", "hid", "user", "pass", "req",
                                       "10.0.0.2", 5000, 1, c.upnp_status, 2, 3, 4, "10.0.0.9", 6,
                                       "8.8.8.8");
    });
    ASSERT_EQ(ok, c.ok) << c.auth_type << log.Dump();
    if (!ok) {
      EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
      continue;
    }
    EXPECT_EQ(Tags(b), c.tags) << c.auth_type;
    if (!c.nat_tags.empty()) {
      P2pInit_RpcRequest rec{};
      // Re-encode the nested record alone to read its tags.
      const char* e = nullptr;
      ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_P2pInit_RpcRequest, &rec, b.bytes, b.length, &e));
      RpcBody nat{};
      size_t n = 0;
      ASSERT_TRUE(vumo_msg_encode(VUMO_MSG_NatInfoP2p, &rec.nat_info, nat.bytes, sizeof nat.bytes, &n, &e));
      nat.length = static_cast<int32_t>(n);
      EXPECT_EQ(Tags(nat), c.nat_tags);
    }
  }
  // c2sGetServ's user branch carries device_id; unknown selectors have their own texts.
  EXPECT_TRUE(Run([&] { return c2sGetServ_RpcRequest_encode(&b, 2, "", nullptr, "u", "p", 0, nullptr, nullptr); }));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 4, 5}));
  EXPECT_FALSE(Run([&] { return NatOne_RpcRequest_encode(&b, 3, 0, 0, 0, 0); }));
  EXPECT_FALSE(Run([&] { return NatGetInfo_RpcRequest_encode(&b, 3, 0, 0, 0, 0); }));
  EXPECT_FALSE(Run([&] { return c2sGetServ_RpcRequest_encode(&b, 3, 0, 0, 0, 0, 0, nullptr, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKown authType!\n"});
  Run([&] { return NatOne_RpcRequest_encode(&b, 3, 0, 0, 0, 0); });
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKnown authType!\n"});
  Run([&] { return NatGetInfo_RpcRequest_encode(&b, 3, 0, 0, 0, 0); });
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKown auth_Type!\n"});
  // RelayInit: device branch sends the key, user branch the second server.
  uint32_t port2 = 9000;
  ASSERT_TRUE(Run([&] { return RelayInit_RpcRequest_encode(&b, 1, "d", "h", 0, 0, "r", "k", "1.1.1.1", &port2); }));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3, 8, 10}));
  ASSERT_TRUE(Run([&] { return RelayInit_RpcRequest_encode(&b, 2, "d", "h", "u", "p", "r", "k", "1.1.1.1", &port2); }));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 4, 5, 8, 20, 21}));
}

TEST_F(RpcMsgsTest, ConnectionMessageRules) {
  RpcBody b{};
  char ids[4][49] = {"a", "b", "c", "d"};
  ASSERT_TRUE(Run([&] { return GetConnHelp_RpcRequest_encode(&b, "u", "p", 0, 4, ids); }));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{4, 5, 8, 8, 8, 8}));  // no tag 6 for option 0
  EXPECT_FALSE(Run([&] { return GetConnHelp_RpcRequest_encode(&b, "u", "p", 1, 0, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"req_id invalid\n"});

  ASSERT_TRUE(Run([&] { return ConnHb_RpcRequest_encode_v2(&b, 123, nullptr); }));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});

  RpcBody first{}, second{};
  ASSERT_TRUE(NatOne_RpcResponse_encode(&first));
  ASSERT_TRUE(NatOne_RpcResponse_encode(&second));
  ASSERT_EQ(first.length, second.length);
  EXPECT_EQ(0, memcmp(first.bytes, second.bytes, first.length));
  NatOne_RpcResponse one{};
  ASSERT_TRUE(NatOne_RpcResponse_decode(&one, &first));
  EXPECT_EQ(one.outside_port, 37248u);
  EXPECT_EQ(one.nat_port2, 1054u);
  EXPECT_EQ(one.addr2.p1, 1053u);
  EXPECT_EQ(one.addr2.p2, 1054u);

  char names[6][64];
  for (int i = 0; i < 6; ++i) memset(names[i], 'a' + i, 64);  // no zero byte at all
  ASSERT_TRUE(Run([&] { return QueryDns_RpcRequest_encode_v2(&b, 6, names); }));
  QueryDns_RpcRequest q{};
  const char* e = nullptr;
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_QueryDns_RpcRequest, &q, b.bytes, b.length, &e));
  ASSERT_EQ(q.domain_name_count, 6u);
  EXPECT_EQ(std::string(q.domain_name[5]), S(63, 'f'));

  Run([&] { return EchoTest_RpcRequest_encode(&b, "hello", nullptr, nullptr, nullptr, nullptr); });
  EchoTest_RpcRequest echo{};
  b.bytes[0] = 0xFF;  // corrupt
  EXPECT_FALSE(Run([&] { return EchoTest_RpcRequest_decode(&echo, &b); }));
  EXPECT_EQ(err.rfind("Decode EchoTest_RpcRequest failed: ", 0), 0u) << err;
  EXPECT_TRUE(log.Lines().empty());

  PutNatInfo_RpcResponse put{};
  b.length = 2;
  b.bytes[0] = 0x08;
  b.bytes[1] = 0x80;  // truncated varint
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcResponse_decode(&put, &b); }));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("Decode PutNatInfo_RpcRespons failed: ", 0), 0u);
}

TEST_F(RpcMsgsTest, DeviceMessageRules) {
  RpcBody b{};
  b.length = 99;
  ASSERT_TRUE(ConsumerLogout_RpcRequest_encode_v2(&b));
  EXPECT_EQ(b.length, 0);

  // A listed subscription without fields 13 and 21 reads 1 in both.
  ConsumerListSub_RpcResponse list{};
  const uint8_t wire[] = {0x08, 0x01, 0x52, 0x05, 0x52, 0x01, 'k', 0xA0, 0x01, 0x07};
  b.length = sizeof wire;
  memcpy(b.bytes, wire, sizeof wire);
  b.bytes[3] = 0x06;
  // 52 06 { 52 01 'k' | A0 01 07 }: sub_key "k", sub_value20 7.
  ASSERT_TRUE(ConsumerListSub_RpcResponse_decode_v2(&list, &b)) << log.Dump();
  ASSERT_EQ(list.subs_count, 1u);
  EXPECT_STREQ(list.subs[0].sub_key, "k");
  EXPECT_EQ(list.subs[0].sub_value20, 7);
  EXPECT_EQ(list.subs[0].sub_option13, 1);
  EXPECT_EQ(list.subs[0].sub_option21, 1);
  EXPECT_FALSE(list.subs[0].has_sub_option13);

  char users[13][60];
  uint8_t flags[13];
  for (int i = 0; i < 13; ++i) snprintf(users[i], 60, "user%d", i), flags[i] = static_cast<uint8_t>(i);
  struct HbCase {
    size_t ids, flags;
    size_t wire_ids;
    bool has_flags;
    bool clamp_line;
  };
  for (const HbCase& c : {HbCase{13, 13, 12, false, true}, HbCase{12, 12, 12, true, false},
                          HbCase{12, 0, 12, false, false}, HbCase{3, 2, 3, false, false}}) {
    ASSERT_TRUE(Run([&] { return DevOqtHb_RpcResponse_encode(&b, 77, 1, 2, c.ids, users, c.flags, flags); }));
    DevOqtHb_RpcResponse r{};
    ASSERT_TRUE(DevOqtHb_RpcResponse_decode(&r, &b));
    EXPECT_EQ(r.user_ids_count, c.wire_ids) << c.ids;
    EXPECT_EQ(r.has_user_flags, c.has_flags) << c.ids << "/" << c.flags;
    EXPECT_EQ(log.Has("user_ids_count[13] > 12, only the first 12 can encode\n"), c.clamp_line);
  }
  ASSERT_TRUE(DevOqtHb_RpcRequest_encode(&b, 5, 0, nullptr, nullptr));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  CloudRecordWarn warns[25] = {};
  ASSERT_TRUE(Run([&] { return CloudRecordAdd_RpcRequest_encode(&b, "d", "h", 1, 2, 3, "p", 4, 5, 6, 7, 8, 25, warns); }));
  EXPECT_TRUE(log.Has("warns_count[25] > 20, only the first 20 can encode\n"));
  CloudRecordAdd_RpcRequest cr{};
  ASSERT_TRUE(CloudRecordAdd_RpcRequest_decode(&cr, &b));
  EXPECT_EQ(cr.warns_count, 20u);

  EXPECT_FALSE(Run([&] { return AirlinkResult_RpcRequest_encode(&b, "d", nullptr, "c"); }));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(err, "");
  ASSERT_TRUE(AirlinkResult_RpcRequest_encode(&b, "d", "h", "c"));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));

  ASSERT_TRUE(Run([&] { return ControlLed_RpcRequest_encode(&b, 1, 2, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"ControlLed_RpcRequest_encode flag:1, ch_no:2, onoff:0\n"});
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  uint8_t args[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(FactoryTest_RpcRequest_encode(&b, 3, 44, args, 10));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(b.bytes[3], 0);  // field 2 is sent as 0
  ASSERT_TRUE(FactoryTest_RpcRequest_encode(&b, 3, 44, nullptr, 10));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  PushSubscription subs[5] = {};
  for (auto& s : subs) strcpy(s.sub_key, "key");
  ASSERT_TRUE(ConsumerSub_RpcRequest_encode_v2(&b, 5, subs));
}

TEST_F(RpcMsgsTest, SearchMessageRules) {
  RpcBody b{};
  b.length = 42;
  ASSERT_TRUE(SearchDevice_RpcRequest_encode(&b, nullptr, nullptr));
  EXPECT_EQ(b.length, 0);
  ASSERT_TRUE(SearchNVR_RpcRequest_encode(&b, nullptr));
  EXPECT_EQ(b.length, 0);
  uint32_t zero = 0;
  ASSERT_TRUE(SearchDevice_RpcRequest_encode(&b, nullptr, &zero));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{2});

  // The first failing text is the only line.
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcResponse_encode(&b, S(129).c_str(), S(16).c_str(), "m", 1, "d", "v", 1, 0); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"sn_size overflow!\n"});

  RpcBody dev{}, nvr{};
  ASSERT_TRUE(SearchDevice_RpcResponse_encode(&dev, "SN1", "10.1.2.3", "255.255.255.0", 34567, "dev1", "1.0", 100, 0));
  ASSERT_TRUE(SearchNVR_RpcResponse_encode(&nvr, "SN1", "10.1.2.3", "255.255.255.0", 34567, "dev1", "1.0", 100, 0));
  ASSERT_EQ(dev.length, nvr.length);
  EXPECT_EQ(0, memcmp(dev.bytes, nvr.bytes, dev.length));
  EXPECT_EQ(Tags(dev), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  SearchDevice_RpcResponse r{};
  ASSERT_TRUE(SearchDevice_RpcResponse_decode(&r, &dev));
  EXPECT_FALSE(r.has_search_value8);
  ASSERT_TRUE(SearchDevice_RpcResponse_encode(&dev, "SN1", "ip", "m", 1, "d", "v", 1, 9));
  EXPECT_EQ(Tags(dev).back(), 8u);

  RpcBody corrupt{};
  corrupt.length = 3;
  memset(corrupt.bytes, 0xFF, 3);
  SearchDevice_RpcRequest q{};
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcRequest_decode(&q, &corrupt); }));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(err, "");
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcRequest_decode_v2(&q, &corrupt); }));
  EXPECT_EQ(err.rfind("Decode SearchDevice_RpcRequest failed: ", 0), 0u) << err;
}

TEST_F(RpcMsgsTest, DecoderFamilyRules) {
  RpcBody b{};
  SearchApp_RpcRequest app{};
  b.length = 0;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: missing required field\n"});
  P2pInit_RpcResponse p2p{};
  EXPECT_TRUE(P2pInit_RpcResponse_decode(&p2p, &b));  // all optional

  // An unknown tag is skipped; a text one past its limit is refused.
  ASSERT_TRUE(SearchApp_RpcRequest_encode(&b, "check", "dev"));
  b.bytes[b.length++] = 0x78;  // tag 15, varint
  b.bytes[b.length++] = 0x01;
  ASSERT_TRUE(SearchApp_RpcRequest_decode(&app, &b));
  EXPECT_STREQ(app.check_str, "check");
  b.length = 0;
  b.bytes[b.length++] = 0x12;  // device_id, 49 characters
  b.bytes[b.length++] = 49;
  memset(b.bytes + b.length, 'x', 49);
  b.length += 49;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: string overflow\n"});

  // Null records and impossible lengths: one line and false.
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(nullptr, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: (none)\n"});
  b.length = 1001;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_encode(nullptr, "c", "d"); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Encode SearchApp_RpcRequest failed: (none)\n"});
}

}  // namespace
