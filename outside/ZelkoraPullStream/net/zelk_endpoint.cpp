/*
 * Turns the endpoint setting into host and port strings that Connect can resolve, and adds the CA
 * file path. ReadEndpoint fetches the text and passes it to ParseEndpoint, which writes its result
 * after all checks have passed.
 */
#include "zelk_endpoint.h"

#include <cstdlib>

#include "platform/profile.h"

namespace zelk::net {

bool ParseEndpoint(std::string_view text, Endpoint* out) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:443" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6.
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return false;  // bare IPv6 needs brackets
  }
  // Five digits at most keep the value at 99999 or less, well inside what atoi can return.
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  int n = atoi(std::string(port).c_str());
  if (n < 1 || n > 65535) return false;
  out->host.assign(host);
  out->port.assign(port);
  return true;
}

bool ReadEndpoint(Endpoint* out, std::string* why) {
  platform::Profile profile = platform::AppProfile();
  std::string text = profile.GetString(kSettingsSection, kEndpointKey, "");
  if (text.empty()) {
    *why = "cloud endpoint not set: [ZelkoraPullStream] Endpoint";
    return false;
  }
  if (!ParseEndpoint(text, out)) {
    *why = "cloud endpoint malformed: [ZelkoraPullStream] Endpoint";
    return false;
  }
  out->caFile = profile.GetString(kSettingsSection, kCAFileKey, "");
  return true;
}

}  // namespace zelk::net
