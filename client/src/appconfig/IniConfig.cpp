/*
 * Reads and writes typed settings in an INI file, opening a profile on path for each call and
 * keeping no values itself. The bool calls go through the int calls, which hold numbers to the
 * range table in both directions. Text passes through the protection helpers when its key is a
 * password setting. WriteInt ends in WriteString, so failed writes are traced in one place.
 */
#include "IniConfig.h"

#include "ProtectedValue.h"
#include "SettingRanges.h"
#include "debugtrace.h"
#include "platform/profile.h"

bool CIniConfig::GetBool(const std::string& section, const std::string& key, bool def) const {
  return GetInt(section, key, def ? 1 : 0) != 0;
}

int CIniConfig::GetInt(const std::string& section, const std::string& key, int def) const {
  std::string stored;
  if (!platform::Profile(path).GetString(section, key, &stored)) return def;
  int value = 0;
  if (!platform::ParseWholeNumber(stored, &value)) {
    CDT_TRACE(3)("[%s]%s=%s is not a whole number, %d used", section.c_str(), key.c_str(), stored.c_str(),
                 def);
    return def;
  }
  // With RecordSwitchMinute stored as 2000 and a range of 1..1440, the caller's default is
  // returned; the file keeps 2000.
  if (IsSettingInRange(section, key, value)) return value;
  // Cannot be null here: a key without a range counts as in range and has already returned.
  const SettingRange* range = FindSettingRange(section, key);
  CDT_TRACE(3)("[%s]%s=%d is out of range %d..%d, %d used", section.c_str(), key.c_str(), value, range->min,
               range->max, def);
  return def;
}

std::string CIniConfig::GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
  std::string stored;
  if (!platform::Profile(path).GetString(section, key, &stored)) return def;
  // Measures the text as stored, before unprotecting, so for a password the protected form is what
  // counts.
  if (stored.size() >= kTooLong) {
    CDT_TRACE(5)("GetPrivateProfileString fail,[%s] too long", key.c_str());
    return "";
  }
  return IsProtectedSetting(section, key) ? UnprotectSetting(key, stored) : stored;
}

bool CIniConfig::HasKey(const std::string& section, const std::string& key) const {
  std::string stored;
  return platform::Profile(path).GetString(section, key, &stored);
}

// Applies the same range test as GetInt, so a number that GetInt would turn down is not stored.
bool CIniConfig::WriteInt(const std::string& section, const std::string& key, int value) {
  if (!IsSettingInRange(section, key, value)) {
    CDT_TRACE(3)("[%s]%s=%d is out of range, not written", section.c_str(), key.c_str(), value);
    return false;
  }
  return WriteString(section, key, std::to_string(value));
}

bool CIniConfig::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteInt(section, key, value ? 1 : 0);
}

bool CIniConfig::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  platform::Profile profile(path);
  // The protected path does its own tracing, naming the key but not the value.
  if (IsProtectedSetting(section, key)) return WriteProtectedSetting(profile, section, key, value);
  if (profile.WriteString(section, key, value)) return true;
  CDT_TRACE(3)("fail to write [%s]%s to %s", section.c_str(), key.c_str(), path.c_str());
  return false;
}
