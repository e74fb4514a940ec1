#pragma once
// Two network namespaces joined by a link (10.45.0.1/24 in a, 10.45.0.2/24 in
// b), each with a default route over it so that broadcast and group sends
// leave; everything stays inside the pair. The link is a veth pair, or a wire
// that delays: in each namespace a tap device of a switch program, the two
// switches joined through a filter program that holds each frame back. The
// namespaces are this process's own (see support/net_namespace.h); they and
// the programs go with the object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/net_namespace.h"
#include "support/temp_dir.h"

class NetnsPair {
 public:
  static constexpr uint32_t kAddrA = 0x0A2D0001;  // 10.45.0.1
  static constexpr uint32_t kAddrB = 0x0A2D0002;  // 10.45.0.2

  NetnsPair() = default;
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Empty when the pair is up, else what failed. Skip a test only on
  // vyrtest::NetNamespace::Unavailable(); a failure here fails it.
  std::string Create();
  // The same over the delaying wire: each frame takes delay_ms plus up to
  // jitter_ms either way, so frames sent close together also come out of
  // order.
  std::string CreateDelayed(int delay_ms, int jitter_ms);
  const std::string& dev(int i) const { return dev_[i]; }
  // Each namespace drops this share of the UDP datagrams it receives (0 to
  // 100 %), in place of the share set before; true when both took it.
  bool SetLoss(int percent);
  // Runs fn on a thread inside namespace i (0 = a, 1 = b) and waits for it:
  // sockets and threads made there stay there.
  void In(int i, const std::function<void()>& fn);

 private:
  std::string Configure();

  vyrtest::NetNamespace ns_[2];
  std::string dev_[2] = {"vm0", "vm1"};
  std::unique_ptr<vyrtest::TempDir> wire_;  // the programs' sockets and pid files
  bool lossRules_ = false;
};
