#pragma once
// A network namespace made by this process with unshare(2) and held by a
// descriptor. It has no name under /run/netns: `ip netns add` shares and
// bind-mounts that folder, which fails now and then when several tests make
// namespaces at once. Nothing in it can collide with another test's, and it
// goes when the object does.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyrtest {

class NetNamespace {
 public:
  NetNamespace() = default;
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  // Why this machine cannot make network namespaces (not root, no `ip`, the
  // kernel refuses), or "" when it can. The one reason for a test to skip:
  // once this is "", a failing set-up is a failing test.
  static std::string Unavailable();

  // Makes the namespace with its loopback up; "" or what failed.
  std::string Create();
  // Runs fn on a thread inside the namespace and waits for it: sockets made
  // there stay there, programs started there run there. False (fn not run)
  // when the thread could not enter it.
  bool In(const std::function<void()>& fn) const;
  // Runs a program inside the namespace (an argument vector, no shell);
  // true when it exits 0.
  bool Run(const std::vector<std::string>& argv) const;
  // Names the namespace where `ip` takes one: `ip link set DEV netns PATH`.
  std::string Path() const;

 private:
  int fd_ = -1;
};

// Moves the calling thread into a fresh network namespace with its loopback
// up: call it on the main thread before any other starts (threads made later
// follow). "" or what failed; on a machine that cannot
// (NetNamespace::Unavailable()), that reason.
std::string EnterPrivateNetwork();
// A port for code that binds it itself, inside the private network of
// EnterPrivateNetwork, where nobody else binds: each call a new one.
uint16_t PrivatePort();

}  // namespace vyrtest
