/*
 * Builds one CmsSettings value from the application profile, turning port texts into number lists
 * along the way. LoadSettings keeps no cache, so the caller owns a snapshot that later profile
 * changes don't touch.
 */
#include "cmssettings.h"

#include <climits>
#include <cstdlib>

#include "platform/profile.h"

namespace vumocms {
namespace {

// The order must match ServiceIndex, because LoadSettings stores the value of key i in
// serviceHosts[i].
constexpr const char* kServiceHostKeys[kServiceCount] = {"VideoPolicyHost", "ConnectionPolicyHost", "VideoCmsHost",
                                                         "LogHost"};

// Keeps list order and duplicates; "8080, x,70000,443" gives 8080 and 443.
std::vector<int> ParsePorts(std::string_view text) {
  std::vector<int> ports;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ',' && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) {
      const std::string item(text.substr(i, j - i));
      char* end = nullptr;
      // A number too big for long comes back as LONG_MAX or LONG_MIN, so the range test drops it;
      // the *end test drops "80a".
      const long port = std::strtol(item.c_str(), &end, 10);
      if (end != nullptr && *end == '\0' && port >= 1 && port <= 65535) ports.push_back(static_cast<int>(port));
    }
    i = j;
  }
  return ports;
}

}  // namespace

std::vector<int> ParsePortList(std::string_view text, std::string_view defaults) {
  std::vector<int> ports = ParsePorts(text);
  return ports.empty() ? ParsePorts(defaults) : ports;
}

CmsSettings LoadSettings() {
  const platform::Profile profile = platform::AppProfile();
  CmsSettings s;
  for (int i = 0; i < kServiceCount; ++i) s.serviceHosts[i] = profile.GetString(kSettingsSection, kServiceHostKeys[i], "");
  for (int i = 1; i <= kDnsEndpointCount; ++i) {
    const std::string ep = profile.GetString(kSettingsSection, "DnsQueryEndpoint" + std::to_string(i), "");
    // Gaps close up: with only endpoints 1 and 3 set, endpoint 3 lands at index 1.
    if (!ep.empty()) s.dnsEndpoints.push_back(ep);
  }
  // The default is passed twice: GetString gets it for an absent key, ParsePortList for a text
  // without one valid port.
  s.userApiPorts = ParsePortList(profile.GetString(kSettingsSection, "UserApiPorts", kDefaultUserApiPorts),
                                 kDefaultUserApiPorts);
  s.cloudServicePorts = ParsePortList(
      profile.GetString(kSettingsSection, "CloudServicePorts", kDefaultCloudServicePorts), kDefaultCloudServicePorts);
  // The lower bound is 1 because libcurl reads a time-out of 0 as no limit.
  s.requestTimeoutMs = profile.GetInt(kSettingsSection, "RequestTimeoutMs", kDefaultRequestTimeoutMs, 1, INT_MAX);
  s.queryTimeoutMs = profile.GetInt(kSettingsSection, "QueryTimeoutMs", kDefaultQueryTimeoutMs, 1, INT_MAX);
  s.caFile = profile.GetString(kSettingsSection, "CAFile", "");
  s.terminalType = profile.GetString(kSettingsSection, "TerminalType", "");
  return s;
}

}  // namespace vumocms
