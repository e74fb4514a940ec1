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

// Makes a text of an exact length. A temporary S(n).c_str() inside a call stays valid until the
// full expression ends, which is how the limit tables use it.
std::string S(size_t n, char c = 'a') { return std::string(n, c); }

// Finds a message descriptor by its name through a walk over the ids from 0 to VUMO_MSG_COUNT - 1.
// It gives null when no name matches, so callers assert on the result before reading it.
const vumo_msg_desc* Desc(const char* name) {
  for (int id = 0; id < VUMO_MSG_COUNT; ++id) {
    const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
    if (strcmp(d->name, name) == 0) return d;
  }
  return nullptr;
}

// The tags present on the wire, in order (a flat walk over the encoding).
std::vector<uint32_t> Tags(const RpcBody& b) {
  // Only the outermost fields are listed. A repeated field shows up once for each element, and a
  // nested record counts as one tag; tests that need the inner tags encode the inner record by
  // itself first.
  std::vector<uint32_t> tags;
  size_t i = 0, n = static_cast<size_t>(b.length);
  auto varint = [&](uint64_t* v) {
    *v = 0;
    // A varint carries seven bits per byte, lowest group first, and the top bit says that another
    // byte follows. For example A0 01 is 0x20 plus 1 << 7, or 160. Running out of bytes gives
    // false.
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
    // The key holds the tag above its low three bits, which give the wire type: 0x52 is 82, so tag
    // 10 with type 2.
    tags.push_back(static_cast<uint32_t>(key >> 3));
    switch (key & 7) {
      case 0: varint(&v); break;
      // Types 1 and 5 have a fixed width of 8 and 4 bytes. Type 2 states its own length, and its
      // content is stepped over unread.
      case 1: i += 8; break;
      case 5: i += 4; break;
      case 2: varint(&v); i += v; break;
      // Any other wire type has no length this walk knows, so it stops and returns the tags found
      // so far.
      default: return tags;
    }
  }
  return tags;
}

// One row of a limit table. The call is made with 0 to sit exactly on the limit and with 1 to go
// one past it, and line is the text expected from the second call.
struct LimitCase {
  const char* what;
  std::function<bool(RpcBody*, size_t)> call;  // the extra size over the limit
  const char* line;
  // Some wrappers report on standard error and others in the debug log; this says which of the two
  // must get the line, and the other must then stay empty.
  bool to_stderr;
};

// Tests call wrappers through Run, which leaves the return value to the caller and the two outputs
// in log and err. Both hold only what the latest Run produced, so they must be checked before the
// next one.
class RpcMsgsTest : public ::testing::Test {
 protected:
  // Runs fn with both sinks captured.
  bool Run(const std::function<bool()>& fn) {
    log.Clear();
    // The capture has to be opened and closed in pairs, so Run must not be called from within fn.
    testing::internal::CaptureStderr();
    bool ok = fn();
    err = testing::internal::GetCapturedStderr();
    return ok;
  }
  // Taking the table by reference lets the compiler work out N, so adding a row needs no other
  // change.
  template <size_t N>
  void ExpectLimits(const LimitCase (&cases)[N]) {
    for (const LimitCase& c : cases) {
      RpcBody body{};
      // A length no encoder sets. The call on the limit must replace it with 0 or more, and the
      // call past the limit must leave it as it is.
      body.length = -5;
      bool at = Run([&] { return c.call(&body, 0); });
      EXPECT_TRUE(at) << c.what << log.Dump() << err;
      EXPECT_GE(body.length, 0) << c.what;
      body.length = -5;
      EXPECT_FALSE(Run([&] { return c.call(&body, 1); })) << c.what;
      EXPECT_EQ(body.length, -5) << c.what;
      std::vector<std::string> expect{c.line};
      if (c.to_stderr) {
        // Standard error comes back as one string, so equality also rules out a second line; the
        // log is compared as a list of lines for the same reason.
        EXPECT_EQ(err, c.line) << c.what;
        EXPECT_TRUE(log.Lines().empty()) << c.what << log.Dump();
      } else {
        EXPECT_EQ(log.Lines(), expect) << c.what;
        EXPECT_EQ(err, "") << c.what;
      }
    }
  }
  DbgCapture log;
  // What the last Run caught on standard error; empty when nothing was written there.
  std::string err;
};

TEST_F(RpcMsgsTest, CapacitiesAreTheProtocolFigures) {
  // The figures are the largest encodings a message can have. A 32-bit number counts 6 bytes, one
  // for its key and five for the longest varint, which is all of DevReboot's figure.
  // DeviceRomCheck's 102 is two ids of 51: key, length and 49 bytes, one more than the 48
  // characters accepted. Messages without fields have 0.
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
    // The assert ends the test at an unknown name; going on would read through a null pointer.
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

// Each limit at its value succeeds; one past it fails with exactly one line in
// the right sink and leaves the body's length alone.
TEST_F(RpcMsgsTest, LimitsAtAndPastTheirValue) {
  using Case = LimitCase;
  // An id list is passed as rows of 49 characters, room for 48 and a zero. The two GetConnHelp
  // rows that name this array capture it by reference.
  const char id49[1][49] = {"x"};
  // Each row adds x to the argument under test and keeps the others valid. Numbers inside a text
  // therefore show the value one past the limit, as in signal_size[49] or localPort[65536]. The
  // selector in the first arguments must be the one that uses the field, such as 1 for device ids
  // and 2 for user names, or the check would not be reached. Arrays have one element more than the
  // limit, so the call past it still passes real memory. Spacing and spelling are matched as they
  // are logged.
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
  ExpectLimits(cases);
}

TEST_F(RpcMsgsTest, PortsAreRefusedBeforeTheSelector) {
  RpcBody b{};
  // 65535, the largest port, is accepted; the next call goes one past it.
  EXPECT_TRUE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 1, "d", "h", 0, 0, 0, 0, 0, 0, 3, "10.0.0.1", 65535, "1.1.1.1", 2); }));
  // Selector 9 is unknown as well, but the expected line is about the port, so the ports are
  // tested first.
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 9, 0, 0, 0, 0, 0, 0, 0, 0, 3, "l", 65536, "o", 2); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"localPort[65536] overflow\n"});
  // The upnp port is tested even though no upnp address is given with it, and it is reported with
  // its own name and value.
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcRequest_encode(&b, 1, "d", "h", 0, 0, 0, 0, 70000, 0, 3, "l", 1, "o", 2); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"upnpPort[70000] overflow\n"});
  EXPECT_FALSE(Run([&] { return P2pInit_RpcRequest_encode(&b, 9, 0, 0, 0, 0, "r", "ip", 65536, 0, 0, 0, 0, 0, 0, 0, ""); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"localPort[65536] overflow\n"});
}

// The selector decides which of the arguments travel. Each row hands over device and user values
// alike, so a tag missing from the result was left out by the wrapper and not by the caller.
TEST_F(RpcMsgsTest, SelectorsPickTheirFields) {
  RpcBody b{};
  struct Case {
    uint32_t auth_type, upnp_status;
    bool ok;
    std::vector<uint32_t> tags;
    // Tags of the record nested in field 12, which Tags cannot see from outside; empty when the
    // message carries no such record.
    std::vector<uint32_t> nat_tags;
    const char* line;
  };
  // Selector 1 sends the device pair, fields 2 and 3, and no nested record. Selectors 2 and 5 send
  // the user pair, fields 4 and 5, and the nested record, which gains its fields 2 to 5 when
  // upnp_status is 1. A status of 2 and a selector of 4 are refused, each with its own line.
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
      // A refused call leaves no encoding to look at, so the tag checks are skipped.
      continue;
    }
    EXPECT_EQ(Tags(b), c.tags) << c.auth_type;
    if (!c.nat_tags.empty()) {
      P2pInit_RpcRequest rec{};
      // Re-encode the nested record alone to read its tags.
      const char* e = nullptr;
      // The outer message is decoded first, and its nat_info is then encoded alone into a separate
      // body whose tags can be walked.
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
  // The empty device id is still sent as field 2, while the null argument after it leaves no field
  // 3.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 4, 5}));
  EXPECT_FALSE(Run([&] { return NatOne_RpcRequest_encode(&b, 3, 0, 0, 0, 0); }));
  EXPECT_FALSE(Run([&] { return NatGetInfo_RpcRequest_encode(&b, 3, 0, 0, 0, 0); }));
  EXPECT_FALSE(Run([&] { return c2sGetServ_RpcRequest_encode(&b, 3, 0, 0, 0, 0, 0, nullptr, nullptr); }));
  // Run clears the log each time, so this sees only the line of the last call, c2sGetServ. The
  // other two wrappers are called again below because each spells its text differently.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKown authType!\n"});
  Run([&] { return NatOne_RpcRequest_encode(&b, 3, 0, 0, 0, 0); });
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKnown authType!\n"});
  Run([&] { return NatGetInfo_RpcRequest_encode(&b, 3, 0, 0, 0, 0); });
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"UnKown auth_Type!\n"});
  // RelayInit: device branch sends the key, user branch the second server.
  uint32_t port2 = 9000;
  ASSERT_TRUE(Run([&] { return RelayInit_RpcRequest_encode(&b, 1, "d", "h", 0, 0, "r", "k", "1.1.1.1", &port2); }));
  // The second server address and port were passed too, but the device branch leaves them out and
  // sends the key as field 10.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3, 8, 10}));
  ASSERT_TRUE(Run([&] { return RelayInit_RpcRequest_encode(&b, 2, "d", "h", "u", "p", "r", "k", "1.1.1.1", &port2); }));
  // Here the device ids and the key are the ones left out, and the second server takes fields 20
  // and 21.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 4, 5, 8, 20, 21}));
}

TEST_F(RpcMsgsTest, ConnectionMessageRules) {
  RpcBody b{};
  char ids[4][49] = {"a", "b", "c", "d"};
  ASSERT_TRUE(Run([&] { return GetConnHelp_RpcRequest_encode(&b, "u", "p", 0, 4, ids); }));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{4, 5, 8, 8, 8, 8}));  // no tag 6 for option 0
  // An empty id list is refused with its own text, so this message needs at least one id.
  EXPECT_FALSE(Run([&] { return GetConnHelp_RpcRequest_encode(&b, "u", "p", 1, 0, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"req_id invalid\n"});

  ASSERT_TRUE(Run([&] { return ConnHb_RpcRequest_encode_v2(&b, 123, nullptr); }));
  // A null session key is not an error: the field is left out and only the number travels.
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});

  // This answer takes no values from the caller. Two encodings have to be byte for byte the same,
  // and the decoded figures below pin what the wrapper fills in.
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
  // The names fill all 64 bytes with no closing zero, so the wrapper has to stop at the array's
  // size. Each is cut to 63 characters; the sixth row holds 'a' + 5, which is 'f'.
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
  // rfind with position 0 only matches at the start, which makes it a prefix test. The reason
  // after the prefix is left open.
  EXPECT_EQ(err.rfind("Decode EchoTest_RpcRequest failed: ", 0), 0u) << err;
  EXPECT_TRUE(log.Lines().empty());

  PutNatInfo_RpcResponse put{};
  b.length = 2;
  b.bytes[0] = 0x08;
  // The byte 0x80 says that another one follows, but the body ends here, so the value of field 1
  // never finishes.
  b.bytes[1] = 0x80;  // truncated varint
  EXPECT_FALSE(Run([&] { return PutNatInfo_RpcResponse_decode(&put, &b); }));
  ASSERT_EQ(log.Lines().size(), 1u);
  // The message name in the log lacks its last letter; the prefix is matched as it is logged.
  EXPECT_EQ(log.Lines()[0].rfind("Decode PutNatInfo_RpcRespons failed: ", 0), 0u);
}

