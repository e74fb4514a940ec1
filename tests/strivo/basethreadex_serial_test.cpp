// Occupies the loopback ports of the socket pair, in a network namespace of
// its own so that no other test's sockets are in the way and none is kept
// from its ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basethreadex.h"
#include "support/net_namespace.h"
#include "support/private_network.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

TEST(CBaseThreadSerial, NoSocketPairNoThread) {
  std::vector<int> held;
  for (int port = 20000; port < 20100; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // ports in TIME_WAIT from earlier pairs must be taken too
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(fd, 1) == 0) {
      held.push_back(fd);
    } else {
      close(fd);
    }
  }
  if (held.size() != 100u) {
    for (int fd : held) close(fd);
    FAIL() << "a port of 20000..20099 is taken in a network of this test alone";
  }
  CBaseThread worker;
  EXPECT_EQ(worker.StartThread(), -1);
  EXPECT_EQ(worker.IsRunning(), 0);
  EXPECT_EQ(worker.StopThread(), 0);  // returns at once: no loop was queued
  for (int fd : held) close(fd);

  EXPECT_EQ(worker.StartThread(), 0);  // ports free again
  EXPECT_EQ(worker.StopThread(), 0);
}

}  // namespace
