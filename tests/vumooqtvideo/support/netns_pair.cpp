#include "support/netns_pair.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "support/wait.h"

extern char** environ;

bool NetnsPair::RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string NetnsPair::Create() {
  if (getuid() != 0) return "needs root to create network namespaces";
  static int serial = 0;
  std::string id = std::to_string(getpid() % 100000) + "x" + std::to_string(serial++);
  std::string ns[2] = {"vumo" + id + "a", "vumo" + id + "b"};
  std::string dev[2] = {"vm" + id + "a", "vm" + id + "b"};
  const char* addr[2] = {"10.45.0.1/24", "10.45.0.2/24"};
  if (!RunTool({"ip", "netns", "add", ns[0]})) return "could not create a network namespace (ip netns)";
  ns_[0] = ns[0];
  if (!RunTool({"ip", "netns", "add", ns[1]})) return "could not create a network namespace (ip netns)";
  ns_[1] = ns[1];
  if (!RunTool({"ip", "link", "add", dev[0], "type", "veth", "peer", "name", dev[1]}))
    return "could not create the veth pair (ip link)";
  for (int i = 0; i < 2; ++i) {
    if (!RunTool({"ip", "link", "set", dev[i], "netns", ns[i]}) ||
        !RunTool({"ip", "-n", ns[i], "addr", "add", addr[i], "dev", dev[i]}) ||
        !RunTool({"ip", "-n", ns[i], "link", "set", dev[i], "up"}) ||
        !RunTool({"ip", "-n", ns[i], "link", "set", "lo", "up"}) ||
        !RunTool({"ip", "-n", ns[i], "route", "add", "default", "dev", dev[i]}))
      return "could not set up the veth pair (ip)";
    dev_[i] = dev[i];
  }
  // "up" only asks for the link: until the kernel has seen the carrier and
  // given the device its queue, what is sent is dropped, and under load that
  // can take a while.
  for (int i = 0; i < 2; ++i) {
    bool running = false;
    In(i, [&] {
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq req{};
      strncpy(req.ifr_name, dev[i].c_str(), IFNAMSIZ - 1);
      running = fd >= 0 && vyrtest::WaitUntil([&] {
        return ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_RUNNING) != 0;
      });
      if (fd >= 0) close(fd);
    });
    if (!running) return "the veth pair did not come up";
  }
  return {};
}

NetnsPair::~NetnsPair() {
  for (const std::string& ns : ns_)
    if (!ns.empty()) RunTool({"ip", "netns", "del", ns});
}

bool NetnsPair::Impair(const std::vector<std::string>& netem_options) {
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> args = {"tc", "-n", ns_[i], "qdisc", "replace", "dev", dev_[i], "root", "netem"};
    args.insert(args.end(), netem_options.begin(), netem_options.end());
    if (!RunTool(args)) return false;
  }
  return true;
}

void NetnsPair::In(int i, const std::function<void()>& fn) {
  std::thread t([&] {
    int fd = open(("/var/run/netns/" + ns_[i]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
    close(fd);
    fn();
  });
  t.join();
}
