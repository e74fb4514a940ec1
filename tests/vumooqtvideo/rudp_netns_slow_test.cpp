// Both reliable-UDP protocols across a link between two network namespaces
// that the test creates, with loss (a packet filter), delay and reordering
// (a wire program that holds frames back). Needs root and namespaces;
// otherwise skipped with the reason.
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rudp_session.h"
#include "support/netns_pair.h"
#include "support/rudp_messages.h"
#include "support/wait.h"
#include "vumorudp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kAddrA = NetnsPair::kAddrA;  // 10.45.0.1
constexpr uint32_t kAddrB = NetnsPair::kAddrB;  // 10.45.0.2

class NetnsRudp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = vyrtest::NetNamespace::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(pair_.CreateDelayed(5, 2), "");
    ASSERT_TRUE(pair_.SetLoss(5));
    ASSERT_EQ(vumorudp_init(0), 0);
    inited_ = true;
  }
  void TearDown() override {
    if (inited_) vumorudp_deinit(0);
  }

  void InNamespace(int i, const std::function<void()>& fn) { pair_.In(i, fn); }

  NetnsPair pair_;
  const int ns_a_ = 0, ns_b_ = 1;
  bool inited_ = false;
};

TEST_F(NetnsRudp, BothProtocolsCarryALossySoak) {
  for (int protocol : {0, 1}) {
    SCOPED_TRACE(protocol);
    vumorudp_handle* client = vumorudp_create(protocol);
    vumorudp_handle* server = vumorudp_create(protocol);
    std::atomic<int> accept_rc{-9};
    std::thread acceptor([&] {
      InNamespace(ns_b_, [&] { accept_rc = vumorudp_server_create_and_accept(server, kAddrB, 40450, kAddrA, 40451, 8000); });
    });
    int connect_rc = -9;
    InNamespace(ns_a_, [&] { connect_rc = vumorudp_client_create_and_connect(client, kAddrA, 40451, kAddrB, 40450, 6000); });
    char scratch[64];
    while (connect_rc == 0 && accept_rc.load() == -9) vumorudp_recv(client, scratch, sizeof scratch);
    acceptor.join();
    ASSERT_EQ(connect_rc, 0);
    ASSERT_EQ(accept_rc.load(), 0);

    constexpr int kMessages = 300;
    std::atomic<bool> failed{false};
    std::atomic<int> readers_done{0};
    auto writer = [&](vumorudp_handle* h, uint32_t seed) {
      std::mt19937 rng(seed);
      std::array<uint32_t, 4> seq{};
      for (int i = 0; i < kMessages && !failed.load(); ++i) {
        int type = 1 + static_cast<int>(rng() % 3);
        std::string msg = MakeMessage(type, seq[type]++, 5 + rng() % 8000);
        int rc;
        // A full buffer is retried after a pause, as the pool's writer does.
        while ((rc = vumorudp_send(h, msg.data(), static_cast<int>(msg.size()), type)) == -2)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (rc != 0) failed.store(true);
      }
    };
    auto reader = [&](vumorudp_handle* h, int* count) {
      std::array<uint32_t, 4> want{};
      std::vector<char> buf(100000);
      bool counted = false;
      auto end = Clock::now() + std::chrono::seconds(120);
      while (readers_done.load() < 2 && !failed.load() && Clock::now() < end) {
        if (*count == kMessages && !counted) {
          counted = true;
          ++readers_done;
        }
        int rc = vumorudp_recv(h, buf.data(), static_cast<int>(buf.size()));
        if (rc == -3 || rc == -4) {
          // A rest between empty reads, as the pool's reader takes: protocol 0
          // holds the handle's lock through its 5 ms wait.
          std::this_thread::sleep_for(std::chrono::microseconds(protocol == 0 ? 1000 : 500));
          continue;
        }
        std::string got(buf.data(), rc > 0 ? static_cast<size_t>(rc) : 0);
        int type = rc > 0 ? got[0] : 0;
        if (rc <= 0 || type < 1 || type > 3 || got != MakeMessage(type, want[type], got.size())) {
          failed.store(true);
          return;
        }
        ++want[type];
        ++*count;
      }
    };
    int got_server = 0, got_client = 0;
    std::thread w1(writer, client, 1), w2(writer, server, 2);
    std::thread r1(reader, server, &got_server), r2(reader, client, &got_client);
    w1.join();
    w2.join();
    r1.join();
    r2.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(got_server, kMessages);
    EXPECT_EQ(got_client, kMessages);
    std::thread closer([&] { vumorudp_disconnect(server); });
    vumorudp_disconnect(client);
    closer.join();
  }
}

// With every datagram lost, a segment unacknowledged for 6000 ms closes the
// channel: receive then answers -1.
TEST_F(NetnsRudp, FullLossBringsTheDeadLinkAfter6000ms) {
  vumorudp_handle* a = vumorudp_create(1);
  vumorudp_handle* b = vumorudp_create(1);
  int rc_a = -9, rc_b = -9;
  InNamespace(ns_a_, [&] { rc_a = vumorudp_client_create_and_connect(a, kAddrA, 40461, kAddrB, 40460, 3000); });
  InNamespace(ns_b_, [&] { rc_b = vumorudp_server_create_and_accept(b, kAddrB, 40460, kAddrA, 40461, 3000); });
  ASSERT_EQ(rc_a, 0);
  ASSERT_EQ(rc_b, 0);
  ASSERT_TRUE(pair_.SetLoss(100));
  auto start = Clock::now();
  ASSERT_EQ(vumorudp_send(a, "ping", 4, 1), 0);
  char buf[64];
  int rc = -3;
  vyrtest::WaitUntil(
      [&] {
        rc = vumorudp_recv(a, buf, sizeof buf);
        return rc != -3;
      },
      15000);
  auto took = Clock::now() - start;
  EXPECT_EQ(rc, -1);
  // The library counts whole milliseconds of its own clock: up to one less
  // on this one.
  EXPECT_GE(took, std::chrono::milliseconds(5999));
  EXPECT_LT(took, std::chrono::milliseconds(8000));
  vumorudp_disconnect(a);
  vumorudp_disconnect(b);
}

}  // namespace
