#pragma once
// Giving one adapter a fixed IPv4 address, mask, gateway and DNS server: the
// address steps run `ip` from an argument vector (never a shell), the name
// servers go into the resolver file. Needs root or CAP_NET_ADMIN. UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netif.h"

class CIniConfig;

// Settings of the network dialog, section "Network" of the INI file.
struct NetworkSettings {
  std::string resolverFile = "/etc/resolv.conf";  // "resolverFile"
  std::string secondNameServer;                    // "secondNameServer": none by default
  std::string helperProgram;                       // "helperProgram": runs after OK only when it exists
  static NetworkSettings Read(const CIniConfig& ini);
};

// Dotted text of a host-order address.
std::string DottedText(uint32_t address);
// "%u.%u.%u.%u", blank fields 0; false for anything else (a field above 255,
// letters, more or fewer than four fields).
bool ParseDotted(const std::string& text, uint32_t* address);
// The prefix length of a contiguous mask; -1 when the mask is not contiguous.
int MaskPrefix(uint32_t mask);
// A mask an adapter's address may take: contiguous and not 0.0.0.0.
bool IsAddressMask(uint32_t mask);

// The resolver file's text with its nameserver lines replaced by the given
// servers (where the first one stood, else at the end); every other line kept.
std::string ReplaceNameServers(const std::string& text, const std::vector<std::string>& servers);

struct NetworkChange {
  uint32_t ip = 0, mask = 0, gateway = 0, dns = 0;  // host order
  // The new address stays leased, with the lifetime the adapter's first
  // address has left; else it is fixed (permanent).
  bool leased = false;
};

// One `ip` command and what it does, for the failure message.
struct NetworkStep {
  std::string what;
  std::vector<std::string> argv;
};

// The `ip` commands for the change on `adapter`: bring it up when down, every
// IPv4 address removed (last first, so secondaries never vanish with their
// primary) and the new one added ahead of the others (each kept one as the
// kind it was: a leased one with the lifetime it has left), then the default
// route when a gateway is given. The new default route keeps the metric of
// the adapter's old one in `routes` (the main table); an adapter that had
// none gets one above every other adapter's, so the PC's connection through
// another adapter stays first. Empty when the mask is no address mask.
std::vector<NetworkStep> BuildNetworkSteps(const platform::Adapter& adapter, const NetworkChange& change,
                                           const std::vector<platform::Route>& routes);

// Disables the network device `name` and enables it again (a device that
// was down comes up) when it is one of DeviceStateChanger's: an adapter the
// kernel made up is never restarted. "" when the device is up afterwards or
// was not restarted, else what failed; `restarted` says whether it was.
std::string RestartNetDevice(const std::string& name, bool* restarted = nullptr);

// Restarts the adapter, runs the steps, puts back what the restart and the
// address change took along (the adapter's routes and fixed IPv6 addresses,
// but its old default route when a new gateway is given) and rewrites the
// resolver file (a blank DNS leaves it as it is). When a step fails the
// adapter gets back the addresses and routes it had, and the resolver file
// its text. Other adapters are not touched. "" on success, else the step
// that failed.
std::string ApplyNetworkChange(const platform::Adapter& adapter, const NetworkChange& change,
                               const NetworkSettings& settings);
