#pragma once
// Two network namespaces joined by a veth pair (10.45.0.1/24 in a, 10.45.0.2/24
// in b), each with a default route over the veth so that broadcast and group
// sends leave; everything stays inside the pair. Needs root; the namespaces
// are removed with the object.
#include <functional>
#include <string>
#include <vector>

class NetnsPair {
 public:
  static constexpr uint32_t kAddrA = 0x0A2D0001;  // 10.45.0.1
  static constexpr uint32_t kAddrB = 0x0A2D0002;  // 10.45.0.2

  NetnsPair() = default;
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Empty when the pair is up, else why it is not (for GTEST_SKIP).
  std::string Create();
  const std::string& ns(int i) const { return ns_[i]; }
  const std::string& dev(int i) const { return dev_[i]; }
  // Replaces the root qdisc of both ends with netem and these options.
  bool Impair(const std::vector<std::string>& netem_options);
  // Runs fn on a thread inside namespace i (0 = a, 1 = b) and waits for it:
  // sockets and threads made there stay there.
  void In(int i, const std::function<void()>& fn);
  // Runs a program without a shell; true when it exits 0.
  static bool RunTool(std::vector<std::string> args);

 private:
  std::string ns_[2];
  std::string dev_[2];
};
