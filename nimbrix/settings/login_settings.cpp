/*
 * Collects the login settings from the application's profile into one plain struct. Nothing is
 * cached or checked here: a missing key becomes an empty string, and the code that uses a value
 * decides what empty means.
 */
#include "login_settings.h"

#include "platform/profile.h"

namespace Nimbrix {

LoginSettings ReadLoginSettings() {
  platform::Profile p = platform::AppProfile();
  LoginSettings s;
  s.clientCredential = p.GetString(kSettingsSection, "ClientCredential", "");
  s.appIdentity = p.GetString(kSettingsSection, "AppIdentity", "");
  s.tenantId = p.GetString(kSettingsSection, "TenantId", "");
  s.appKey = p.GetString(kSettingsSection, "AppKey", "");
  s.appSecret = p.GetString(kSettingsSection, "AppSecret", "");
  s.loginHost = p.GetString(kSettingsSection, "LoginHost", "");
  s.platformApiUrl = p.GetString(kSettingsSection, "PlatformApiUrl", "");
  s.caFile = p.GetString(kSettingsSection, "CAFile", "");
  return s;
}

}  // namespace Nimbrix
