#pragma once
// Masks secrets in a text before it goes into a trace or a log line:
// - the password of a URL's user info ("rtsp://admin:***@10.0.0.2/live");
// - values of password-like keys and options (password, passwd, pwd,
//   smtppasswd ... in key=value, key: value, "key":"value", -key value and
//   <Password>value</Password> forms);
// - the value of every Authorization: and Proxy-Authorization: header line.
// Each secret becomes "***"; everything else is kept byte for byte.
#include <string>
#include <string_view>

namespace platform {

inline constexpr char kMaskedSecret[] = "***";

std::string MaskSecrets(std::string_view text);

// True for a key or option name that holds a password (case-insensitive).
bool IsSecretKey(std::string_view key);

}  // namespace platform
