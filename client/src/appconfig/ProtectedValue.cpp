/*
 * Decides which settings are passwords and converts them between clear and stored form. CIniConfig
 * asks IsProtectedSetting on each text read or write and hands matching keys to the other two
 * functions.
 */
#include "ProtectedValue.h"

#include <strings.h>

#include <cstring>

#include "debugtrace.h"
#include "platform/protect.h"

bool IsProtectedSetting(std::string_view section, std::string_view key) {
  // Comparing lengths first keeps a mere prefix from matching and bounds strncasecmp, as a
  // string_view need not end in a null.
  auto is = [](std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
  };
  return (is(section, "LoginDlg") && is(key, "password")) || (is(section, "Setting") && is(key, "mMailPassword"));
}

std::string UnprotectSetting(std::string_view key, const std::string& stored) {
  std::string clear;
  if (platform::UnprotectText(stored, &clear) == platform::UnprotectResult::kFailed) {
    std::string name(key);
    CDT_TRACE(3)("fail to unprotect the value of [%s]", name.c_str());
    return "";
  }
  return clear;
}

bool WriteProtectedSetting(platform::Profile& profile, std::string_view section, std::string_view key,
                           std::string_view value) {
  // A terminated copy of the key, which the %s in the traces needs.
  std::string name(key);
  std::string stored;
  // An empty value stays empty: nothing to protect, and a reader sees at a
  // glance that no password is kept.
  if (!value.empty() && !platform::ProtectText(value, &stored)) {
    CDT_TRACE(3)("fail to protect the value of [%s]", name.c_str());
    return false;
  }
  // Reached only once protection has succeeded, so a failure there leaves the old stored value in
  // place.
  if (!profile.WriteString(section, key, stored)) {
    CDT_TRACE(3)("fail to write [%s] to %s", name.c_str(), profile.Path().c_str());
    return false;
  }
  return true;
}