TEST_F(RpcMsgsTest, DeviceMessageRules) {
  RpcBody b{};
  // The old length must be replaced by 0: a message without fields is a valid, empty body, not a
  // failure.
  b.length = 99;
  ASSERT_TRUE(ConsumerLogout_RpcRequest_encode_v2(&b));
  EXPECT_EQ(b.length, 0);

  // A listed subscription without fields 13 and 21 reads 1 in both.
  ConsumerListSub_RpcResponse list{};
  // Field 1 is 08 01 and field 10 starts with 52. In the nested bytes A0 01 is the key of field
  // 20, since 20 * 8 = 160 needs two bytes.
  const uint8_t wire[] = {0x08, 0x01, 0x52, 0x05, 0x52, 0x01, 'k', 0xA0, 0x01, 0x07};
  b.length = sizeof wire;
  memcpy(b.bytes, wire, sizeof wire);
  // The nested record is six bytes long, so its length byte goes from 5 to 6. With 5 it would end
  // before the 07, the value of field 20.
  b.bytes[3] = 0x06;
  // 52 06 { 52 01 'k' | A0 01 07 }: sub_key "k", sub_value20 7.
  ASSERT_TRUE(ConsumerListSub_RpcResponse_decode_v2(&list, &b)) << log.Dump();
  ASSERT_EQ(list.subs_count, 1u);
  EXPECT_STREQ(list.subs[0].sub_key, "k");
  EXPECT_EQ(list.subs[0].sub_value20, 7);
  EXPECT_EQ(list.subs[0].sub_option13, 1);
  EXPECT_EQ(list.subs[0].sub_option21, 1);
  // The default value 1 is filled in while the presence flag stays false, so a reader can still
  // tell a default from a value that was sent.
  EXPECT_FALSE(list.subs[0].has_sub_option13);

  char users[13][60];
  uint8_t flags[13];
  for (int i = 0; i < 13; ++i) snprintf(users[i], 60, "user%d", i), flags[i] = static_cast<uint8_t>(i);
  // One answer with a number of ids and a number of flags, and what has to arrive: the ids on the
  // wire, whether the flags came along, and whether the cut was logged.
  struct HbCase {
    size_t ids, flags;
    size_t wire_ids;
    bool has_flags;
    bool clamp_line;
  };
  // The flags travel only in the row where their count equals the ids' count and fits the limit.
  // 13 of each sends 12 ids, logs the cut and drops the flags; 0 or 2 flags for more ids are
  // dropped without that line. The call succeeds in each row.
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
  // Field 2 is sent although its value is 0; the two null texts are what is missing.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  // Warnings past the limit are cut rather than refused: 25 go in, one line is logged and 20
  // arrive.
  CloudRecordWarn warns[25] = {};
  ASSERT_TRUE(Run([&] { return CloudRecordAdd_RpcRequest_encode(&b, "d", "h", 1, 2, 3, "p", 4, 5, 6, 7, 8, 25, warns); }));
  EXPECT_TRUE(log.Has("warns_count[25] > 20, only the first 20 can encode\n"));
  CloudRecordAdd_RpcRequest cr{};
  ASSERT_TRUE(CloudRecordAdd_RpcRequest_decode(&cr, &b));
  EXPECT_EQ(cr.warns_count, 20u);

  // A null hardware id is refused without a word in either output, unlike a text that is too long,
  // which has its line.
  EXPECT_FALSE(Run([&] { return AirlinkResult_RpcRequest_encode(&b, "d", nullptr, "c"); }));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(err, "");
  ASSERT_TRUE(AirlinkResult_RpcRequest_encode(&b, "d", "h", "c"));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));

  // This wrapper logs its arguments even when it succeeds. A null onoff is shown as 0 in the line
  // but is left off the wire.
  ASSERT_TRUE(Run([&] { return ControlLed_RpcRequest_encode(&b, 1, 2, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"ControlLed_RpcRequest_encode flag:1, ch_no:2, onoff:0\n"});
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  uint8_t args[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(FactoryTest_RpcRequest_encode(&b, 3, 44, args, 10));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));
  // The body starts 08 03 10 00, so index 3 is the value of field 2. The 44 passed by the caller
  // does not appear there.
  EXPECT_EQ(b.bytes[3], 0);  // field 2 is sent as 0
  // A null pointer drops field 3 even though the size says 10.
  ASSERT_TRUE(FactoryTest_RpcRequest_encode(&b, 3, 44, nullptr, 10));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));

  PushSubscription subs[5] = {};
  // The array starts zeroed; giving each of the five entries, the largest number allowed, a key
  // lets the full list be encoded.
  for (auto& s : subs) strcpy(s.sub_key, "key");
  ASSERT_TRUE(ConsumerSub_RpcRequest_encode_v2(&b, 5, subs));
}

TEST_F(RpcMsgsTest, SearchMessageRules) {
  RpcBody b{};
  // A stale length that the wrappers must set to 0: with no argument given the search request is
  // an empty body and still succeeds.
  b.length = 42;
  ASSERT_TRUE(SearchDevice_RpcRequest_encode(&b, nullptr, nullptr));
  EXPECT_EQ(b.length, 0);
  ASSERT_TRUE(SearchNVR_RpcRequest_encode(&b, nullptr));
  EXPECT_EQ(b.length, 0);
  // The number is passed by address, so null means absent and a pointer to 0 sends the field with
  // the value 0.
  uint32_t zero = 0;
  ASSERT_TRUE(SearchDevice_RpcRequest_encode(&b, nullptr, &zero));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{2});

  // The first failing text is the only line.
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcResponse_encode(&b, S(129).c_str(), S(16).c_str(), "m", 1, "d", "v", 1, 0); }));
  // Both the serial number, at 129 characters, and the address, at 16, are too long. Only the
  // serial number is reported, as it is checked first.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"sn_size overflow!\n"});

  RpcBody dev{}, nvr{};
  ASSERT_TRUE(SearchDevice_RpcResponse_encode(&dev, "SN1", "10.1.2.3", "255.255.255.0", 34567, "dev1", "1.0", 100, 0));
  ASSERT_TRUE(SearchNVR_RpcResponse_encode(&nvr, "SN1", "10.1.2.3", "255.255.255.0", 34567, "dev1", "1.0", 100, 0));
  ASSERT_EQ(dev.length, nvr.length);
  // The device and NVR answers share one layout, so equal arguments must give equal bytes.
  EXPECT_EQ(0, memcmp(dev.bytes, nvr.bytes, dev.length));
  EXPECT_EQ(Tags(dev), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  SearchDevice_RpcResponse r{};
  ASSERT_TRUE(SearchDevice_RpcResponse_decode(&r, &dev));
  // The last argument was 0, which leaves field 8 out; the call below passes 9 and has it as its
  // last tag.
  EXPECT_FALSE(r.has_search_value8);
  ASSERT_TRUE(SearchDevice_RpcResponse_encode(&dev, "SN1", "ip", "m", 1, "d", "v", 1, 9));
  EXPECT_EQ(Tags(dev).back(), 8u);

  RpcBody corrupt{};
  corrupt.length = 3;
  // Three bytes of 0xFF never finish a key, so decoding fails at the first field.
  memset(corrupt.bytes, 0xFF, 3);
  SearchDevice_RpcRequest q{};
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcRequest_decode(&q, &corrupt); }));
  // The two decoders refuse the same bytes, but the plain one stays silent in both outputs, while
  // the v2 one reports on standard error.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(err, "");
  EXPECT_FALSE(Run([&] { return SearchDevice_RpcRequest_decode_v2(&q, &corrupt); }));
  EXPECT_EQ(err.rfind("Decode SearchDevice_RpcRequest failed: ", 0), 0u) << err;
}

