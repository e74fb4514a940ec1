#pragma once
// The library's settings, read afresh from the application profile, section
// [VumoCMS], at each use. Endpoints and host names have no default: the cloud
// service behind them is the operator's choice.
#include <string>
#include <string_view>
#include <vector>

#include "cmsstate.h"

namespace vumocms {

inline constexpr char kSettingsSection[] = "VumoCMS";
inline constexpr int kDnsEndpointCount = 8;
inline constexpr char kDefaultUserApiPorts[] = "8080,80,53,110,25,8090,443";
inline constexpr char kDefaultCloudServicePorts[] = "8081,8080,80,53,110,25,8090,443";
inline constexpr int kDefaultRequestTimeoutMs = 5000;
inline constexpr int kDefaultQueryTimeoutMs = 10000;
inline constexpr int kDeviceServerAttempts = 7;
inline constexpr size_t kTerminalTypeMax = 45;

struct CmsSettings {
  std::string serviceHosts[kServiceCount];  // VideoPolicyHost ... LogHost
  std::vector<std::string> dnsEndpoints;    // the set ones of DnsQueryEndpoint1..8, in order
  std::vector<int> userApiPorts;
  std::vector<int> cloudServicePorts;
  int requestTimeoutMs = kDefaultRequestTimeoutMs;
  int queryTimeoutMs = kDefaultQueryTimeoutMs;
  std::string caFile;        // extra trust anchors for TLS; empty: the system's
  std::string terminalType;  // empty: the system's name
};

CmsSettings LoadSettings();

// Ports of a comma- or blank-separated list; entries outside 1..65535 or not
// numbers are dropped; an empty result gives the default list's ports.
std::vector<int> ParsePortList(std::string_view text, std::string_view defaults);

}  // namespace vumocms
