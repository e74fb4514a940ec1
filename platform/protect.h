#pragma once
// Secrets at rest (stored passwords): AES-256-GCM under a per-user key.
//
// The key is 32 random bytes in $XDG_CONFIG_HOME/Ovra/protect.key (else
// ~/.config/Ovra/protect.key), made on first use with mode 0600 and never
// replaced once the file exists: a key that cannot be read makes protection
// fail rather than orphan every value written with it. Each protected value
// gets a fresh 12-byte nonce and is stored on one line as
//   "vyrp1:" + Base64(nonce || ciphertext || 16-byte tag)
// with the unbroken Base64 alphabet (no line breaks, "=" padding).
// Any thread; the key file is read at each call.
#include <string>
#include <string_view>

#include "platform/base64.h"  // Base64EncodeLine, Base64DecodeLine of the stored form

namespace platform {

inline constexpr char kProtectPrefix[] = "vyrp1:";

// Where the key lives (read from the environment at each call).
std::string ProtectKeyPath();

// True when the stored text carries the "vyrp1:" prefix.
bool IsProtectedText(std::string_view stored);

// Encrypts clear text into its stored form. False (out emptied) when the key
// cannot be read or made, or encryption fails.
bool ProtectText(std::string_view clear, std::string* out);

enum class UnprotectResult {
  kClear,      // no prefix: a clear value of an earlier version, copied as is
  kDecrypted,  // a protected value, decrypted
  kFailed,     // a protected value that does not decrypt (other key, damaged,
               // truncated) or no key: out is empty
};
UnprotectResult UnprotectText(std::string_view stored, std::string* out);

}  // namespace platform
