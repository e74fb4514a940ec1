#pragma once
// Where the cloud endpoint is: settings profile section [ZelkoraPullStream],
// keys Endpoint ("host:port", "[v6]:port") and CAFile (PEM certificates that
// sign the endpoint; empty: the system's store).
#include <string>
#include <string_view>

namespace zelk::net {

inline constexpr char kSettingsSection[] = "ZelkoraPullStream";
inline constexpr char kEndpointKey[] = "Endpoint";
inline constexpr char kCAFileKey[] = "CAFile";

struct Endpoint {
  std::string host;
  std::string port;
  std::string caFile;
};

// "host:port" or "[v6]:port", port 1-65535; false for anything else.
bool ParseEndpoint(std::string_view text, Endpoint* out);

// Reads the settings afresh. False with *why naming the setting when the
// endpoint is missing or malformed.
bool ReadEndpoint(Endpoint* out, std::string* why);

}  // namespace zelk::net
