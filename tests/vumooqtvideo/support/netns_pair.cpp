#include "support/netns_pair.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "platform/spawn.h"
#include "support/proc_usage.h"
#include "support/wait.h"

std::string NetnsPair::Create() {
  for (vyrtest::NetNamespace& ns : ns_) {
    if (std::string failed = ns.Create(); !failed.empty()) return failed;
  }
  if (!ns_[0].Run(
          {"ip", "link", "add", dev_[0], "type", "veth", "peer", "name", dev_[1], "netns", ns_[1].Path()}))
    return "could not create the veth pair (ip link)";
  return Configure();
}

std::string NetnsPair::CreateDelayed(int delay_ms, int jitter_ms) {
  for (vyrtest::NetNamespace& ns : ns_) {
    if (std::string failed = ns.Create(); !failed.empty()) return failed;
  }
  wire_ = std::make_unique<vyrtest::TempDir>("vyr-wire");
  // Each switch makes its tap in the namespace it starts in; it forks into
  // the background once both are there.
  for (int i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "a" : "b";
    if (!ns_[i].Run({"vde_switch", "--sock", wire_->Path(name), "--tap", dev_[i], "--daemon", "--pidfile",
                     wire_->Path(name + ".pid")}))
      return "could not start the switch of namespace " + name + " (vde_switch)";
    bool tap = false;
    ns_[i].In([&] { tap = vyrtest::WaitUntil([&] { return if_nametoindex(dev_[i].c_str()) != 0; }); });
    if (!tap) return "the switch of namespace " + name + " made no tap device";
  }
  const std::string delay = std::to_string(delay_ms) + "+" + std::to_string(jitter_ms);
  // --nofifo: a frame held back less than the one before it overtakes it.
  if (platform::Spawn({"wirefilter", "--vde-plug", wire_->Path("a") + ":" + wire_->Path("b"), "--delay",
                       delay, "--nofifo", "--daemon", "--pidfile", wire_->Path("filter.pid")},
                      platform::SpawnOptions{true}) != 0)
    return "could not start the delaying filter (wirefilter)";
  return Configure();
}

NetnsPair::~NetnsPair() {
  if (!wire_) return;
  for (const char* name : {"filter.pid", "a.pid", "b.pid"}) {
    std::ifstream in(wire_->Path(name));
    pid_t pid = 0;
    if (in >> pid) procusage::Signal(pid, SIGTERM);
  }
}

std::string NetnsPair::Configure() {
  const char* addr[2] = {"10.45.0.1/24", "10.45.0.2/24"};
  for (int i = 0; i < 2; ++i) {
    if (!ns_[i].Run({"ip", "addr", "add", addr[i], "dev", dev_[i]}) ||
        !ns_[i].Run({"ip", "link", "set", dev_[i], "up"}) ||
        !ns_[i].Run({"ip", "route", "add", "default", "dev", dev_[i]}))
      return "could not set up the link (ip)";
  }
  // "up" only asks for the link: until the kernel has seen the carrier and
  // given the device its queue, what is sent is dropped, and under load that
  // can take a while.
  for (int i = 0; i < 2; ++i) {
    bool running = false;
    ns_[i].In([&] {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq req{};
      strncpy(req.ifr_name, dev_[i].c_str(), IFNAMSIZ - 1);
      running = fd >= 0 && vyrtest::WaitUntil([&] {
                  return ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING) != 0;
                });
      if (fd >= 0) close(fd);
    });
    if (!running) return "the link did not come up";
  }
  return {};
}

bool NetnsPair::SetLoss(int percent) {
  // Dropped on the way in: a datagram dropped on its way out would fail the
  // sender's call, which a lossy network never does.
  for (int i = 0; i < 2; ++i) {
    if (lossRules_ && !ns_[i].Run({"nft", "flush", "chain", "inet", "loss", "in"})) return false;
    if (!lossRules_ && (!ns_[i].Run({"nft", "add", "table", "inet", "loss"}) ||
                        !ns_[i].Run({"nft", "add", "chain", "inet", "loss", "in",
                                     "{ type filter hook input priority 0; }"})))
      return false;
    std::vector<std::string> rule = {"nft", "add", "rule", "inet", "loss", "in", "meta", "l4proto", "udp"};
    if (percent < 100) rule.insert(rule.end(), {"numgen", "random", "mod", "100", "<", std::to_string(percent)});
    rule.push_back("drop");
    if (percent > 0 && !ns_[i].Run(rule)) return false;
  }
  lossRules_ = true;
  return true;
}

void NetnsPair::In(int i, const std::function<void()>& fn) {
  ASSERT_TRUE(ns_[i].In(fn)) << "could not enter namespace " << i;
}
