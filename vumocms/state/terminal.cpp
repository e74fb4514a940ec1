/*
 * Works out the terminal's id from the network adapters and its type from the settings or the
 * os-release files. Both are computed at each call and nothing is stored, so results can change
 * while the process runs. GetOsName stands apart: it maps a given WindowsVersion to a name and
 * asks the system nothing.
 */
#include "terminal.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cmssettings.h"
#include "platform/netif.h"

namespace vumocms {

std::string FormatMac(const unsigned char mac[6]) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::string GetTerminalId() {
  std::vector<platform::Adapter> adapters;
  // A failed listing gives the same empty id as a machine without a suitable adapter.
  if (platform::ListAdapters(&adapters) != 0) return "";
  for (const platform::Adapter& a : adapters) {
    if (a.type == platform::kIfTypeLoopback || a.macLength != 6) continue;
    return FormatMac(a.mac);
  }
  return "";
}

const char* GetOsName(const WindowsVersion& v) {
  constexpr const char* kUnknown = "Unknow Windows System";
  // These two tests need only the version numbers, so they answer even when haveVersionEx is
  // false; the names below depend on the extended record.
  if (v.major == 6 && v.minor == 3) return "Microsoft Windows 8.1";
  if (v.major == 10 && v.minor == 0) return "Microsoft Windows 10";
  if (!v.haveVersionEx) return kUnknown;
  if (v.major == 4 && v.minor == 0) return v.platformNt ? "Microsoft Windows NT 4.0" : "Microsoft Windows 95";
  if (v.major == 4 && v.minor == 10) return "Microsoft Windows 98";
  if (v.major == 4 && v.minor == 90) return "Microsoft Windows Me";
  if (v.major == 5 && v.minor == 0) return "Microsoft Windows 2000";
  if (v.major == 5 && v.minor == 1) return "Microsoft Windows XP";
  if (v.major == 5 && v.minor == 2) {
    if (v.workstation && v.amd64) return "Microsoft Windows XP Professional x64 Edition";
    return v.serverR2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003";
  }
  if (v.major == 6 && v.minor == 0) return v.workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
  if (v.major == 6 && v.minor == 1) return v.workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
  if (v.major == 6 && v.minor == 2) return v.workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
  return kUnknown;
}

std::string OsReleaseName(std::string_view osRelease) {
  std::string pretty;
  std::string name;
  std::istringstream in{std::string(osRelease)};
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so a value may contain more of them. Lines without one are skipped,
    // and a repeated key keeps its last value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // Quotes go only as a matching pair: "My OS" in double quotes loses both, while a lone quote
    // character stays because of the size test.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    const std::string key = line.substr(0, eq);
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
  }
  std::string result = pretty.empty() ? name : pretty;
  if (result.size() > kTerminalTypeMax) result.resize(kTerminalTypeMax);
  return result;
}

std::string TerminalType() {
  std::string type = LoadSettings().terminalType;
  // The second path is read only when the setting is empty and the first file is missing or names
  // no system.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (!type.empty()) break;
    std::ifstream file(path);
    if (!file) continue;
    std::stringstream text;
    text << file.rdbuf();
    type = OsReleaseName(text.str());
  }
  if (type.empty()) type = "Linux";
  // OsReleaseName has already cut its result, so this cut matters for the setting, which can have
  // any length. It counts bytes, not characters.
  if (type.size() > kTerminalTypeMax) type.resize(kTerminalTypeMax);
  return type;
}

}  // namespace vumocms
