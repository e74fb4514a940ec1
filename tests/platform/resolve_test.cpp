#include "platform/resolve.h"

#include "platform/wsa.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/wait.h"

namespace {

using platform::ResolvedAddress;

std::string Text(const ResolvedAddress& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr, buf, sizeof(buf));
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr, buf, sizeof(buf));
  return buf;
}

TEST(Resolve, SystemResolverAnswersDottedAndLocalhost) {
  std::vector<ResolvedAddress> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ASSERT_EQ(platform::Resolve("127.0.0.1", nullptr, &hints, &out), 0);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(Text(out[0]), "127.0.0.1");
  ASSERT_EQ(platform::Resolve("localhost", "80", &hints, &out), 0);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&out[0].address)->sin_port), 80);
  EXPECT_NE(platform::Resolve(nullptr, nullptr, nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(platform::Resolve("127.0.0.1", nullptr, nullptr, nullptr), 0);
}

TEST(Resolve, TableResolverAnswersInOrderAndCounts) {
  auto calls = std::make_shared<int>(0);
  platform::ScopedResolver scoped(platform::TableResolver(
      {{"cam.example.test", {"::1", "10.0.0.7"}}}, calls));
  std::vector<ResolvedAddress> out;
  ASSERT_EQ(platform::Resolve("cam.example.test", "554", nullptr, &out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Text(out[0]), "::1");
  EXPECT_EQ(Text(out[1]), "10.0.0.7");
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&out[1].address)->sin_port), 554);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  ASSERT_EQ(platform::Resolve("cam.example.test", nullptr, &hints, &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(out[0]), "10.0.0.7");

  EXPECT_EQ(platform::Resolve("other.example.test", nullptr, nullptr, &out), EAI_NONAME);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(platform::Resolve("192.0.2.1", nullptr, nullptr, &out), 0);
  EXPECT_EQ(*calls, 4);
}

TEST(Resolve, FailingResolverFailsAtOnce) {
  platform::ScopedResolver scoped(platform::FailingResolver(EAI_AGAIN));
  std::vector<ResolvedAddress> out;
  EXPECT_EQ(platform::Resolve("127.0.0.1", nullptr, nullptr, &out), EAI_AGAIN);
  EXPECT_EQ(platform::WsaErrorFromGai(EAI_AGAIN), platform::WSATRY_AGAIN);
  EXPECT_EQ(platform::WsaErrorFromGai(EAI_NONAME), platform::WSAHOST_NOT_FOUND);
  EXPECT_EQ(platform::WsaErrorFromGai(0), 0);
}

TEST(Resolve, StallingResolverBlocksUntilReleased) {
  platform::StallingResolver stall(platform::TableResolver({{"nvr.example.test", {"10.1.1.1"}}}));
  platform::ScopedResolver scoped(stall.resolver());
  int rc = -1;
  std::vector<ResolvedAddress> out;
  std::thread t([&] { rc = platform::Resolve("nvr.example.test", nullptr, nullptr, &out); });
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return stall.waiting() > 0; }));
  EXPECT_EQ(rc, -1);
  stall.Release();
  t.join();
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Text(out[0]), "10.1.1.1");
  EXPECT_EQ(stall.started(), 1);
}

TEST(Resolve, StallingResolverGivesUpAtItsLimit) {
  platform::StallingResolver stall(nullptr, 20);
  platform::ScopedResolver scoped(stall.resolver());
  std::vector<ResolvedAddress> out;
  EXPECT_EQ(platform::Resolve("slow.example.test", nullptr, nullptr, &out), EAI_AGAIN);
}

}  // namespace
