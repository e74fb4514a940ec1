#pragma once
// Two network namespaces joined by a veth pair (10.45.0.1/24 in a, 10.45.0.2/24
// in b), each with a default route over the veth so that broadcast and group
// sends leave; everything stays inside the pair. The namespaces are this
// process's own (see support/net_namespace.h) and go with the object.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/net_namespace.h"

class NetnsPair {
 public:
  static constexpr uint32_t kAddrA = 0x0A2D0001;  // 10.45.0.1
  static constexpr uint32_t kAddrB = 0x0A2D0002;  // 10.45.0.2

  NetnsPair() = default;
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Empty when the pair is up, else what failed. Skip a test only on
  // vyrtest::NetNamespace::Unavailable(); a failure here fails it.
  std::string Create();
  const std::string& dev(int i) const { return dev_[i]; }
  // Replaces the root qdisc of both ends with netem and these options.
  bool Impair(const std::vector<std::string>& netem_options);
  // Runs fn on a thread inside namespace i (0 = a, 1 = b) and waits for it:
  // sockets and threads made there stay there.
  void In(int i, const std::function<void()>& fn);

 private:
  vyrtest::NetNamespace ns_[2];
  std::string dev_[2] = {"vm0", "vm1"};
};
