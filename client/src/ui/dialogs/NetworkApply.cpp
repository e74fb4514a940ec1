/*
 * Turns a requested address change into `ip` commands, runs them and rewrites the resolver file.
 * ApplyNetworkChange drives it all: it checks the input, saves the adapter's state, restarts the
 * device, runs the steps from BuildNetworkSteps, restores routes and only then writes the name
 * servers. The saved state must be taken before the restart, since that is what a later failure is
 * undone from. Failures travel as text: an empty string means success, anything else names the
 * step that failed. The parsing and building functions run no commands, so they can be used
 * without touching the network.
 */
#include "NetworkApply.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "DeviceStateChanger.h"
#include "IniConfig.h"
#include "debugtrace.h"
#include "platform/appdir.h"
#include "platform/ifstate.h"
#include "platform/path.h"
#include "platform/spawn.h"

// The struct's own defaults serve as fallbacks for missing keys; the helper's default depends on
// the program folder and is worked out here.
NetworkSettings NetworkSettings::Read(const CIniConfig& ini) {
  NetworkSettings s;
  s.resolverFile = ini.GetString("Network", "resolverFile", s.resolverFile);
  s.secondNameServer = ini.GetString("Network", "secondNameServer", s.secondNameServer);
  s.helperProgram = ini.GetString("Network", "helperProgram", platform::ProgramFolder() + "/netcardtool");
  return s;
}

