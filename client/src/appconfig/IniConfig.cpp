#include "IniConfig.h"

#include "ProtectedValue.h"
#include "debugtrace.h"
#include "platform/profile.h"

bool CIniConfig::GetBool(const std::string& section, const std::string& key, bool def) const {
  return GetInt(section, key, def ? 1 : 0) != 0;
}

int CIniConfig::GetInt(const std::string& section, const std::string& key, int def) const {
  return platform::Profile(path).GetInt(section, key, def);
}

std::string CIniConfig::GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
  std::string stored;
  if (!platform::Profile(path).GetString(section, key, &stored)) return def;
  if (stored.size() >= kTooLong) {
    CDT_TRACE(5)("GetPrivateProfileString fail,[%s] too long", key.c_str());
    return "";
  }
  return IsProtectedSetting(section, key) ? UnprotectSetting(key, stored) : stored;
}

bool CIniConfig::WriteInt(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool CIniConfig::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteInt(section, key, value ? 1 : 0);
}

bool CIniConfig::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  platform::Profile profile(path);
  if (IsProtectedSetting(section, key)) return WriteProtectedSetting(profile, section, key, value);
  if (profile.WriteString(section, key, value)) return true;
  CDT_TRACE(3)("fail to write [%s]%s to %s", section.c_str(), key.c_str(), path.c_str());
  return false;
}
