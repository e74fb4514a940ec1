#pragma once
// LAN search test helpers: the library's settings pointed at loopback ports,
// and request and reply frames built with the library's own codecs.
#include <cstdint>
#include <map>
#include <string>

#include "support/temp_dir.h"
#include "vumooqtvideo.h"

// A private application profile holding the given "vumooqtvideo" settings
// for the object's lifetime.
class LanProfile {
 public:
  explicit LanProfile(const std::map<std::string, std::string>& values);
  ~LanProfile();
  void Set(const std::string& key, const std::string& value);

 private:
  vyrtest::TempDir dir_{"vumo-lan"};
};

struct DeviceFacts {
  std::string sn = "SN-0001";
  std::string ip = "192.168.1.20";
  std::string netmask = "255.255.255.0";
  uint32_t p2pport = 9000;
  std::string device_id = "DEV0001";
  std::string version_api = "2.1";
  uint32_t device_type = 7;
  uint32_t value = 0;
};

// A SearchDevice (or SearchNVR) answer frame, v1 or v2.
std::string ReplyFrame(const DeviceFacts& f, bool nvr = false, bool v2 = false, uint32_t code = 0,
                       uint32_t encrypt = 1, uint32_t trans_id = 77);
// SearchDevice / SearchNVR requests (device_id null: absent; type null: absent).
std::string SearchDeviceRequest(const char* device_id, const uint32_t* type, bool v2 = false,
                                uint32_t trans_id = 5);
std::string SearchNvrRequest(const char* device_id, uint32_t trans_id = 5);
// Any v1 frame with an empty body.
std::string BareFrame(const char* method, uint32_t rpc_type, uint32_t code);

// A decoded frame: method (v2: the command's), type, id, body decode.
struct Decoded {
  bool ok = false;
  bool v2 = false;
  std::string method;
  uint32_t rpc_type = 0;
  uint32_t trans_id = 0;
  uint32_t ver = 0;
  std::string version;
  std::string body;
};
Decoded DecodeFrame(const std::string& frame);
// A SearchDevice/SearchNVR response body (v1 decoder).
bool DecodeAnswer(const std::string& body, searchdevice_info* out);
