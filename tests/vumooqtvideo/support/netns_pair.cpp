#include "support/netns_pair.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/wait.h"

std::string NetnsPair::Create() {
  for (vyrtest::NetNamespace& ns : ns_) {
    if (std::string failed = ns.Create(); !failed.empty()) return failed;
  }
  if (!ns_[0].Run(
          {"ip", "link", "add", dev_[0], "type", "veth", "peer", "name", dev_[1], "netns", ns_[1].Path()}))
    return "could not create the veth pair (ip link)";
  const char* addr[2] = {"10.45.0.1/24", "10.45.0.2/24"};
  for (int i = 0; i < 2; ++i) {
    if (!ns_[i].Run({"ip", "addr", "add", addr[i], "dev", dev_[i]}) ||
        !ns_[i].Run({"ip", "link", "set", dev_[i], "up"}) ||
        !ns_[i].Run({"ip", "route", "add", "default", "dev", dev_[i]}))
      return "could not set up the veth pair (ip)";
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
    if (!running) return "the veth pair did not come up";
  }
  return {};
}

bool NetnsPair::Impair(const std::vector<std::string>& netem_options) {
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> args = {"tc", "qdisc", "replace", "dev", dev_[i], "root", "netem"};
    args.insert(args.end(), netem_options.begin(), netem_options.end());
    if (!ns_[i].Run(args)) return false;
  }
  return true;
}

void NetnsPair::In(int i, const std::function<void()>& fn) {
  ASSERT_TRUE(ns_[i].In(fn)) << "could not enter namespace " << i;
}
