/*
 * Gives tests a network of their own, with only a loopback interface to bring up. NetNamespace
 * keeps a namespace by its descriptor and sends short-lived threads into it, so the caller's own
 * network stays as it was; EnterPrivateNetwork moves the calling thread instead. Create must have
 * made the descriptor before In or Run can succeed.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/spawn.h"

namespace vyrtest {
namespace {

// A fresh namespace entered by a short-lived thread, kept by its descriptor;
// -1 with errno set when the kernel refuses.
int MakeNamespace() {
  int fd = -1;
  int error = 0;
  std::thread([&] {
    // The open descriptor keeps the namespace alive once this thread ends. errno belongs to each
    // thread, so its value is carried out in error.
    if (unshare(CLONE_NEWNET) != 0 || (fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) < 0)
      error = errno;
  }).join();
  errno = error;
  return fd;
}

}  // namespace

NetNamespace::~NetNamespace() {
  if (fd_ >= 0) close(fd_);
}

std::string NetNamespace::Unavailable() {
  // Worked out on the first call and kept for the rest of the process.
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("needs root for network namespaces");
    if (!platform::FindProgram("ip")) return std::string("no ip program");
    const int fd = MakeNamespace();
    if (fd < 0) return std::string("the kernel makes no network namespace here: ") + std::strerror(errno);
    close(fd);
    return std::string();
  }();
  return why;
}

std::string NetNamespace::Create() {
  if (fd_ >= 0) return "already made";
  fd_ = MakeNamespace();
  if (fd_ < 0) return std::string("could not make a network namespace: ") + std::strerror(errno);
  if (!Run({"ip", "link", "set", "lo", "up"})) return "could not bring its loopback up";
  return "";
}

// fn runs on another thread and has finished when In returns. False means it was not run.
bool NetNamespace::In(const std::function<void()>& fn) const {
  bool entered = false;
  std::thread([&] {
    entered = fd_ >= 0 && setns(fd_, CLONE_NEWNET) == 0;
    if (entered) fn();
  }).join();
  return entered;
}

bool NetNamespace::Run(const std::vector<std::string>& argv) const {
  int status = -1;
  platform::SpawnOptions wait;
  wait.wait = true;
  // The child starts from this thread, so in this thread's namespace.
  if (!In([&] { status = platform::Spawn(argv, wait); })) return false;
  return status == 0;
}

std::string EnterPrivateNetwork() {
  if (std::string why = NetNamespace::Unavailable(); !why.empty()) return why;
  // Moves only the calling thread and threads it starts later; those already running stay behind.
  if (unshare(CLONE_NEWNET) != 0) return std::string("could not make a network namespace: ") + std::strerror(errno);
  if (platform::Spawn({"ip", "link", "set", "lo", "up"}, {.wait = true}) != 0) return "could not bring its loopback up";
  return "";
}

uint16_t PrivatePort() {
  // Successive calls give 20000, 20001 and so on, also across threads. Nothing checks that the
  // port is free.
  static std::atomic<uint16_t> next{20000};
  return next++;
}

// Valid only while this process lives and the object holds its descriptor.
std::string NetNamespace::Path() const {
  return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

}  // namespace vyrtest
