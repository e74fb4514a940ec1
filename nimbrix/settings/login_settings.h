#pragma once
// The deployment settings of the cloud login, read from the settings profile,
// section [Nimbrix]. None has a built-in value; none is ever traced.
#include <string>

namespace Nimbrix {

inline constexpr char kSettingsSection[] = "Nimbrix";

struct LoginSettings {
  std::string clientCredential;
  std::string appIdentity;
  std::string tenantId;
  std::string appKey;
  std::string appSecret;
  std::string loginHost;
  std::string platformApiUrl;
  std::string caFile;
};

// Reads them afresh; missing keys are empty.
LoginSettings ReadLoginSettings();

}  // namespace Nimbrix