TEST_F(RpcMsgsTest, DecoderFamilyRules) {
  RpcBody b{};
  SearchApp_RpcRequest app{};
  // An empty body is valid wire data. Whether it decodes depends only on the message having
  // required fields: SearchApp's request has some, and P2pInit's answer has none.
  b.length = 0;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: missing required field\n"});
  P2pInit_RpcResponse p2p{};
  EXPECT_TRUE(P2pInit_RpcResponse_decode(&p2p, &b));  // all optional

  // An unknown tag is skipped; a text one past its limit is refused.
  ASSERT_TRUE(SearchApp_RpcRequest_encode(&b, "check", "dev"));
  // The key 0x78 is 120, so tag 15 with wire type 0. The two bytes are appended after a valid
  // encoding, and the fields before them must still be read.
  b.bytes[b.length++] = 0x78;  // tag 15, varint
  b.bytes[b.length++] = 0x01;
  ASSERT_TRUE(SearchApp_RpcRequest_decode(&app, &b));
  EXPECT_STREQ(app.check_str, "check");
  b.length = 0;
  // The key 0x12 is tag 2 with a length. The body holds nothing else, and the text is one
  // character past the 48 that fit, so the expected reason is the overflow and not a missing
  // field.
  b.bytes[b.length++] = 0x12;  // device_id, 49 characters
  b.bytes[b.length++] = 49;
  memset(b.bytes + b.length, 'x', 49);
  b.length += 49;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: string overflow\n"});

  // Null records and impossible lengths: one line and false.
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(nullptr, &b); }));
  // With no codec reason to report, the line ends in (none). Null records and null bodies give
  // this form.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SearchApp_RpcRequest failed: (none)\n"});
  // One past the largest body length; the wrapper has to refuse it before reading, since the
  // record has no such byte.
  b.length = 1001;
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_decode(&app, &b); }));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(Run([&] { return SearchApp_RpcRequest_encode(nullptr, "c", "d"); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Encode SearchApp_RpcRequest failed: (none)\n"});
}

// ---- Queries

TEST_F(RpcMsgsTest, QueryCapacitiesAreTheProtocolFigures) {
  // The figures can be traced by field. GetNetinfo's 108 is five texts of 18, each with key,
  // length and 16 bytes, and three numbers of 6. GetWifi's 108 is 35 for the essid, 67 for the key
  // text and 6 for a number.
  const std::pair<const char*, uint32_t> sizes[] = {
      {"GetVideo_RpcRequest", 6}, {"GetVideo_RpcResponse", 6}, {"GetOsd_RpcResponse", 203},
      {"GetColor_RpcResponse", 24}, {"GetICR_RpcResponse", 6}, {"GetScreen_RpcRequest", 6},
      {"GetLayout_RpcResponse", 996}, {"GetChanName_RpcResponse", 131}, {"GetBc_RpcResponse", 304},
      {"GetNetinfo_RpcResponse", 108}, {"GetWifi_RpcResponse", 108}, {"GetWifiAp_RpcResponse", 986},
      {"GetTime_RpcResponse", 598}, {"GetServTime_RpcRequest", 232}, {"GetAutoSet_RpcRequest", 102},
      {"GetAlarm_RpcResponse", 42}, {"GetSafeguardPlan_RpcResponse", 806}, {"GetBatteryStatus_RpcResponse", 18},
      {"GetWaringToneStatus_RpcResponse", 12}, {"GetPsp_RpcRequest", 18}, {"GetPsp_RpcResponse", 746},
      {"GetSdcStatus_RpcResponse", 24}, {"GetRecordPeriod_RpcRequest", 39}, {"GetRecordPeriod_RpcResponse", 384},
      {"GetCloudConf_RpcRequest", 108}, {"GetCloudSnapConf_RpcRequest", 108}, {"GetCloudRec_RpcRequest", 102},
      {"GetCloudRec_RpcResponse", 12}, {"GetIndexId_RpcRequest", 108}, {"GetSnapIndexId_RpcRequest", 624},
      {"GetBaseinfo_RpcRequest", 6}, {"GetBaseinfo_RpcResponse", 950}, {"GetFunlist_RpcResponse", 960},
      {"GetDeviceInfo_RpcRequest", 175}, {"GetDeviceidAdv_RpcRequest", 588}, {"GetConf_RpcRequest", 980},
      {"GetRomInfo_RpcRequest", 102}, {"GetServices_RpcRequest", 102}, {"GetServices_RpcResponse", 592},
      {"GetToken_RpcRequest", 102}, {"GetUserPass_RpcResponse", 124}, {"GetWatchers_RpcResponse", 992},
      {"GetOwnerUser_RpcRequest", 102}, {"GetOwnerUser_RpcResponse", 124}, {"GetShareUser_RpcResponse", 888},
      {"GetPushMsg_RpcRequest", 175}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

TEST_F(RpcMsgsTest, QueryLimitsAtAndPastTheirValue) {
  using Case = LimitCase;
  // Static, so the lambdas can use it without a capture. 100 elements cover the longest list
  // below, 99 values in the call past the limit.
  static const uint32_t kValues[100] = {};
  // Where it can, a row also keeps the other arguments at their own limit, so the accepted call is
  // a large one, such as 64 channels with 98 use_chs. OSD positions go up to and including 100.
  // GetRecordPeriod lowers its interval instead: 640 in steps of 10 is 64 steps and passes, while
  // steps of 9 need more than 64 and are refused.
  const Case cases[] = {
      {"GetChanName", [](RpcBody* b, size_t x) { return GetChanName_RpcResponse_encode(b, S(127 + x).c_str()); }, "chan_name_size[128] overflow! [127]\n", false},
      {"GetLayout chans", [](RpcBody* b, size_t x) { return GetLayout_RpcResponse_encode(b, 1, 2, 64 + x, kValues, 5, 6, 98, kValues); }, "chans_count[65] overflow! [64]\n", false},
      {"GetLayout use_chs", [](RpcBody* b, size_t x) { return GetLayout_RpcResponse_encode(b, 1, 2, 64, kValues, 5, 6, 98 + x, kValues); }, "use_chs_count[99] overflow! [98]\n", false},
      {"GetBc count", [](RpcBody* b, size_t x) { BcEntry e[5] = {}; return GetBc_RpcResponse_encode(b, 4 + x, e); }, "bc_count[5] overflow! [4]\n", false},
      {"GetBc data", [](RpcBody* b, size_t x) { BcEntry e{}; e.has_bc_data = true; e.bc_data.size = uint32_t(68 + x); return GetBc_RpcResponse_encode(b, 1, &e); }, "bc_data_size[69] overflow! [68]\n", false},
      {"GetOsd name x", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 1, uint32_t(100 + x), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "show_name_x[101] or show_name_y[0] overflow, should be 0~100\n", false},
      {"GetOsd format", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 0, 0, 0, 1, 0, 0, uint32_t(5 + x), 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown show_format[6], should be 0~5\n", false},
      {"GetOsd hour", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 0, 0, 0, 1, 0, 0, 0, uint32_t(1 + x), 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown hour_format[2], should be 0 or 1\n", false},
      {"GetOsd date y", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 0, 0, 0, 1, 3, uint32_t(100 + x), 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "show_datetime_x[3] or show_datetime_y[101] overflow, should be 0~100\n", false},
      {"GetOsd custom1 text", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, S(44 + x).c_str(), 1, 2, 0, nullptr, 0, 0); }, "show_custom1_str_size[45] overflow! [44]\n", false},
      {"GetOsd custom2 y", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 1, "t", 7, uint32_t(100 + x)); }, "show_custom2_x[7] or show_custom2_y[101] overflow, should be 0~100\n", false},
      {"GetOsd show", [](RpcBody* b, size_t x) { return GetOsd_RpcResponse_encode(b, uint32_t(1 + x), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown chan_name_show[2], should be 0 or 1\n", false},
      {"GetNetinfo ipaddr", [](RpcBody* b, size_t x) { return GetNetinfo_RpcResponse_encode(b, 1, S(15 + x).c_str(), "m", "g", 9, "d1", "d2", 15); }, "ipaddr_size overflow!\n", false},
      {"GetNetinfo dns2", [](RpcBody* b, size_t x) { return GetNetinfo_RpcResponse_encode(b, 1, "i", "m", "g", 9, "d1", S(15 + x).c_str(), 15); }, "dns_name2_size overflow!\n", false},
      {"GetWifi essid", [](RpcBody* b, size_t x) { return GetWifi_RpcResponse_encode(b, S(32 + x).c_str(), S(64).c_str(), 3); }, "essid_size overflow!\n", true},
      {"GetWifi key", [](RpcBody* b, size_t x) { return GetWifi_RpcResponse_encode(b, S(32).c_str(), S(64 + x).c_str(), 3); }, "auth_key_size overflow!\n", true},
      {"GetTime zone", [](RpcBody* b, size_t x) { return GetTime_RpcResponse_encode(b, 1, S(64 + x).c_str(), nullptr, nullptr); }, "time_zone_size overflow!\n", false},
      {"GetTime ntp2", [](RpcBody* b, size_t x) { return GetTime_RpcResponse_encode(b, 1, "UTC", S(256).c_str(), S(256 + x).c_str()); }, "ntpServer2 overflow!\n", false},
      {"GetServTime device", [](RpcBody* b, size_t x) { return GetServTime_RpcRequest_encode(b, 1, S(48 + x).c_str(), "h", S(99).c_str(), nullptr); }, "device_id_size overflow!\n", false},
      {"GetServTime pass", [](RpcBody* b, size_t x) { return GetServTime_RpcRequest_encode(b, 2, nullptr, nullptr, "u", S(59 + x).c_str()); }, "userPass  overflow!\n", false},
      {"GetAutoSet hid", [](RpcBody* b, size_t x) { return GetAutoSet_RpcRequest_encode(b, "d", S(48 + x).c_str()); }, "device_hid overflow!\n", false},
      {"GetPsp count", [](RpcBody* b, size_t x) { PspEntry p[11] = {}; return GetPsp_RpcResponse_encode(b, 1, 10 + x, p); }, "psp_count  overflow!\n", false},
      {"GetRecordPeriod steps", [](RpcBody* b, size_t x) { return GetRecordPeriod_RpcRequest_encode(b, 1, 0, 640, 10 - x); }, "Encode failed: params tm_interval invallid\n", false},
      {"GetCloudConf id", [](RpcBody* b, size_t x) { return GetCloudConf_RpcRequest_encode(b, S(48 + x).c_str(), "h", nullptr); }, "device_id_size overflow!\n", false},
      {"GetSnapIndexId path", [](RpcBody* b, size_t x) { return GetSnapIndexId_RpcRequest_encode(b, "d", "h", 5, S(512 + x).c_str()); }, "path_size overflow!\n", false},
      {"GetIndexId hid", [](RpcBody* b, size_t x) { return GetIndexId_RpcRequest_encode(b, "d", S(48 + x).c_str(), 5); }, "device_hid_size overflow!\n", false},
      {"GetBaseinfo channels", [](RpcBody* b, size_t x) { return GetBaseinfo_RpcResponse_encode(b, "v", "a", "s", "n", "r", 1, 0, 2, 3, 48 + x, kValues); }, "work_channel_count overflow!\n", false},
      {"GetBaseinfo id", [](RpcBody* b, size_t x) { return GetBaseinfo_RpcResponse_encode(b, S(48 + x).c_str(), "a", "s", "n", "r", 1, 0, 2, 3, 0, kValues); }, "vumo_id_size overflow!\n", false},
      {"GetBaseinfo rom", [](RpcBody* b, size_t x) { return GetBaseinfo_RpcResponse_encode(b, S(48).c_str(), S(128).c_str(), S(128).c_str(), S(128).c_str(), S(128 + x).c_str(), 1, 0, 2, 3, 48, kValues); }, "rom_ver_size overflow!\n", false},
      {"GetDeviceInfo id", [](RpcBody* b, size_t x) { return GetDeviceInfo_RpcRequest_encode(b, "u", "p", S(48 + x).c_str()); }, "device_id_size overflow!\n", false},
      {"GetDeviceInfo pass", [](RpcBody* b, size_t x) { return GetDeviceInfo_RpcRequest_encode(b, "u", S(59 + x).c_str(), "d"); }, "user_pass overflow!\n", false},
      {"GetDeviceidAdv scheme", [](RpcBody* b, size_t x) { return GetDeviceidAdv_RpcRequest_encode(b, "c", S(192 + x).c_str(), "p"); }, "scheme_code overflow!\n", false},
      {"GetConf pass", [](RpcBody* b, size_t x) { return GetConf_RpcRequest_encode(b, "", S(192 + x).c_str(), "c", "s", "p"); }, "agent_pass overflow!\n", false},
      {"GetToken id", [](RpcBody* b, size_t x) { return GetToken_RpcRequest_encode(b, S(48 + x).c_str(), "h"); }, "device_id_size overflow!\n", false},
      {"GetServices count", [](RpcBody* b, size_t x) { ServiceEntry e[5] = {}; return GetServices_RpcResponse_encode(b, 4 + x, e); }, "services_count[5] overflow! [4]\n", false},
      {"GetUserPass pass", [](RpcBody* b, size_t x) { return GetUserPass_RpcResponse_encode(b, "u", S(59 + x).c_str()); }, "user_pass overflow!\n", false},
      {"GetOwnerUser name", [](RpcBody* b, size_t x) { return GetOwnerUser_RpcResponse_encode(b, S(59 + x).c_str(), "u"); }, "user_name_size overflow!\n", false},
      {"GetShareUser hid", [](RpcBody* b, size_t x) { return GetShareUser_RpcRequest_encode(b, "d", S(48 + x).c_str()); }, "device_hid_size overflow!\n", false},
      {"GetShareUser count", [](RpcBody* b, size_t x) { ShareUserEntry e[8] = {}; return GetShareUser_RpcResponse_encode(b, 7 + x, e, 1); }, "share_users_count[8] overflow! [7]\n", false},
      {"GetPushMsg pass", [](RpcBody* b, size_t x) { return GetPushMsg_RpcRequest_encode(b, "u", S(59 + x).c_str(), 0, nullptr); }, "user_pass_size overflow!\n", false},
  };
  ExpectLimits(cases);
}

// The first failing check is the only line, in the order the wrappers test.
TEST_F(RpcMsgsTest, QueryChecksComeInTheirOrder) {
  RpcBody b{};
  // A real array with one element. It keeps the rows about counts and texts apart from the row
  // that passes a null channel array.
  const uint32_t none[1] = {};
  // Rows with two bad arguments show which check comes first: GetBaseinfo tests the channel array
  // and count before its texts, and GetDeviceInfo tests the device id before the user name.
  // GetBaseinfo refuses a null array even for a count of 0. GetRecordPeriod refuses an interval of
  // 0 and a start equal to or after the end. Refusals ending in (none) have no text of their own,
  // as with a shown custom item whose text is null.
  const std::pair<std::function<bool()>, const char*> cases[] = {
      {[&] { return GetNetinfo_RpcResponse_encode(&b, 1, S(16).c_str(), S(16).c_str(), "g", 9, "d", "d", 1); }, "ipaddr_size overflow!\n"},
      {[&] { return GetTime_RpcResponse_encode(&b, 1, S(65).c_str(), S(300).c_str(), nullptr); }, "time_zone_size overflow!\n"},
      {[&] { return GetServTime_RpcRequest_encode(&b, 0, nullptr, nullptr, nullptr, nullptr); }, "UnKown authType!\n"},
      {[&] { return GetServTime_RpcRequest_encode(&b, 3, "d", "h", "u", "p"); }, "UnKown authType!\n"},
      {[&] { return GetCloudConf_RpcRequest_encode(&b, S(49).c_str(), S(49).c_str(), nullptr); }, "device_id_size overflow!\n"},
      {[&] { return GetBaseinfo_RpcResponse_encode(&b, "v", "a", "s", "n", "r", 1, 0, 2, 3, 0, nullptr); }, "work_channel overflow!\n"},
      {[&] { return GetBaseinfo_RpcResponse_encode(&b, S(49).c_str(), "a", "s", "n", "r", 1, 0, 2, 3, 49, none); }, "work_channel_count overflow!\n"},
      {[&] { return GetBaseinfo_RpcResponse_encode(&b, S(49).c_str(), S(129).c_str(), "s", "n", "r", 1, 0, 2, 3, 0, none); }, "vumo_id_size overflow!\n"},
      {[&] { return GetDeviceInfo_RpcRequest_encode(&b, S(60).c_str(), "p", S(49).c_str()); }, "device_id_size overflow!\n"},
      {[&] { return GetConf_RpcRequest_encode(&b, "", S(193).c_str(), S(193).c_str(), "s", "p"); }, "agent_pass overflow!\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 2, S(99).c_str(), 200, 0); }, "unknown custom2_show[2], should be 0 or 1\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 1, 101, 0, 1, 0, 0, 9, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "show_name_x[101] or show_name_y[0] overflow, should be 0~100\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown datetime_attr[2], should be 0 or 1\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 0, 0, 0, 1, 0, 0, 0, 0, 7, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown show_week[7], should be 0 or 1\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown datetime_show[3], should be 0 or 1\n"},
      {[&] { return GetOsd_RpcResponse_encode(&b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, nullptr, 0, 0, 0, nullptr, 0, 0); }, "Encode GetOsd RpcResponse failed: (none)\n"},
      {[&] { return GetRecordPeriod_RpcRequest_encode(&b, 1, 0, 640, 0); }, "Encode failed: params tm_interval invallid\n"},
      {[&] { return GetRecordPeriod_RpcRequest_encode(&b, 1, 640, 640, 10); }, "Encode failed: params tm_interval invallid\n"},
      {[&] { return GetRecordPeriod_RpcRequest_encode(&b, 1, 641, 640, 1); }, "Encode failed: params tm_interval invallid\n"},
      {[&] { return GetSafeguardPlan_RpcResponse_encode(&b, 1, nullptr, 0, nullptr); }, "Encode GetSafeguardPlan RpcResponse failed: (none)\n"},
      {[&] { return GetFunlist_RpcResponse_encode(&b, 3, nullptr); }, "Encode GetFunlist RpcResponse failed: (none)\n"},
  };
  for (const auto& [call, line] : cases) {
    // Set anew for each row, so an earlier row cannot hide a wrapper that changes the length.
    b.length = -5;
    EXPECT_FALSE(Run(call)) << line;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{line});
    EXPECT_EQ(b.length, -5) << line;
  }
}

// Hidden OSD items leave their fields out; shown ones carry all of theirs.
TEST_F(RpcMsgsTest, OsdShowFlagsDecidePresence) {
  RpcBody b{};
  // The four switches are 0 and the values after them are not, so a value that slipped through
  // would show as an extra tag. Only the switches, fields 1, 10, 20 and 30, may remain.
  ASSERT_TRUE(Run([&] { return GetOsd_RpcResponse_encode(&b, 0, 55, 55, 0, 1, 1, 1, 1, 1, 1, 0, "x", 1, 1, 0, "y", 1, 1); }));
  GetOsd_RpcResponse r{};
  ASSERT_TRUE(GetOsd_RpcResponse_decode(&r, &b));
  RpcBody inner{};
  size_t n = 0;
  const char* e = nullptr;
  // The OSD settings are a nested record that Tags would step over, so they are encoded alone to
  // read their tags.
  ASSERT_TRUE(vumo_msg_encode(VUMO_MSG_OsdSettings, &r.osd, inner.bytes, sizeof inner.bytes, &n, &e));
  inner.length = int32_t(n);
  EXPECT_EQ(Tags(inner), (std::vector<uint32_t>{1, 10, 20, 30}));

  // With all four items shown, each of the 18 arguments after the body gets its own tag. The
  // positions 0 and 100 are the two ends of the accepted range.
  ASSERT_TRUE(Run([&] { return GetOsd_RpcResponse_encode(&b, 1, 100, 0, 1, 100, 100, 5, 1, 0, 1, 1, S(44).c_str(), 0, 100, 1, "", 3, 4); }));
  r = {};
  ASSERT_TRUE(GetOsd_RpcResponse_decode(&r, &b));
  ASSERT_TRUE(vumo_msg_encode(VUMO_MSG_OsdSettings, &r.osd, inner.bytes, sizeof inner.bytes, &n, &e));
  inner.length = int32_t(n);
  EXPECT_EQ(Tags(inner), (std::vector<uint32_t>{1, 2, 3, 10, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 30, 31, 32, 33}));
  EXPECT_EQ(r.osd.show_format, 5u);
  EXPECT_EQ(std::string(r.osd.show_custom1_str), S(44));
  // An empty text on a shown item is sent as an empty field, not dropped.
  EXPECT_TRUE(r.osd.has_show_custom2_str);
  EXPECT_STREQ(r.osd.show_custom2_str, "");
}

// Lists past their maximum that are cut: the warning line, the maximum on the
// wire; bad entries go as empty entries in their place; texts are cut quietly.
TEST_F(RpcMsgsTest, QueryListsAreCutAndBadEntriesBlanked) {
  RpcBody b{};
  WifiListEntry aps[25] = {};
  // wifi_value3 is set to 7 in each entry, so a blanked entry can be told from one that only lost
  // its name.
  for (int i = 0; i < 25; ++i) snprintf(aps[i].essid, sizeof aps[i].essid, "ap%d", i), aps[i].wifi_value3 = 7;
  memset(aps[2].essid, 'e', sizeof aps[2].essid);  // 33 characters: no room for its zero
  ASSERT_TRUE(Run([&] { return GetWifiAp_RpcResponse_encode(&b, 9, 25, aps); }));
  // The count is cut first and the entries are checked afterwards, which fixes the order of the
  // two lines. The bad name is quoted up to its 33 characters.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"wifiListCount[25] is > 20, only the first 20 can encode\n",
                                                   "wifiList[2].essid: " + S(33, 'e') + " overflow, would not encoding\n"}));
  GetWifiAp_RpcResponse ap{};
  ASSERT_TRUE(GetWifiAp_RpcResponse_decode(&ap, &b));
  ASSERT_EQ(ap.wifiList_count, 20u);
  EXPECT_STREQ(ap.wifiList[1].essid, "ap1");
  // The blank entry keeps its place, so the ones after it do not move: index 3 is still ap3.
  EXPECT_STREQ(ap.wifiList[2].essid, "");
  EXPECT_EQ(ap.wifiList[2].wifi_value3, 0u);
  EXPECT_STREQ(ap.wifiList[3].essid, "ap3");

  uint32_t status[70];
  for (uint32_t i = 0; i < 70; ++i) status[i] = i;
  ASSERT_TRUE(Run([&] { return GetRecordPeriod_RpcResponse_encode(&b, 70, status); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"statusCount[70] > 64, only the first 64 can encode\n"});
  GetRecordPeriod_RpcResponse period{};
  ASSERT_TRUE(GetRecordPeriod_RpcResponse_decode(&period, &b));
  EXPECT_EQ(period.status_count, 64u);
  // Each value equals its index, so this shows that the first 64 were kept and in their order.
  EXPECT_EQ(period.status[63], 63u);

  SafeguardValues values{1, 2, 3, 4, 5, 6, 7};
  SafeguardPlan plans[8] = {};
  for (int i = 0; i < 8; ++i) {
    plans[i].plan_value1 = uint32_t(i + 1);
    plans[i].weekday_count = 2;
    strcpy(plans[i].plan_text4, "08:00");
  }
  // One more than the seven days an entry may hold. The plan stays inside the first six, so it is
  // blanked rather than cut away.
  plans[1].weekday_count = 8;
  ASSERT_TRUE(Run([&] { return GetSafeguardPlan_RpcResponse_encode(&b, 3, &values, 8, plans); }));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"sg_plans_count[8] > 6, only the first 6 can encode\n",
                                                   "rec_plan[1].weekday_count: 8 > 7, would not encoding\n"}));
  GetSafeguardPlan_RpcResponse guard{};
  ASSERT_TRUE(GetSafeguardPlan_RpcResponse_decode(&guard, &b));
  ASSERT_EQ(guard.sg_plans_count, 6u);
  EXPECT_EQ(guard.sg_values.sg_value7, 7u);
  EXPECT_EQ(guard.sg_plans[0].plan_value1, 1u);
  EXPECT_EQ(guard.sg_plans[1].plan_value1, 0u);
  // Everything in the bad plan is dropped, not just its days; plans 0 and 2 around it still carry
  // the values 1 and 3.
  EXPECT_EQ(guard.sg_plans[1].weekday_count, 0u);
  EXPECT_STREQ(guard.sg_plans[1].plan_text4, "");
  EXPECT_EQ(guard.sg_plans[2].plan_value1, 3u);

  uint32_t methods[200] = {};
  ASSERT_TRUE(Run([&] { return GetFunlist_RpcResponse_encode(&b, 200, methods); }));
  // Method numbers are cut like the other lists: 200 are given, one line is logged and 160 are
  // sent.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"methodsCount[200] > 160, only the first 160 can encode\n"});
  GetFunlist_RpcResponse fun{};
  ASSERT_TRUE(GetFunlist_RpcResponse_decode(&fun, &b));
  EXPECT_EQ(fun.methods_count, 160u);

  char watchers[20][60] = {};
  for (auto& w : watchers) strcpy(w, "watcher");
  memset(watchers[0], 'w', 60);  // 60 characters without a zero
  ASSERT_TRUE(Run([&] { return GetWatchers_RpcResponse_encode(&b, 20, watchers); }));
  // The only line is about the count. The first name, 60 characters without a zero, is shortened
  // to 59 without being mentioned.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"user_ids_count[20] > 16, only the first 16 can encode\n"});
  GetWatchers_RpcResponse seen{};
  ASSERT_TRUE(GetWatchers_RpcResponse_decode(&seen, &b));
  ASSERT_EQ(seen.user_ids_count, 16u);
  EXPECT_EQ(std::string(seen.user_ids[0]), S(59, 'w'));

  const char* e = nullptr;
  char ids[2][49] = {};
  // 49 characters and no zero: the id is cut to the 48 that fit, again without a line. The second
  // id is dropped because the request takes one.
  memset(ids[0], 'p', 49);
  strcpy(ids[1], "second");
  ASSERT_TRUE(Run([&] { return GetPushMsg_RpcRequest_encode(&b, "u", "p", 2, ids); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"push_ids_count[2] > 1, only the first 1 can encode\n"});
  GetPushMsg_RpcRequest push{};
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_GetPushMsg_RpcRequest, &push, b.bytes, size_t(b.length), &e));
  ASSERT_EQ(push.push_ids_count, 1u);
  EXPECT_EQ(std::string(push.push_ids[0]), S(48, 'p'));
  ASSERT_TRUE(GetPushMsg_RpcRequest_encode(&b, "u", "p", 0, nullptr));
  // With a count of 0 the list pointer may be null, and no id field is sent.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{2, 3}));

  PspEntry psp[10] = {};
  for (auto& p : psp) memset(p.psp_name, 'n', sizeof p.psp_name);  // 60 characters: cut to 59
  // Set on the last entry, so the check at the end shows that all ten presets arrive and that the
  // flag stays with its own entry.
  psp[9].psp_flag5 = true;
  ASSERT_TRUE(Run([&] { return GetPsp_RpcResponse_encode(&b, 1, 10, psp); }));
  EXPECT_TRUE(log.Lines().empty()) << log.Dump();
  GetPsp_RpcResponse presets{};
  ASSERT_TRUE(GetPsp_RpcResponse_decode(&presets, &b));
  ASSERT_EQ(presets.psp_count, 10u);
  EXPECT_EQ(std::string(presets.psp[0].psp_name), S(59, 'n'));
  EXPECT_TRUE(presets.psp[9].psp_flag5);
}

