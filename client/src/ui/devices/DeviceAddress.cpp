/*
 * Checks typed device addresses and ports without touching the network. IsDeviceAddress tries a
 * literal IP first and then a host name, or only the cloud id form when p2p is set; ParsePort
 * turns text into a number, with 0 meaning refused.
 */
#include "DeviceAddress.h"

#include <arpa/inet.h>

#include <cctype>

namespace devdlg {
namespace {
bool IsIp(const std::string& s) {
  // Sixteen bytes hold an IPv6 result, so the same buffer serves the 4-byte IPv4 one.
  unsigned char buf[16];
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) return true;
  return inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

bool IsHostName(std::string s) {
  // One trailing dot, the root of a full name, is allowed: "cam.lan." passes as "cam.lan", while
  // "cam..lan" fails on its empty label.
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s.size() > 253) return false;
  bool allNumeric = true;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string::npos) end = s.size();
    const std::string label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!std::isalnum(c) && c != '-') return false;
      if (!std::isdigit(c)) allNumeric = false;
    }
    start = end + 1;
  }
  // All-numeric labels are a mistyped IPv4 address (999.1.1.1), not a name.
  return !allNumeric;
}

bool IsCloudId(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}
}  // namespace

bool IsDeviceAddress(const std::string& address, bool p2p) {
  if (p2p) return IsCloudId(address);
  return IsIp(address) || IsHostName(address);
}

int ParsePort(const std::string& text) {
  // Five digits at most keep the sum at 99999 or below, so it can't overflow before the range
  // check; "00080" gives 80.
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return 0;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}
}  // namespace devdlg