std::string DottedText(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

// Spaces are skipped and an empty field counts as 0, so "255. .7.0" gives 0xFF000700. On failure
// *address is left as it was.
bool ParseDotted(const std::string& text, uint32_t* address) {
  if (text.find_first_not_of(' ') == std::string::npos) {
    *address = 0;  // a blank control
    return true;
  }
  uint32_t value = 0;
  int fields = 0;
  size_t pos = 0;
  while (true) {
    const size_t dot = text.find('.', pos);
    const std::string field = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    unsigned n = 0;
    for (char c : field) {
      if (c == ' ') continue;
      // Testing n before the next digit is added keeps a long run of digits from overflowing:
      // "25599" reaches 2559 and is refused at the last 9.
      if (c < '0' || c > '9' || n > 255) return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 255) return false;
    value = (value << 8) | n;
    ++fields;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // A fifth field would already have shifted the first one out of value, so the count has to be
  // checked before the result is stored.
  if (fields != 4) return false;
  *address = value;
  return true;
}

int MaskPrefix(uint32_t mask) {
  const uint32_t inverted = ~mask;
  if ((inverted & (inverted + 1)) != 0) return -1;
  int prefix = 0;
  // Counts the shifts until no bit is left: 24 for 255.255.255.0.
  for (uint32_t m = mask; m != 0; m <<= 1) ++prefix;
  return prefix;
}

bool IsAddressMask(uint32_t mask) { return MaskPrefix(mask) > 0; }

// For the lines "nameserver A", "search x", "nameserver B" and the one server C the result is
// "nameserver C", "search x". Later nameserver lines are dropped, and a last line without a
// newline gains one.
std::string ReplaceNameServers(const std::string& text, const std::vector<std::string>& servers) {
  std::string block;
  for (const std::string& s : servers) block += "nameserver " + s + "\n";
  std::istringstream in(text);
  std::string out, line;
  bool placed = false;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    // The word must end after its ten letters, so "nameservers" is kept as another line, as is one
    // commented out with "#". The index start + 10 is in range because the comparison has already
    // matched ten characters.
    if (start != std::string::npos && line.compare(start, 10, "nameserver") == 0 &&
        (line.size() == start + 10 || line[start + 10] == ' ' || line[start + 10] == '\t')) {
      if (!placed) out += block;
      placed = true;
      continue;
    }
    out += line + "\n";
  }
  if (!placed) out += block;
  return out;
}

namespace {

// The metric for a new default route through `dev`: that of its own default
// route (the lowest), else one above every other adapter's.
int DefaultRouteMetric(const std::vector<platform::Route>& routes, const std::string& dev) {
  int own = -1, others = -1;
  for (const platform::Route& r : routes) {
    if (r.destination != 0 || r.mask != 0) continue;
    if (r.ifname == dev)
      own = own < 0 ? r.metric : std::min(own, r.metric);
    else
      others = std::max(others, r.metric);
  }
  // If the other adapters' default routes have metrics 100 and 600, an adapter without one gets
  // 601; with no default route anywhere it gets 0.
  return own >= 0 ? own : others + 1;
}

// The `ip addr add` arguments that give an address the kind of `like`: a
// leased one's lifetime, nothing for a permanent one.
void AddLifetime(std::vector<std::string>* argv, const platform::Ipv4Entry& like) {
  if (!like.leased()) return;
  // `ip` refuses a preferred lifetime longer than the valid one, hence the min.
  argv->insert(argv->end(), {"valid_lft", std::to_string(like.validLifetime), "preferred_lft",
                             std::to_string(std::min(like.preferredLifetime, like.validLifetime))});
}

}  // namespace

std::vector<NetworkStep> BuildNetworkSteps(const platform::Adapter& adapter, const NetworkChange& change,
                                           const std::vector<platform::Route>& routes) {
  if (!IsAddressMask(change.mask)) return {};
  const int prefix = MaskPrefix(change.mask);
  const std::string& dev = adapter.name;
  std::vector<NetworkStep> steps;
  if (!adapter.up) steps.push_back({"enable " + dev, {"ip", "link", "set", "dev", dev, "up"}});
  // An entry whose mask cannot be read or is not contiguous is written as /32.
  auto withPrefix = [](const platform::Ipv4Entry& e) {
    uint32_t mask = 0;
    const int p = ParseDotted(e.mask, &mask) ? MaskPrefix(mask) : -1;
    return e.address + "/" + std::to_string(p < 0 ? 32 : p);
  };
  const std::string fresh = DottedText(change.ip) + "/" + std::to_string(prefix);
  // The test comes before the decrement, so the unsigned index visits 1, then 0 for two addresses
  // and nothing for none.
  for (size_t i = adapter.addresses.size(); i-- > 0;) {
    steps.push_back({"remove " + adapter.addresses[i].address, {"ip", "addr", "del", withPrefix(adapter.addresses[i]), "dev", dev}});
  }
  NetworkStep add{"add " + fresh, {"ip", "addr", "add", fresh, "dev", dev}};
  if (change.leased && !adapter.addresses.empty()) AddLifetime(&add.argv, adapter.addresses[0]);
  steps.push_back(add);
  // Starts at 1 because the new address takes the place of the first. If the new address equals
  // one of the others, that one is skipped, being added already.
  for (size_t i = 1; i < adapter.addresses.size(); ++i) {
    if (adapter.addresses[i].address == DottedText(change.ip)) continue;
    const std::string kept = withPrefix(adapter.addresses[i]);
    NetworkStep again{"add " + kept, {"ip", "addr", "add", kept, "dev", dev}};
    AddLifetime(&again.argv, adapter.addresses[i]);
    steps.push_back(again);
  }
  if (change.gateway != 0) {
    const std::string gw = DottedText(change.gateway);
    // Appended, never replacing: a replace takes the first default route of
    // that metric, whichever adapter it goes through.
    const std::string metric = std::to_string(DefaultRouteMetric(routes, dev));
    steps.push_back({"default route via " + gw,
                     {"ip", "route", "append", "default", "via", gw, "dev", dev, "metric", metric}});
  }
  return steps;
}

// A name that is not among the enumerated devices returns "" with *restarted false, which the
// caller treats as success and goes on to the address steps.
std::string RestartNetDevice(const std::string& name, bool* restarted) {
  if (restarted != nullptr) *restarted = false;
  std::vector<NetDeviceEntry> devices;
  DeviceStateChanger::EnumNetDevices(devices);
  for (NetDeviceEntry& device : devices) {
    if (device.name != name) continue;
    if (restarted != nullptr) *restarted = true;
    DeviceStateChanger::SetDeviceEnabled(device, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DeviceStateChanger::SetDeviceEnabled(device, true);
    // Down is where a failed restart would leave it: that is worth saying.
    return device.disabled ? "enable " + device.name : "";
  }
  return "";
}

namespace {

std::string RunSteps(const std::vector<NetworkStep>& steps) {
  for (const NetworkStep& step : steps) {
    platform::SpawnOptions wait;
    // Each step relies on the one before it, and the exit status is needed to stop at the first
    // failure.
    wait.wait = true;
    const int status = platform::Spawn(step.argv, wait);
    if (status != 0) {
      CDT_TRACE(3)("network step failed (%d): %s", status, step.what.c_str());
      return step.what;
    }
  }
  return "";
}

// The file can be written, or made when it is missing.
bool Writable(const std::string& path) {
  // An existing file is judged by its own permission, a missing one by its folder's; a bare file
  // name has no parent and is looked up in ".".
  if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
  const std::string dir(platform::PathParent(path));
  return access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

void TraceLost(const std::vector<std::string>& lost, const std::string& ifname) {
  for (const std::string& what : lost) CDT_TRACE(3)("%s: not put back on %s", what.c_str(), ifname.c_str());
}

// After a failed step: the adapter's addresses as they were, then every
// route it had, the old default route included.
void PutBack(const platform::InterfaceState& saved) {
  std::vector<std::string> lost;
  // Addresses come first: the kernel refuses a route via a gateway that no address on the adapter
  // reaches.
  platform::RestoreIpv4Addresses(saved, &lost);
  platform::RestoreInterfaceState(saved, true, &lost);
  TraceLost(lost, saved.ifname);
}

bool WriteWhole(const std::string& path, const std::string& text) {
  // Written in place, so a resolver file that is a link stays one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing brings out a write error, such as a full disk, before the stream's state is returned.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string ApplyNetworkChange(const platform::Adapter& adapter, const NetworkChange& change,
                               const NetworkSettings& settings) {
  if (!IsAddressMask(change.mask)) return "mask " + DottedText(change.mask);
  // A resolver file that cannot be written fails the change before the
  // network is touched.
  if (change.dns != 0 && !Writable(settings.resolverFile)) return "write " + settings.resolverFile;
  // Read before the restart, which can take the adapter's own default route away; its metric would
  // then be lost to DefaultRouteMetric.
  const std::vector<platform::Route> routes = platform::ReadRouteTable();
  // A link going down, and an adapter losing its last IPv4 address, take
  // every route through it along; they go back on at the end.
  platform::InterfaceState saved;
  if (int rc = platform::SaveInterfaceState(adapter.name, &saved); rc != 0)
    CDT_TRACE(3)("routes of %s not read (%d): not put back", adapter.name.c_str(), rc);
  bool restarted = false;
  std::string failed = RestartNetDevice(adapter.name, &restarted);
  if (!failed.empty()) {
    CDT_TRACE(3)("network device restart failed: %s", failed.c_str());
  } else {
    platform::Adapter now = adapter;
    // The caller's adapter still says whether the link was up before the restart; without this, a
    // link that was down would get a needless "up" step.
    if (restarted) now.up = true;
    failed = RunSteps(BuildNetworkSteps(now, change, routes));
  }
  if (!failed.empty()) {
    PutBack(saved);
    return failed;
  }
  std::vector<std::string> lost;
  // The old default route returns only when no gateway was given; otherwise the steps have already
  // added its successor.
  platform::RestoreInterfaceState(saved, change.gateway == 0, &lost);
  TraceLost(lost, adapter.name);
  if (change.dns != 0) {
    std::string text;
    bool read = false;
    {
      std::ifstream in(settings.resolverFile, std::ios::binary);
      if (in) text.assign(std::istreambuf_iterator<char>(in), {});
      // Stays false when the file could not be opened, so that a failed write below does not put
      // back an empty text as if it were the original.
      read = static_cast<bool>(in) || in.eof();
    }
    std::vector<std::string> servers{DottedText(change.dns)};
    if (!settings.secondNameServer.empty()) servers.push_back(settings.secondNameServer);
    if (!WriteWhole(settings.resolverFile, ReplaceNameServers(text, servers))) {
      if (read) WriteWhole(settings.resolverFile, text);
      // The address steps have succeeded by now, but a failed resolver write undoes them too, so
      // the change does not stay half applied.
      PutBack(saved);
      return "write " + settings.resolverFile;
    }
  }
  std::ifstream helper(settings.helperProgram);
  // Opening the file only tests that it is there; a missing helper or its exit status does not
  // change the result.
  if (helper.good()) {
    platform::Spawn({settings.helperProgram});
  } else {
    CDT_TRACE(5)("helper %s not found: not run", settings.helperProgram.c_str());
  }
  return "";
}