TEST_F(RpcMsgsTest, QueryPresenceDefaultsAndSinks) {
  RpcBody b{};
  // Optional values by address: null leaves them out.
  ASSERT_TRUE(GetAlarm_RpcResponse_encode(&b, 1, 3, 5, 7, 9, 11, nullptr));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3, 5, 7, 9, 11}));
  uint32_t v = 0;
  ASSERT_TRUE(GetSdcStatus_RpcResponse_encode(&b, 1, nullptr, &v, nullptr));
  // Field 3 is present with the value 0 because its address was given; the null arguments around
  // it leave nothing on the wire.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3}));
  ASSERT_TRUE(GetBatteryStatus_RpcResponse_encode(&b, 1, nullptr, nullptr));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
  ASSERT_TRUE(GetCloudConf_RpcRequest_encode(&b, "d", "h", nullptr));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{2, 3}));
  ASSERT_TRUE(GetTime_RpcResponse_encode(&b, -5, "UTC", nullptr, ""));
  // The null first server leaves field 3 out, while the empty second one is sent as field 4:
  // absent and empty are different here.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 4}));
  // GetServTime sends only the selected pair.
  ASSERT_TRUE(GetServTime_RpcRequest_encode(&b, 1, "d", "h", "user", "pass"));
  // Both pairs were passed. Selector 1 sends the device pair and selector 2, below, the user pair.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_TRUE(GetServTime_RpcRequest_encode(&b, 2, "d", "h", "user", "pass"));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 4, 5}));
  // GetBaseinfo: value13 only when not 0, a valid array with no channels.
  const uint32_t chans[1] = {};
  // The array pointer has to be valid even though the count is 0, since a null one is refused. The
  // 0 among the numbers is the one that must not be sent.
  ASSERT_TRUE(GetBaseinfo_RpcResponse_encode(&b, S(48).c_str(), S(128).c_str(), "s", "n", "r", 1, 0, 2, 3, 0, chans));
  GetBaseinfo_RpcResponse base{};
  ASSERT_TRUE(GetBaseinfo_RpcResponse_decode(&base, &b));
  EXPECT_FALSE(base.has_baseinfo_value13);
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3, 5, 7, 9, 11, 15, 17}));
  // GetICR's value goes at tag 2; one at tag 1 is a missing required field.
  ASSERT_TRUE(GetICR_RpcResponse_encode(&b, 1));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{2});
  // A hand-made body, 08 01, that holds the value in field 1. The decoder skips it as unknown and
  // then misses its required field 2.
  RpcBody at1{};
  at1.length = 2;
  at1.bytes[0] = 0x08;
  at1.bytes[1] = 0x01;
  GetICR_RpcResponse icr{};
  EXPECT_FALSE(Run([&] { return GetICR_RpcResponse_decode(&icr, &at1); }));
  EXPECT_EQ(err, "Decode GetICR RpcResponse failed: missing required field\n");
  EXPECT_TRUE(log.Lines().empty());
  // Standard error: GetWifi's wrappers and GetDeviceInfo's answer decoder.
  RpcBody empty{};
  // The empty body makes each of these decoders miss a required field, so the same reason appears
  // each time and only the name and the output differ.
  GetWifi_RpcResponse wifi{};
  EXPECT_FALSE(Run([&] { return GetWifi_RpcResponse_decode(&wifi, &empty); }));
  EXPECT_EQ(err, "Decode GetWifi RpcResponse failed: missing required field\n");
  GetDeviceInfo_RpcResponse info{};
  EXPECT_FALSE(Run([&] { return GetDeviceInfo_RpcResponse_decode(&info, &empty); }));
  EXPECT_EQ(err, "Decode GetDeviceInfo_RpcResponse failed: missing required field\n");
  GetAlarm_RpcResponse alarm{};
  EXPECT_FALSE(Run([&] { return GetAlarm_RpcResponse_decode(&alarm, &empty); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode GetAlarm RpcResponse failed: missing required field\n"});
  EXPECT_EQ(err, "");
  // GetShareUser's value3 reads 1 only as the record's start; the wire needs it.
  ShareUserEntry users[3] = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  ASSERT_TRUE(GetShareUser_RpcResponse_encode(&b, 3, users, 2));
  GetShareUser_RpcResponse share{};
  ASSERT_TRUE(GetShareUser_RpcResponse_decode(&share, &b));
  // 2 is used because it differs from the starting value 1, so the value must have come from the
  // wire.
  EXPECT_EQ(share.share_value3, 2u);
  ASSERT_EQ(share.share_users_count, 3u);
  EXPECT_STREQ(share.share_users[2].share_text3, "3");
  EXPECT_FALSE(Run([&] { return GetShareUser_RpcResponse_decode(&share, &empty); }));
  // GetServices and GetBc answers come back entry for entry.
  ServiceEntry services[4] = {{1, "one", 2, -3}, {4, "four", 5, 6}, {7, "", 8, 9}, {10, "ten", 11, INT64_MIN}};
  ASSERT_TRUE(GetServices_RpcResponse_encode(&b, 4, services));
  GetServices_RpcResponse svc{};
  ASSERT_TRUE(GetServices_RpcResponse_decode(&svc, &b));
  ASSERT_EQ(svc.services_count, 4u);
  EXPECT_EQ(svc.services[3].service_value7, INT64_MIN);
  EXPECT_STREQ(svc.services[1].service_text3, "four");
  BcEntry bc[2] = {};
  bc[0].bc_param = 5;
  bc[1].bc_param = 6;
  bc[1].has_bc_data = true;
  bc[1].bc_data.size = 3;
  memcpy(bc[1].bc_data.bytes, "abc", 3);
  ASSERT_TRUE(GetBc_RpcResponse_encode(&b, 2, bc));
  // The protocol's capacity (304) holds four entries with the largest
  // bc_param and 66 data bytes, not 68.
  BcEntry full[4] = {};
  // Each entry takes 6 bytes for bc_param and 68 for the data with its key and length; its own key
  // and length make 76, and four of them fill the 304 exactly.
  for (auto& e : full) e.bc_param = 0xFFFFFFFFu, e.has_bc_data = true, e.bc_data.size = 66;
  EXPECT_TRUE(Run([&] { return GetBc_RpcResponse_encode(&b, 4, full); }));
  // 68 bytes pass the wrapper's own limit, but the list now needs 306, so the refusal comes from
  // the codec and carries its reason, stream full.
  full[3].bc_data.size = 68;
  EXPECT_FALSE(Run([&] { return GetBc_RpcResponse_encode(&b, 4, full); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Encode GetBc RpcResponse failed: stream full\n"});
  ASSERT_TRUE(GetBc_RpcResponse_encode(&b, 2, bc));
  GetBc_RpcResponse bcs{};
  ASSERT_TRUE(GetBc_RpcResponse_decode(&bcs, &b));
  // The first entry was given no data, and its flag must come back false instead of as an empty
  // field.
  EXPECT_FALSE(bcs.bc[0].has_bc_data);
  ASSERT_TRUE(bcs.bc[1].has_bc_data);
  EXPECT_EQ(bcs.bc[1].bc_data.size, 3u);
}

// ---- Settings

TEST_F(RpcMsgsTest, SettingCapacitiesAreTheProtocolFigures) {
  // A setting often carries the fields of its query answer and one more 32-bit number, so its
  // figure is 6 higher: 209 against 203 for the OSD, 604 against 598 for the time and 310 against
  // 304 for SetBc.
  const std::pair<const char*, uint32_t> sizes[] = {
      {"SetVideo_RpcRequest", 12}, {"SetVideo_RpcResponse", 6}, {"SetColor_RpcRequest", 36},
      {"SetFlip_RpcRequest", 12}, {"SetICR_RpcRequest", 12}, {"SetOsd_RpcRequest", 209},
      {"SetChan_RpcRequest", 204}, {"SetChanAdv_RpcRequest", 402}, {"SetChanName_RpcRequest", 137},
      {"SetBc_RpcRequest", 310}, {"SetPsp_RpcRequest", 80}, {"SetPspDef_RpcRequest", 12},
      {"SetNetinfo_RpcRequest", 114}, {"SetWifi_RpcRequest", 114}, {"SetWifiAp_RpcRequest", 213},
      {"SetTime_RpcRequest", 604}, {"SetUserPass_RpcRequest", 130}, {"SetAlarm_RpcRequest", 48},
      {"SetSafeguardPlan_RpcRequest", 812}, {"SetWaringToneStatus_RpcRequest", 18},
      {"SetBatteryStatus_RpcRequest", 120}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

TEST_F(RpcMsgsTest, SettingLimitsAtAndPastTheirValue) {
  using Case = LimitCase;
  // Static for the same reason as in the query table, and longer than the 65 channels of the call
  // past the limit.
  static const uint32_t kValues[100] = {};
  // Two things to keep in mind when adding rows: an item's values are checked only when its switch
  // is 1, so the OSD rows turn it on, and the SetNetinfo row moves the gateway and the second name
  // server past the limit together, where only the gateway, checked first, is reported.
  const Case cases[] = {
      {"SetOsd name y", [](RpcBody* b, size_t x) { return SetOsd_RpcRequest_encode(b, 1, 1, 100, uint32_t(100 + x), 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "show_name_x[100] or show_name_y[101] overflow, should be 0~100\n", false},
      {"SetOsd format", [](RpcBody* b, size_t x) { return SetOsd_RpcRequest_encode(b, 1, 0, 0, 0, 1, 0, 0, uint32_t(5 + x), 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }, "unknown show_format[6], should be 0~5\n", false},
      {"SetOsd custom2 text", [](RpcBody* b, size_t x) { return SetOsd_RpcRequest_encode(b, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 1, S(44 + x).c_str(), 0, 0); }, "show_custom2_str_size[45] overflow! [44]\n", false},
      {"SetChanAdv count", [](RpcBody* b, size_t x) { return SetChanAdv_RpcRequest_encode(b, 1, 2, 3, 64 + x, kValues); }, "chans_count[65] overflow! [64]\n", false},
      {"SetChanName", [](RpcBody* b, size_t x) { return SetChanName_RpcRequest_encode(b, 1, S(127 + x).c_str()); }, "chan_name_size[128] overflow! [127]\n", false},
      {"SetBc count", [](RpcBody* b, size_t x) { BcEntry e[5] = {}; return SetBc_RpcRequest_encode(b, 1, 4 + x, e); }, "bc_count[5] overflow! [4]\n", false},
      {"SetBc data", [](RpcBody* b, size_t x) { BcEntry e{}; e.has_bc_data = true; e.bc_data.size = uint32_t(68 + x); return SetBc_RpcRequest_encode(b, 1, 1, &e); }, "bc_data_size[69] overflow! [68]\n", false},
      {"SetPsp name", [](RpcBody* b, size_t x) { return SetPsp_RpcRequest_encode(b, 1, 2, S(59 + x).c_str(), 1, 0); }, "psp_name overflow!\n", false},
      {"SetNetinfo gateway", [](RpcBody* b, size_t x) { return SetNetinfo_RpcRequest_encode(b, 1, 2, "i", "m", S(15 + x).c_str(), 9, "d", S(15 + x).c_str(), 15); }, "gateway_size overflow!\n", false},
      {"SetWifi essid", [](RpcBody* b, size_t x) { return SetWifi_RpcRequest_encode(b, 1, S(32 + x).c_str(), S(64).c_str(), 6); }, "essid_size overflow!\n", false},
      {"SetWifi key", [](RpcBody* b, size_t x) { return SetWifi_RpcRequest_encode(b, 1, S(32).c_str(), S(64 + x).c_str(), 6); }, "auth_key_size overflow!\n", false},
      {"SetTime zone", [](RpcBody* b, size_t x) { return SetTime_RpcRequest_encode(b, 1, 2, S(64 + x).c_str(), nullptr, nullptr); }, "time_zone_size overflow!\n", false},
      {"SetTime ntp1", [](RpcBody* b, size_t x) { return SetTime_RpcRequest_encode(b, 1, 2, "UTC", S(256 + x).c_str(), nullptr); }, "ntpServer1 overflow!\n", false},
      {"SetUserPass id", [](RpcBody* b, size_t x) { return SetUserPass_RpcRequest_encode(b, 1, S(59 + x).c_str(), "p"); }, "user_id_size overflow!\n", false},
      {"SetUserPass pass", [](RpcBody* b, size_t x) { return SetUserPass_RpcRequest_encode(b, 1, "u", S(59 + x).c_str()); }, "user_pass_size overflow!\n", false},
      {"SetBatteryStatus hid", [](RpcBody* b, size_t x) { return SetBatteryStatus_RpcRequest_encode(b, "d", S(48 + x).c_str(), 3, nullptr, 0); }, "device_hid_size overflow!\n", false},
  };
  ExpectLimits(cases);
  // SetICR's codec lines go to standard error.
  RpcBody empty{};
  SetICR_RpcRequest icr{};
  EXPECT_FALSE(Run([&] { return SetICR_RpcRequest_decode(&icr, &empty); }));
  // SetICR reports in the other output than the settings around it, on both the decoder and the
  // encoder side, so err is compared and the log must stay empty.
  EXPECT_EQ(err, "Decode SetICR RpcRequest failed: missing required field\n");
  EXPECT_FALSE(Run([&] { return SetICR_RpcRequest_encode(nullptr, 1, 2); }));
  EXPECT_EQ(err, "Encode SetICR RpcRequest failed: (none)\n");
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(Run([&] { return SetPsp_RpcRequest_encode(nullptr, 1, 2, "p", 0, 0); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Encode SetPsp_RpcRequest failed: (none)\n"});
  SetPsp_RpcRequest psp{};
  EXPECT_FALSE(Run([&] { return SetPsp_RpcRequest_decode(&psp, &empty); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode SetPsp_RpcRequest failed: missing required field\n"});
}

TEST_F(RpcMsgsTest, SettingPresenceCutsAndBlankPlans) {
  RpcBody b{};
  // SetOsd: hidden items send their switch alone, whatever their positions.
  ASSERT_TRUE(SetOsd_RpcRequest_encode(&b, 3, 0, 500, 500, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0));
  SetOsd_RpcRequest osd{};
  ASSERT_TRUE(SetOsd_RpcRequest_decode(&osd, &b));
  // The positions of 500 were accepted because the item is hidden; shown, they would be refused as
  // above 100.
  EXPECT_FALSE(osd.osd.has_show_name_x);
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2}));
  // The switch itself is checked whatever its item holds: 2 is neither hidden nor shown.
  EXPECT_FALSE(Run([&] { return SetOsd_RpcRequest_encode(&b, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"unknown chan_name_show[2], should be 0 or 1\n"});
  // SetChan cuts to 33 with its line; 33 logs nothing.
  uint32_t chans[34];
  // Values equal to their index, so a wrong start of the cut list could be seen.
  for (uint32_t i = 0; i < 34; ++i) chans[i] = i;
  ASSERT_TRUE(Run([&] { return SetChan_RpcRequest_encode(&b, 1, 34, chans); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"chansCount[34] > 33, only first 33 chans can encoding\n"});
  SetChan_RpcRequest chan{};
  ASSERT_TRUE(SetChan_RpcRequest_decode(&chan, &b));
  // The first call has to succeed with 33 values; the next one sends 33 to begin with and must not
  // log the cut.
  EXPECT_EQ(chan.chans_count, 33u);
  ASSERT_TRUE(Run([&] { return SetChan_RpcRequest_encode(&b, 1, 33, chans); }));
  EXPECT_TRUE(log.Lines().empty());
  // SetSafeguardPlan: 7 plans send 6, one with 8 weekdays goes empty in its place.
  SafeguardValues values{1, 2, 3, 4, 5, 6, 7};
  SafeguardPlan plans[7] = {};
  // Seven days is the most a plan may have, so only the plan changed below is bad.
  for (int i = 0; i < 7; ++i) plans[i].plan_value1 = uint32_t(i + 1), plans[i].weekday_count = 7;
  plans[4].weekday_count = 8;
  ASSERT_TRUE(Run([&] { return SetSafeguardPlan_RpcRequest_encode(&b, 1, 2, values, 7, plans); }));
  // The cut from 7 to 6 is logged first and the bad plan second. The text says sg_plans here,
  // while the query answer with the same rule says rec_plan.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"sg_plans_count[7] > 6, only the first 6 can encode\n",
                                                   "sg_plans[4].weekday_count: 8 > 7, would not encoding\n"}));
  SetSafeguardPlan_RpcRequest guard{};
  ASSERT_TRUE(SetSafeguardPlan_RpcRequest_decode(&guard, &b));
  ASSERT_EQ(guard.sg_plans_count, 6u);
  EXPECT_EQ(guard.sg_plans[4].plan_value1, 0u);
  // The plan after the blank one still has its own value, i + 1 = 6, so the list has not closed
  // up.
  EXPECT_EQ(guard.sg_plans[5].plan_value1, 6u);
  EXPECT_EQ(guard.sg_values.sg_value7, 7u);
  ASSERT_TRUE(SetSafeguardPlan_RpcRequest_encode(&b, 1, 2, values, 0, nullptr));
  // No plan means no tag for the list, and its pointer may then be null.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3}));
  // Optional values: SetTime's servers, SetAlarm's value13, SetBatteryStatus's value5.
  ASSERT_TRUE(SetTime_RpcRequest_encode(&b, 1, -7, "UTC", nullptr, nullptr));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3, 6}));
  ASSERT_TRUE(SetTime_RpcRequest_encode(&b, 1, -7, "UTC", "", nullptr));
  // An empty first server adds field 8, while the null one above sends nothing.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3, 6, 8}));
  uint32_t zero = 0;
  ASSERT_TRUE(SetAlarm_RpcRequest_encode(&b, 1, 2, 3, 5, 7, 9, 11, nullptr));
  // Seven tags with a null last argument and eight when it points to a value, even though that
  // value is 0.
  EXPECT_EQ(Tags(b).size(), 7u);
  ASSERT_TRUE(SetAlarm_RpcRequest_encode(&b, 1, 2, 3, 5, 7, 9, 11, &zero));
  EXPECT_EQ(Tags(b).size(), 8u);
  ASSERT_TRUE(SetBatteryStatus_RpcRequest_encode(&b, "d", "h", 3, &zero, 0));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3, 4}));
  // SetPsp's flags take the lowest byte; SetVideo's answer always carries its value.
  ASSERT_TRUE(SetPsp_RpcRequest_encode(&b, 1, 2, S(59).c_str(), 0x100, 0x101));
  SetPsp_RpcRequest psp{};
  ASSERT_TRUE(SetPsp_RpcRequest_decode(&psp, &b));
  // 0x100 has a lowest byte of 0 and reads false although the number is not 0; 0x101 has a lowest
  // byte of 1 and reads true.
  EXPECT_FALSE(psp.psp.psp_flag3);
  EXPECT_TRUE(psp.psp.psp_flag5);
  ASSERT_TRUE(SetVideo_RpcResponse_encode(&b, 0));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
}

TEST_F(RpcMsgsTest, KeyRecordingAndStreamCapacitiesAreTheProtocolFigures) {
  // SecKeyGet's answer can be traced: 32 method numbers of 6 bytes are 192, one more number is 6,
  // and a key of 512 bytes with its key byte and two length bytes is 515, which makes 713.
  // SecKeySet is the same 515 and two numbers.
  const std::pair<const char*, uint32_t> sizes[] = {
      {"SetDeviceInfo_RpcRequest", 577}, {"SetDeviceFeature_RpcRequest", 982}, {"PutConf_RpcResponse", 57},
      {"SetNvrState_RpcRequest", 566}, {"SecKeyGet_RpcRequest", 6}, {"SecKeyGet_RpcResponse", 713},
      {"SecKeySet_RpcRequest", 527}, {"RunMethod_RpcRequest", 446}, {"RecAction_RpcRequest", 12},
      {"RecList_RpcRequest", 29}, {"RecList_RpcResponse", 875}, {"RecPlanGet_RpcResponse", 378},
      {"RecPlanSet_RpcRequest", 130}, {"RecPlay_RpcRequest", 17}, {"PutSdcStatus_RpcRequest", 57},
      {"RecordAdd_RpcRequest", 722}, {"RecordAdd_RpcResponse", 12}, {"RecordDel_RpcRequest", 842},
      {"RecordList_RpcRequest", 127}, {"RecordList_RpcResponse", 918}, {"RecordStatus_RpcRequest", 114},
      {"StartVideo_RpcRequest", 24}, {"StartAudio_RpcResponse", 24}, {"StartTalkback_RpcRequest", 30},
      {"StartTalkback_RpcResponse", 24}, {"PtzCtrl_RpcRequest", 24}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

TEST_F(RpcMsgsTest, KeyAndRecordingLimitsAtAndPastTheirValue) {
  using Case = LimitCase;
  // Shared by the rows with number lists; the longest call reads 153 of them.
  static const uint32_t kValues[200] = {};
  // One byte longer than the 512 accepted, so the call past the limit still points at real memory.
  static const uint8_t kKey[513] = {};
  // Limits differ between messages that look alike: SetDeviceFeature takes ids of 32 characters
  // where the recording messages take 48. In the RecPlanSet weeks row the start time goes past its
  // limit as well, and only the count, checked first, is reported. RunMethod has two limits, 20
  // methods and 19 characters in each.
  const Case cases[] = {
      {"SetDeviceInfo md5", [](RpcBody* b, size_t x) { return SetDeviceInfo_RpcRequest_encode(b, "d", "h", 5, 6, nullptr, nullptr, S(64 + x).c_str(), nullptr); }, "rom_md5 overflow\n", false},
      {"SetDeviceFeature id", [](RpcBody* b, size_t x) { return SetDeviceFeature_RpcRequest_encode(b, S(32 + x).c_str(), "h", 0, nullptr); }, "device_id_size overflow!\n", false},
      {"SetDeviceFeature list", [](RpcBody* b, size_t x) { return SetDeviceFeature_RpcRequest_encode(b, "d", "h", 152 + x, kValues); }, "fun_list_count[153] > 152, please contact support\n", false},
      {"PutConf id", [](RpcBody* b, size_t x) { return PutConf_RpcResponse_encode(b, 1, S(48 + x).c_str()); }, "device_id overflow!\n", false},
      {"SetNvrState disks", [](RpcBody* b, size_t x) { HdStatus hd[5] = {}; return SetNvrState_RpcRequest_encode(b, "d", "h", 64, kValues, 4 + x, hd); }, "hd_status_count overflow!\n", false},
      {"SecKeySet key", [](RpcBody* b, size_t x) { return SecKeySet_RpcRequest_encode(b, 1, 3, kKey, 512 + x); }, "sec_key_size[513] > 512, would not encoding\n", false},
      {"RunMethod count", [](RpcBody* b, size_t x) { const char* m[21]; for (auto& t : m) t = "m"; return RunMethod_RpcRequest_encode(b, 1, 20 + x, m); }, "methodsCount overflow!\n", false},
      {"RunMethod text", [](RpcBody* b, size_t x) { std::string t = S(19 + x); const char* m[1] = {t.c_str()}; return RunMethod_RpcRequest_encode(b, 1, 1, m); }, "methods_size[20] overflow! [19]\n", false},
      {"RecPlanSet weeks", [](RpcBody* b, size_t x) { return RecPlanSet_RpcRequest_encode(b, 1, 2, 7 + x, kValues, S(32 + x).c_str(), "e", 9); }, "week_count[8] > 7\n", false},
      {"RecPlanSet end", [](RpcBody* b, size_t x) { return RecPlanSet_RpcRequest_encode(b, 1, 2, 7, kValues, S(32).c_str(), S(32 + x).c_str(), 9); }, "end_time_size overflow!\n", false},
      {"PutSdcStatus id", [](RpcBody* b, size_t x) { return PutSdcStatus_RpcRequest_encode(b, S(48 + x).c_str(), 7); }, "device_id_size overflow!\n", false},
      {"RecordAdd count", [](RpcBody* b, size_t x) { RecordEntry e[3] = {}; return RecordAdd_RpcRequest_encode(b, "d", "h", 2 + x, e); }, "recordsCount[3] is > 2\n", false},
      {"RecordAdd answer", [](RpcBody* b, size_t x) { return RecordAdd_RpcResponse_encode(b, 2 + x, kValues); }, "record_results_count[3] overflow! [2]\n", false},
      {"RecordDel count", [](RpcBody* b, size_t x) { RecordRef e[21] = {}; return RecordDel_RpcRequest_encode(b, "d", "h", 20 + x, e); }, "recordsCount[21] > 20\n", false},
      {"RecordList order", [](RpcBody* b, size_t x) { return RecordList_RpcRequest_encode(b, "d", "h", 5, 7, 8, S(4 + x).c_str()); }, "start_time_order_size overflow!\n", false},
      {"RecordList answer", [](RpcBody* b, size_t x) { RecordInfo e[4] = {}; return RecordList_RpcResponse_encode(b, 1, 3 + x, e); }, "records_count[4] overflow! [3]\n", false},
      {"RecordStatus hid", [](RpcBody* b, size_t x) { return RecordStatus_RpcRequest_encode(b, "d", S(48 + x).c_str(), 4, 5); }, "device_hid_size overflow!\n", false},
  };
  ExpectLimits(cases);
}

TEST_F(RpcMsgsTest, KeyRecordingAndStreamRules) {
  RpcBody b{};
  ASSERT_TRUE(SetDeviceInfo_RpcRequest_encode(&b, "d", "h", 5, 6, nullptr, nullptr, nullptr, nullptr));
  // The four null texts leave no tag behind; only the ids and the two numbers travel.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{2, 3, 5, 6}));
  ASSERT_TRUE(PutConf_RpcResponse_encode(&b, 0, nullptr));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
  // With a count of 0 a null channel array is accepted; the next call says there is one channel,
  // and the null array is refused.
  EXPECT_TRUE(SetNvrState_RpcRequest_encode(&b, "d", "h", 0, nullptr, 0, nullptr));
  EXPECT_FALSE(Run([&] { return SetNvrState_RpcRequest_encode(&b, "d", "h", 1, nullptr, 0, nullptr); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"chan_nos null!\n"});
  // SecKeyGet's answer: methods cut to 32, then an over-long key refused after the cut line.
  uint32_t methods[40] = {};
  uint8_t key[513] = {};
  // The method list is cut with a line, but the key is refused when too long: half a key would be
  // of no use to the other side, while a shorter list is still valid.
  ASSERT_TRUE(Run([&] { return SecKeyGet_RpcResponse_encode(&b, methods, 40, 4, key, 512); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"enc_methods_supported_count[40] > 32, only the first 32 can encode\n"});
  SecKeyGet_RpcResponse sk{};
  ASSERT_TRUE(SecKeyGet_RpcResponse_decode(&sk, &b));
  EXPECT_EQ(sk.enc_methods_supported_count, 32u);
  EXPECT_EQ(sk.sec_key.size, 512u);
  EXPECT_FALSE(Run([&] { return SecKeyGet_RpcResponse_encode(&b, methods, 40, 4, key, 513); }));
  // The cut line was already logged when the key was refused, so the failed call leaves two lines.
  EXPECT_EQ(log.Lines().size(), 2u);
  // RecList: the 64-bit second argument travels at field 10; a decoded request starts from 2 and 30.
  ASSERT_TRUE(RecList_RpcRequest_encode(&b, 1, -5, 7, 8));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 7, 8, 10}));
  RecList_RpcRequest rl{};
  ASSERT_TRUE(RecList_RpcRequest_decode(&rl, &b));
  // The negative number has to come back as -5, which shows that it travels with its sign.
  EXPECT_EQ(rl.reclist_value10, -5);
  const vumo_msg_desc* d = Desc("RecList_RpcRequest");
  // A buffer of the record's size filled with 0xFF, so decoding starts from memory that holds no
  // useful values.
  std::vector<uint8_t> rec(d->record_size, 0xFF);
  const uint8_t only_10[] = {0x08, 0x01, 0x50, 0x03};  // fields 1 and 10
  const char* e = nullptr;
  // Fields 7 and 8 are missing. Their starting values do not stand in for them: both are required
  // on the wire.
  EXPECT_FALSE(vumo_msg_decode(VUMO_MSG_RecList_RpcRequest, rec.data(), only_10, sizeof only_10, &e));
  // The keys 38, 40 and 50 are the tags 7, 8 and 10 as varints, and 1E is 30.
  const uint8_t all[] = {0x08, 0x01, 0x38, 0x02, 0x40, 0x1E, 0x50, 0x03};
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_RecList_RpcRequest, &rl, all, sizeof all, &e));
  EXPECT_EQ(rl.reclist_value7, 2u);
  EXPECT_EQ(rl.reclist_value8, 30u);
  // Cut lists: 36 entries send 35; 4 plans send 3 with the second emptied.
  RecListEntry entries[36] = {};
  ASSERT_TRUE(Run([&] { return RecList_RpcResponse_encode(&b, 36, entries); }));
  // 35 entries are the most that are sent, and the call still succeeds.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"rec_lists_count[36] is > 35, only first 35 can encoding\n"});
  RecPlan plans[4] = {};
  for (int i = 0; i < 4; ++i) plans[i].recplan_value2 = uint32_t(i + 1), plans[i].week_count = 1;
  plans[1].week_count = 8;
  ASSERT_TRUE(Run([&] { return RecPlanGet_RpcResponse_encode(&b, 4, plans); }));
  // As with the safeguard plans, the count is cut first; then plan 1, with 8 days, is sent empty
  // so that plan 2 keeps its index.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"rec_plans_count[4] is > 3, only first 3 can encoding\n",
                                                   "rec_plan[1].week_count: 8 > 7, would not encoding\n"}));
  RecPlanGet_RpcResponse rp{};
  ASSERT_TRUE(RecPlanGet_RpcResponse_decode(&rp, &b));
  ASSERT_EQ(rp.rec_plans_count, 3u);
  EXPECT_EQ(rp.rec_plans[1].recplan_value2, 0u);
  EXPECT_EQ(rp.rec_plans[2].recplan_value2, 3u);
  // RecordList's order text: absent when empty.
  ASSERT_TRUE(RecordList_RpcRequest_encode(&b, "d", "h", 5, 7, 8, ""));
  // Here an empty text counts as absent, unlike in the messages that send an empty field, so the
  // last tag is the 8 before it.
  EXPECT_EQ(Tags(b).back(), 8u);
  ASSERT_TRUE(RecordList_RpcRequest_encode(&b, "d", "h", 5, 7, 8, "desc"));
  EXPECT_EQ(Tags(b).back(), 9u);
  // Stream messages: optional values exactly when given.
  uint32_t zero = 0;
  ASSERT_TRUE(StartTalkback_RpcRequest_encode(&b, 1, nullptr, &zero, nullptr, nullptr));
  // Only the second optional value has an address, so only field 3 follows the required field 1,
  // and its value 0 is sent.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 3}));
  b.length = 9;
  ASSERT_TRUE(StartAudio_RpcResponse_encode(&b, nullptr, nullptr, nullptr, nullptr));
  // With four null arguments the answer is an empty body, and the old length of 9 must go.
  EXPECT_EQ(b.length, 0);
  ASSERT_TRUE(StartVideo_RpcResponse_encode(&b, 0));
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
  // Holds fields 1, 2 and 7, whose keys are 08, 10 and 38; field 6 is the required one left out.
  const uint8_t no_6[] = {0x08, 0x01, 0x10, 0x02, 0x38, 0x03};
  PtzCtrl_RpcRequest ptz{};
  b.length = sizeof no_6;
  memcpy(b.bytes, no_6, sizeof no_6);
  EXPECT_FALSE(Run([&] { return PtzCtrl_RpcRequest_decode(&ptz, &b); }));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Decode PtzCtrl RpcRequest failed: missing required field\n"});
}

// ---- Flight control and NVR channels (standard error)

TEST_F(RpcMsgsTest, FlightAndNvrCapacitiesAreTheProtocolFigures) {
  // The list figures follow from the limits: 128 channel numbers of 6 bytes are 768, and 24 way
  // points of 41 bytes with one number of 6 are 990. The FlightStatus answer is eight doubles of 9
  // bytes and seven numbers of 6, or 114.
  const std::pair<const char*, uint32_t> sizes[] = {
      {"FlightCmd_RpcRequest", 12}, {"FlightControl_RpcRequest", 48}, {"FlightStatus_RpcRequest", 6},
      {"FlightStatus_RpcResponse", 114}, {"GetWayPoint_RpcRequest", 12}, {"GetWayPoint_RpcResponse", 990},
      {"SetWayPoint_RpcRequest", 990}, {"NvrListDevs_RpcRequest", 6}, {"NvrListDevs_RpcResponse", 768},
      {"NvrAddDevs_RpcRequest", 768}, {"NvrDelDevs_RpcResponse", 768}, {"NvrGetDevInfo_RpcResponse", 977},
      {"NvrSetDevInfo_RpcRequest", 920}, {"NvrDevAuthInfo_RpcResponse", 851}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
  // The record sizes in memory are pinned as well. For the status answer, eight doubles and seven
  // 32-bit numbers are 92 bytes, rounded up to 96 for the alignment of the doubles.
  EXPECT_EQ(sizeof(WayPoint), 40u);
  EXPECT_EQ(sizeof(FlightStatus_RpcResponse), 96u);
}

TEST_F(RpcMsgsTest, FlightAndNvrRules) {
  RpcBody b{};
  // Way points: 24 go without a line, 30 are cut to 24 with one on standard error.
  WayPoint points[30] = {};
  // A double has a fixed width of 8 bytes on the wire, so even a value as large as 1e300 does not
  // push 24 points past the capacity.
  for (int i = 0; i < 30; ++i) points[i].point_value2 = uint32_t(i), points[i].coord3 = 1e300;
  ASSERT_TRUE(Run([&] { return SetWayPoint_RpcRequest_encode(&b, 1, 24, points); }));
  EXPECT_EQ(err, "");
  EXPECT_LE(b.length, 990);
  ASSERT_TRUE(Run([&] { return SetWayPoint_RpcRequest_encode(&b, 1, 30, points); }));
  EXPECT_EQ(err, "points_count[30] is > 24, only first 24 can encoding\n");
  EXPECT_TRUE(log.Lines().empty());
  SetWayPoint_RpcRequest way{};
  ASSERT_TRUE(SetWayPoint_RpcRequest_decode(&way, &b));
  // 30 points went in and the first 24 are what the decoder finds.
  EXPECT_EQ(way.points_count, 24u);
  ASSERT_TRUE(SetWayPoint_RpcRequest_encode(&b, 1, 0, nullptr));
  // No points and a null pointer are accepted, and only the first field is sent.
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
  ASSERT_TRUE(Run([&] { return GetWayPoint_RpcResponse_encode(&b, 25, points, 5); }));
  // The answer wrapper cuts at the same 24 and uses the same text, here for the smallest count
  // that is too large.
  EXPECT_EQ(err, "points_count[25] is > 24, only first 24 can encoding\n");
  // FlightControl carries tags 1 to 8 even for zeros.
  ASSERT_TRUE(FlightControl_RpcRequest_encode(&b, 0, 0, 0, 0, 0, 0, 0, 0));
  // The eight values are all 0, so each field is sent whether or not its value differs from a
  // default.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Doubles bit for bit, NaN payloads and infinities included.
  const uint64_t bits[8] = {0x7FF8000000000123ull, 0xFFF0000000000000ull, 0x7FF0000000000000ull, 0x8000000000000000ull,
                            0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull, 0xFFF4000000000abcull};
  double d[8];
  // The patterns are copied as bytes, not converted, so that the NaN payloads and the sign of the
  // negative zero stay as written.
  memcpy(d, bits, sizeof d);
  ASSERT_TRUE(FlightStatus_RpcResponse_encode(&b, 1, 2, 3, 4, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], 13, 14, 15));
  FlightStatus_RpcResponse fs{};
  ASSERT_TRUE(FlightStatus_RpcResponse_decode(&fs, &b));
  uint64_t back[8];
  // Reads the eight doubles in one copy starting at status_d5, which relies on them standing next
  // to each other in the record. The comparison is made on integers because a NaN never equals
  // itself and -0.0 equals 0.0.
  memcpy(back, &fs.status_d5, sizeof back);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], bits[i]) << i;
  EXPECT_EQ(fs.status_value15, 15u);
  // The last field is the key 78 and the value 0F; with one byte less the key stands there without
  // its value.
  b.length -= 1;  // a cut answer lacks a required field
  EXPECT_FALSE(Run([&] { return FlightStatus_RpcResponse_decode(&fs, &b); }));
  EXPECT_EQ(err.rfind("Decode FlightStatus RpcResponse failed: ", 0), 0u) << err;
  // Channel lists: 128 without a line, 200 cut to 128.
  uint32_t chans[200] = {};
  ASSERT_TRUE(Run([&] { return NvrAddDevs_RpcRequest_encode(&b, 128, chans); }));
  EXPECT_EQ(err, "");
  ASSERT_TRUE(Run([&] { return NvrAddDevs_RpcRequest_encode(&b, 200, chans); }));
  // The cut is reported on standard error, and 128 channels, the largest count allowed, give no
  // line above.
  EXPECT_EQ(err, "ch_no_count[200] is > 128, only first 128 can encoding\n");
  NvrAddDevs_RpcRequest add{};
  ASSERT_TRUE(NvrAddDevs_RpcRequest_decode(&add, &b));
  EXPECT_EQ(add.ch_no_count, 128u);
  // NVR flags other than 0 and 1 stay off the wire without a line; null texts are absent.
  ASSERT_TRUE(Run([&] { return NvrSetDevInfo_RpcRequest_encode(&b, 1, nullptr, nullptr, nullptr, 7); }));
  // A flag of 7 is treated as not given rather than as an error: the call succeeds and field 5 is
  // missing.
  EXPECT_EQ(Tags(b), std::vector<uint32_t>{1});
  EXPECT_EQ(err, "");
  ASSERT_TRUE(NvrSetDevInfo_RpcRequest_encode(&b, 1, "", nullptr, nullptr, 1));
  // The empty alias is sent as field 2, the null texts are not, and a flag of 1 is sent as field
  // 5.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 5}));
  ASSERT_TRUE(NvrGetDevInfo_RpcResponse_encode(&b, 1, "d", "a", "u", "p", 6, 1));
  EXPECT_EQ(Tags(b).back(), 7u);
  ASSERT_TRUE(NvrGetDevInfo_RpcResponse_encode(&b, 1, "d", "a", "u", "p", 6, 2));
  // Same message with a flag of 2: the last tag falls back from 7 to 6.
  EXPECT_EQ(Tags(b).back(), 6u);
  // Refused texts: the line on standard error, nothing in dbg.
  EXPECT_FALSE(Run([&] { return NvrDevAuthInfo_RpcResponse_encode(&b, "d", "u", "p", S(16).c_str(), 80); }));
  EXPECT_EQ(err, "ip overflow!\n");
  // Both the alias and the text after it are too long; the alias is checked first, so its line is
  // the only one.
  EXPECT_FALSE(Run([&] { return NvrSetDevInfo_RpcRequest_encode(&b, 1, S(129).c_str(), S(385).c_str(), nullptr, 0); }));
  EXPECT_EQ(err, "alias_size overflow!\n");
  EXPECT_FALSE(Run([&] { return NvrGetDevInfo_RpcResponse_encode(&b, 1, "d", "a", S(385).c_str(), "p", 6, 1); }));
  EXPECT_EQ(err, "username_size overflow!\n");
  // Run clears the log before each call, so this covers the last refusal only.
  EXPECT_TRUE(log.Lines().empty());
}

// ---- Sensors, pairing and event links (twin sets, standard error)

TEST_F(RpcMsgsTest, SensorCapacitiesAreTheProtocolFigures) {
  // Several figures build on others. ListEventLink's answer is 160 ids of 6 bytes, or 960, and
  // ListSensor's is 16 ids of 51 and one number, or 822. An answer that wraps a single record adds
  // 3 bytes, a key and two length bytes: 635 becomes 638 and 360 becomes 363.
  const std::pair<const char*, uint32_t> sizes[] = {
      {"EventLinkRecord", 635}, {"SensorStatus", 360}, {"DelEventLink_RpcRequest", 6}, {"DelPair_RpcRequest", 51},
      {"MakePair_RpcRequest", 51}, {"GetEventLink_RpcRequest", 6}, {"GetEventLink_RpcResponse", 638},
      {"GetSensorStatus_RpcRequest", 51}, {"GetSensorStatus_RpcResponse", 363}, {"ListEventLink_RpcRequest", 57},
      {"ListEventLink_RpcResponse", 960}, {"ListSensor_RpcRequest", 18}, {"ListSensor_RpcResponse", 822},
      {"PushEventLink_RpcRequest", 752}, {"ReportSensorStatus_RpcRequest", 522}, {"SetEvent_RpcRequest", 585},
      {"SetEventLink_RpcRequest", 644}, {"SetEventLink_RpcResponse", 972}, {"SetSensorName_RpcRequest", 102}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
}

TEST_F(RpcMsgsTest, SensorLimitsAtAndPastTheirValue) {
  using Case = LimitCase;
  // The three static arrays have one element more than the limits of 160, 16 and 8, so the calls
  // past them stay inside real memory.
  static const uint32_t kIds[161] = {};
  static const char kNames[17][49] = {};
  static const SwitchSetEntry kSwitches[9] = {};
  // The sensor wrappers come in two sets, and each line names its own, Encode_v1 or Encode_v2. The
  // lines go to standard error and quote the value one past the limit. In the calls on the limit,
  // optional groups are null and other texts are short, so the argument under test is the only one
  // that can be refused.
  const Case cases[] = {
      {"DelPair", [](RpcBody* b, size_t x) { return DelPair_RpcRequest_encode_v1(b, S(48 + x).c_str()); }, "Encode_v1 DelPair RpcRequest sensor_id_size[49] overflow\n", true},
      {"MakePair v2", [](RpcBody* b, size_t x) { return MakePair_RpcRequest_encode_v2(b, S(48 + x).c_str()); }, "Encode_v2 MakePair RpcRequest sensor_id_size[49] overflow\n", true},
      {"GetEventLink arg", [](RpcBody* b, size_t x) { return GetEventLink_RpcResponse_encode_v1(b, "s", 1, "a", 2, 3, S(511 + x).c_str()); }, "Encode_v1 GetEventLink RpcResponse event_arg_size[512] overflow\n", true},
      {"GetSensorStatus switches", [](RpcBody* b, size_t x) { return GetSensorStatus_RpcResponse_encode_v1(b, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, kSwitches, 8 + x, nullptr); }, "Encode_v1 GetSensorStatus RpcResponse switchset_count[9] overflow\n", true},
      {"ListEventLink id", [](RpcBody* b, size_t x) { return ListEventLink_RpcRequest_encode_v1(b, S(48 + x).c_str(), 1); }, "Encode_v1 ListEventLink RpcRequest sensor_id_sise[49] overflow\n", true},
      {"ListEventLink answer", [](RpcBody* b, size_t x) { return ListEventLink_RpcResponse_encode_v1(b, kIds, 160 + x); }, "Encode_v1 ListEventLink RpcResponse eventlink_ids_count[161] overflow\n", true},
      {"ListSensor answer", [](RpcBody* b, size_t x) { return ListSensor_RpcResponse_encode_v2(b, kNames, 16 + x, 1); }, "Encode_v2 ListSensor RpcResponse sensor_ids_count[17] overflow\n", true},
      {"PushEventLink hid", [](RpcBody* b, size_t x) { return PushEventLink_RpcRequest_encode_v1(b, "d", S(48 + x).c_str(), 3, 4, nullptr); }, "Encode_v1 PushEventLink RpcRequest device_hid_size[49] overflow\n", true},
      {"ReportSensorStatus name", [](RpcBody* b, size_t x) { return ReportSensorStatus_RpcRequest_encode_v1(b, "d", "h", "s", 0, S(48 + x).c_str(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }, "Encode_v1 ReportSensorStatus RpcRequest sensor_name_size[49] overflow\n", true},
      {"SetEvent arg", [](RpcBody* b, size_t x) { return SetEvent_RpcRequest_encode_v1(b, "s", 1, 2, 3, S(511 + x).c_str()); }, "Encode_v1 SetEvent RpcRequest event_arg_size[512] overflow\n", true},
      {"SetEventLink ans", [](RpcBody* b, size_t x) { return SetEventLink_RpcRequest_encode_v1(b, 1, "s", 2, S(48 + x).c_str(), 3, 4, nullptr); }, "Encode_v1 SetEventLink RpcRequest ans_sensor_id_size[49] overflow\n", true},
      {"SetEventLink answer", [](RpcBody* b, size_t x) { return SetEventLink_RpcResponse_encode_v1(b, 1, kIds, 160 + x, nullptr); }, "Encode_v1 SetEventLink RpcResponse loop_eventlink_ids_count[161] overflow\n", true},
      {"SetSensorName name", [](RpcBody* b, size_t x) { return SetSensorName_RpcRequest_encode_v1(b, "s", S(48 + x).c_str()); }, "Encode_v1 SetSensorName RpcRequest sensor_name_size[49] overflow\n", true},
  };
  ExpectLimits(cases);
}

TEST_F(RpcMsgsTest, SensorTwinsAndRules) {
  // The twins give the same bytes.
  SensorGroupC c{};
  // A group has its own presence flag inside the record; it is passed by address and the groups
  // given as null must come back as absent.
  c.has_c1 = true;
  uint32_t fbits = 0x7FC00001u;  // a NaN payload goes bit for bit
  // Copied as bytes so that the exact NaN pattern is stored. It is compared as an integer later
  // on, since a NaN does not compare equal to itself.
  memcpy(&c.c1, &fbits, 4);
  SwitchSetEntry sw[2] = {};
  // One entry has only its param and the other only its value, so the two encodings also have to
  // agree on which half is missing.
  sw[0].has_switch_param = true, sw[0].switch_param = 3, sw[1].has_switch_value = true, sw[1].switch_value = -4;
  uint32_t value = 9;
  RpcBody v1{}, v2{};
  ASSERT_TRUE(GetSensorStatus_RpcResponse_encode_v1(&v1, "name", 1, &value, nullptr, nullptr, &c, nullptr, sw, 2, nullptr));
  ASSERT_TRUE(GetSensorStatus_RpcResponse_encode_v2(&v2, "name", 1, &value, nullptr, nullptr, &c, nullptr, sw, 2, nullptr));
  // The lengths are compared first, with an assert, because the byte comparison that follows uses
  // the first one for both bodies.
  ASSERT_EQ(v1.length, v2.length);
  EXPECT_EQ(0, memcmp(v1.bytes, v2.bytes, size_t(v1.length)));
  GetSensorStatus_RpcResponse st{};
  ASSERT_TRUE(GetSensorStatus_RpcResponse_decode_v1(&st, &v1));
  EXPECT_TRUE(st.sensor_status.has_group_c);
  EXPECT_FALSE(st.sensor_status.has_group_a);
  uint32_t fback;
  memcpy(&fback, &st.sensor_status.group_c.c1, 4);
  EXPECT_EQ(fback, fbits);
  // The value was negative and sat in the second entry, so this shows that both the sign and the
  // order survive.
  EXPECT_EQ(st.sensor_status.switchset[1].switch_value, -4);
  // Only status_code when nothing else is given.
  ASSERT_TRUE(GetSensorStatus_RpcResponse_encode_v1(&v1, nullptr, 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  // 2A is field 5 with a length, holding two bytes; inside, 28 07 is field 5 of the status record
  // with the value 7. The null name and groups and the empty switch list add nothing.
  EXPECT_EQ(v1.length, 4);  // 2a 02 28 07
  // ReportSensorStatus: type 3 carries no status and checks none of it.
  RpcBody b{};
  EXPECT_TRUE(Run([&] { return ReportSensorStatus_RpcRequest_encode_v1(&b, "d", "h", "s", 3, S(60).c_str(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }));
  EXPECT_EQ(err, "");
  // The name of 60 characters is past the limit of 48 that applies to type 0 in the table above,
  // but type 3 does not look at it and sends only the first four fields.
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 3, 4}));
  // A pushed link never carries event_arg.
  EventLinkRecord link{};
  strcpy(link.sensor_id, "s1");
  strcpy(link.ans_sensor_id, "s2");
  link.has_event_arg = true;
  strcpy(link.event_arg, "arg");
  ASSERT_TRUE(PushEventLink_RpcRequest_encode_v1(&b, "d", "h", 3, 4, &link));
  PushEventLink_RpcRequest push{};
  ASSERT_TRUE(PushEventLink_RpcRequest_decode_v1(&push, &b));
  ASSERT_TRUE(push.has_eventlink);
  EXPECT_STREQ(push.eventlink.ans_sensor_id, "s2");
  // The record was filled with an argument and its flag set, so the wrapper itself must have
  // dropped it; the two sensor ids do travel.
  EXPECT_FALSE(push.eventlink.has_event_arg);
  // event_arg absent when not given; ListSensor ids cut at 48.
  ASSERT_TRUE(SetEvent_RpcRequest_encode_v1(&b, "s", 1, 2, 3, nullptr));
  EXPECT_EQ(Tags(b), (std::vector<uint32_t>{1, 2, 12, 21}));
  char ids[1][49];
  // 49 characters leave no room for a zero; the wrapper sends the first 48 without refusing the
  // list.
  memset(ids[0], 'i', 49);
  ASSERT_TRUE(ListSensor_RpcResponse_encode_v1(&b, ids, 1, 0));
  ListSensor_RpcResponse ls{};
  ASSERT_TRUE(ListSensor_RpcResponse_decode_v1(&ls, &b));
  EXPECT_EQ(std::string(ls.sensor_ids[0]), S(48, 'i'));
  // The decoder lines carry their set; ListSensor's encoder line runs together.
  RpcBody empty{};
  MakePair_RpcRequest mp{};
  EXPECT_FALSE(Run([&] { return MakePair_RpcRequest_decode_v2(&mp, &empty); }));
  // An empty body misses the required sensor id, and the v2 decoder puts its own set into the
  // line.
  EXPECT_EQ(err, "Decode_v2 MakePair RpcRequest failed: missing required field\n");
  EXPECT_FALSE(Run([&] { return ListSensor_RpcRequest_encode_v1(nullptr, 1, 2, 3); }));
  // A null body is refused by the encoder with (none) as the reason, the same form the other
  // message wrappers use.
  EXPECT_EQ(err, "Encode_v1ListSensorRpcRequest failed: (none)\n");
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
