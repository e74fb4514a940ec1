/*
 * Checks the thin layer over the operating system together with the sequence source, the debug
 * log, the descriptor set and the socket object. Most tests take an object from its create call,
 * use it, and give it back through the matching release call. The socket tests stay on loopback
 * and let the system choose the ports, which they read back with getsockname. The debug switch and
 * the stored log sink are shared by the whole process, so the test that changes them puts them
 * back. Host lookups go through a fixed table installed for the duration of one test.
 */
#include "vumo_os.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/resolve.h"
#include "support/dbg_capture.h"
#include "vumo_dbg.h"
#include "vumo_seq.h"
#include "vumo_sockobj.h"

namespace {

TEST(SeqCreater, EachValueIsTheSumOfTheTwoBefore) {
  // The source behaves as if the two values before the first were both the start value: 5 gives
  // 5+5=10, 5+10=15, 10+15=25. A sum of 0 is replaced by 1, so start 0 gives 1, 1, 2. With 2^63
  // the first sum wraps to 0 in 64 bits and becomes 1, and the next is 2^63+1.
  struct Case {
    uint64_t start;
    std::vector<uint64_t> values;
  } cases[] = {
      {0, {1, 1, 2, 3, 5}},
      {5, {10, 15, 25, 40}},
      {uint64_t{1} << 63, {1, (uint64_t{1} << 63) + 1}},
  };
  for (const Case& c : cases) {
    seq_creater* seq = vumo_seq_creater_create(c.start);
    ASSERT_NE(seq, nullptr);
    for (uint64_t want : c.values) {
      uint64_t got = 0;
      ASSERT_TRUE(vumo_seq_creater_getseq(seq, &got));
      EXPECT_EQ(got, want) << "start " << c.start;
    }
    vumo_seq_creater_destory(seq);
  }
}

TEST(SeqCreater, RefusalsLeaveTheSourceAndLogTheirTexts) {
  DbgCapture log;
  seq_creater* seq = vumo_seq_creater_create(5);
  ASSERT_NE(seq, nullptr);
  EXPECT_FALSE(vumo_seq_creater_getseq(seq, nullptr));
  EXPECT_TRUE(log.Has("vumo_seq_creater_getseq seq is invalid"));
  uint64_t v = 0;
  EXPECT_FALSE(vumo_seq_creater_getseq(nullptr, &v));
  EXPECT_TRUE(log.Has("vumo_seq_creater_getseq seq_creater is invalid"));
  ASSERT_TRUE(vumo_seq_creater_getseq(seq, &v));
  EXPECT_EQ(v, 10u) << "the refused call must not have advanced it";

  // The first field is a type tag. This one does not match what a real source carries, so both
  // calls refuse the object and leave it untouched.
  seq_creater foreign{20150821, 1, 1};
  EXPECT_FALSE(vumo_seq_creater_getseq(&foreign, &v));
  EXPECT_TRUE(log.Has("vumo_seq_creater_getseq seems you are not a seq_creater"));
  vumo_seq_creater_destory(&foreign);  // logged, not freed (it is on the stack)
  EXPECT_TRUE(log.Has("vumo_seq_creater_destory seems you are not a seq_creater"));
  EXPECT_EQ(foreign.type, 20150821u);
  vumo_seq_creater_destory(nullptr);
  EXPECT_TRUE(log.Has("vumo_seq_creater_destory seq_creater is invalid"));
  vumo_seq_creater_destory(seq);
}

TEST(OsLayer, SleepMillisecondsRoundDownButAtLeastOne) {
  struct Case {
    // Microseconds are divided by 1000 and truncated, so 2500 gives 2. Anything below 1000 becomes
    // 1, so even a sleep of 0 lasts a millisecond.
    uint32_t us, ms;
  } cases[] = {{0, 1}, {10, 1}, {999, 1}, {1000, 1}, {2500, 2}, {100000, 100}};
  for (const Case& c : cases) EXPECT_EQ(vumo_sleep_ms_for(c.us), c.ms) << c.us;
  EXPECT_EQ(vumousleep(10), 0);
}

TEST(OsLayer, InetTextIsCutAndAlwaysTerminated) {
  const uint32_t ip = 0xC0A80001;  // 192.168.0.1, host order
  char buf[16];
  // Filled with a visible character so that the check of the last byte proves the whole buffer was
  // cleared and not just terminated after the text.
  memset(buf, 'x', sizeof buf);
  EXPECT_STREQ(vumo_inet_ntoa(ip, buf, 16), "192.168.0.1");
  EXPECT_EQ(buf[15], '\0') << "zeroed first";
  char small[8];
  EXPECT_STREQ(vumo_inet_ntoa(ip, small, 8), "192.168");
  EXPECT_EQ(vumo_inet_ntoa(ip, nullptr, 8), nullptr);
  // vumo_inet_addr answers in network order, so the value is converted before it is compared with
  // the host-order constant.
  EXPECT_EQ(vumo_ntohl(vumo_inet_addr("192.168.0.1")), ip);
  EXPECT_EQ(vumo_inet_addr("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(vumo_inet_addr(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(vumo_htons(0x1234), htons(0x1234));
}

TEST(OsLayer, HostLookupTakesTheFirstAddressAndOnlyIpv4) {
  platform::ScopedResolver resolver(platform::TableResolver({
      {"two.example", {"10.0.0.1", "10.0.0.2"}},
      {"six.example", {"::1", "10.0.0.3"}},
  }));
  char buf[16];
  EXPECT_STREQ(vumo_gethostbyname_first("two.example", buf, sizeof buf), "10.0.0.1");
  // The first address is IPv6. The lookup fails instead of moving on to the IPv4 address behind
  // it.
  EXPECT_EQ(vumo_gethostbyname_first("six.example", buf, sizeof buf), nullptr);
  EXPECT_EQ(vumo_gethostbyname_first("none.example", buf, sizeof buf), nullptr);
  EXPECT_EQ(vumo_gethostbyname_first(nullptr, buf, sizeof buf), nullptr);
}

TEST(OsLayer, AtomicAddAnswersThePreviousValueUnderContention) {
  volatile int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) vumo_atomic_add(&counter, 1);
    });
  for (auto& t : threads) t.join();
  // The result is the value before the addition: 4 threads times 10000 gives 40000, and the
  // counter then stands at 40005.
  EXPECT_EQ(vumo_atomic_add(&counter, 5), 40000);
  EXPECT_EQ(counter, 40005);
}

TEST(OsLayer, ThreadsAndMutexes) {
  vumo_mutex_t* mutex = vumo_mutex_create();
  ASSERT_NE(mutex, nullptr);
  // Static so that the thread body can use it without a capture. A lambda with captures would not
  // convert to the plain function pointer that a thread start takes.
  static int shared = 0;
  struct Arg {
    vumo_mutex_t* mutex;
  } arg{mutex};
  auto body = [](void* p) -> void* {
    auto* a = static_cast<Arg*>(p);
    for (int i = 0; i < 1000; ++i) {
      vumo_mutex_lock(a->mutex);
      // A plain int with the mutex as its sole protection. Without working locks, increments could
      // be lost and the total would miss 2000.
      ++shared;
      vumo_mutex_unlock(a->mutex);
    }
    return nullptr;
  };
  vumo_thread_t* t1 = vumo_thread_create(nullptr, nullptr, body, &arg);
  vumo_thread_t* t2 = vumo_thread_create(nullptr, nullptr, body, &arg);
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  // The joins must come before the end of the test, because both threads read arg from its stack.
  EXPECT_EQ(vumo_thread_join(t1), 0);
  EXPECT_EQ(vumo_thread_join(t2), 0);
  EXPECT_EQ(shared, 2000);
  EXPECT_EQ(vumo_thread_create(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(vumo_thread_join(nullptr), -1);
  EXPECT_EQ(vumo_mutex_lock(nullptr), -1);
  EXPECT_EQ(vumo_mutex_unlock(nullptr), -1);
  EXPECT_EQ(vumo_mutex_destroy(mutex), 0);
  EXPECT_EQ(vumo_mutex_destroy(nullptr), -1);
}

TEST(Dbg, BuiltOffByDefaultAndTheStoredSinkIsNeverCalled) {
  // Static for the same reason as the counter above: the sink must convert to a plain callback.
  static std::atomic<int> sink_calls{0};
  auto sink = [](int, const char*, const char*) -> int {
    ++sink_calls;
    return 0;
  };
  EXPECT_EQ(dbg_set_android_log_write_callback(sink), 0);
  EXPECT_EQ(vumo_dbg_stored_sink(), static_cast<vumo_log_write_callback>(sink));
  dbg_on();
  testing::internal::CaptureStdout();
  dbg("dbg_test line %d\n", 1);
  std::string out = testing::internal::GetCapturedStdout();
  dbg_off();
  // Both build settings are covered. With the log built in, the text goes to stdout; otherwise
  // nothing is printed even after dbg_on.
  if (vumo_dbg_builtin()) {
    EXPECT_NE(out.find("dbg_test line 1"), std::string::npos);
  } else {
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(sink_calls.load(), 0);
  // Clears the process-wide sink so that no later test finds it set.
  dbg_set_android_log_write_callback(nullptr);
}

TEST(Dbg, CaptureSeesTheFormattedTextWithSecretsMasked) {
  DbgCapture log;
  dbg("vumo_test user=%s password=%s\n", "admin", "canary-Secret-42");
  ASSERT_EQ(log.Lines().size(), 1u);
  // The value after "password=" must not reach the capture, while the user name stays readable.
  EXPECT_EQ(log.Count("canary-Secret-42"), 0);
  EXPECT_TRUE(log.Has("vumo_test user=admin"));
}

TEST(FdSet, SixtyFourEntriesNoDuplicatesRemovalShifts) {
  vumo_fdset* set = vumo_fdset_create();
  ASSERT_NE(set, nullptr);
  std::vector<vumo_sock> socks(70);
  // The numbers 100 to 169 are never opened. The set just stores descriptor numbers, so no real
  // sockets are needed.
  for (int i = 0; i < 70; ++i) socks[i].fd = 100 + i;
  vumo_fdset_set(&socks[0], set);
  vumo_fdset_set(&socks[0], set);
  EXPECT_EQ(set->count, 1u);
  for (int i = 1; i < 70; ++i) vumo_fdset_set(&socks[i], set);
  EXPECT_EQ(set->count, 64u);
  // The set is full at 64 entries, and the 65th socket is dropped without an error. A caller
  // learns of it through isset or the count.
  EXPECT_FALSE(vumo_fdset_isset(&socks[64], set));
  vumo_fdset_clr(&socks[10], set);
  EXPECT_EQ(set->count, 63u);
  // Removing the entry at index 10 (descriptor 110) moves the later ones down by one. 111 is now
  // at index 10, and the last entry, 163, has moved from 63 to 62.
  EXPECT_EQ(set->fds[10], 111);
  EXPECT_EQ(set->fds[62], 163);
  EXPECT_FALSE(vumo_fdset_isset(&socks[10], set));
  vumo_fdset_zero(set);
  EXPECT_EQ(set->count, 0u);
  vumo_fdset_free(set);
}

TEST(SockObject, LoopbackConnectSendReceiveAndSelectAboveDescriptor1024) {
  vumo_sock* server = vumo_sock_tcp_create();
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(vumo_sock_bind(server, 0), 0);
  ASSERT_EQ(vumo_sock_listen(server, 4), 0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(server->fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  uint16_t port = ntohs(addr.sin_port);

  vumo_sock* client = vumo_sock_tcp_create();
  ASSERT_NE(client, nullptr);
  // Move the client above the fd_set limit: waits must still work.
  int high = fcntl(client->fd, F_DUPFD_CLOEXEC, 1500);
  // The duplicate gets the lowest free number from 1500 up. If the limit on open files is lower,
  // fcntl fails and the test goes on with the original descriptor. Otherwise the original is
  // closed, so the record owns exactly one.
  if (high >= 0) {
    close(client->fd);
    client->fd = high;
  }
  // The connection completes before accept is called, because the listening socket queues it.
  ASSERT_EQ(vumo_sock_connect(client, "127.0.0.1", port, 2000000), 0);

  vumo_fdset* rd = vumo_fdset_create();
  vumo_fdset_set(server, rd);
  uint32_t timeout = 2000000;
  ASSERT_EQ(vumo_sock_select(&server, 1, rd, nullptr, nullptr, &timeout), 1);
  vumo_sock* accepted = vumo_sock_accept(server);
  ASSERT_NE(accepted, nullptr);
  char ip[16];
  uint16_t peer_port = 0;
  EXPECT_EQ(vumo_sock_peer(accepted, ip, sizeof ip, &peer_port), 0);
  EXPECT_STREQ(ip, "127.0.0.1");
  EXPECT_NE(peer_port, 0);

  const char msg[] = "hello over loopback";
  // Send answers the number of bytes, while recv answers 0 once the requested length has arrived.
  // The size includes the terminator, so got can be compared as text.
  EXPECT_EQ(vumo_sock_send(client, msg, sizeof msg, 2000000), static_cast<int>(sizeof msg));
  char got[sizeof msg] = {0};
  EXPECT_EQ(vumo_sock_recv(accepted, got, sizeof got, 2000000), 0);
  EXPECT_STREQ(got, msg);

  // Nothing more to read: the wait times out and leaves the set empty.
  vumo_fdset_zero(rd);
  vumo_fdset_set(accepted, rd);
  timeout = 20000;
  EXPECT_EQ(vumo_sock_select(&accepted, 1, rd, nullptr, nullptr, &timeout), 0);
  EXPECT_EQ(rd->count, 0u);
  // With no data within the timeout, recv answers -1.
  EXPECT_EQ(vumo_sock_recv(accepted, got, 4, 20000), -1);

  vumo_fdset_free(rd);
  EXPECT_EQ(vumo_sock_close(accepted), 0);
  EXPECT_EQ(vumo_sock_close(client), 0);
  EXPECT_EQ(vumo_sock_close(server), 0);
}

TEST(SockObject, ConnectToAClosedPortFailsAndUdpCarriesADatagram) {
  vumo_sock* probe = vumo_sock_tcp_create();
  ASSERT_EQ(vumo_sock_bind(probe, 0), 0);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(probe->fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Keeping the probe bound reserves the port, so no other program can start listening on it
  // before the connect below is refused.
  uint16_t closed_port = ntohs(addr.sin_port);  // bound, never listening
  vumo_sock* client = vumo_sock_tcp_create();
  EXPECT_EQ(vumo_sock_connect(client, "127.0.0.1", closed_port, 500000), -1);
  EXPECT_EQ(vumo_sock_connect(client, "no.such.text", closed_port, 500000), -1);
  vumo_sock_close(client);
  vumo_sock_close(probe);

  vumo_sock* rx = vumo_sock_udp_create();
  vumo_sock* tx = vumo_sock_udp_create();
  ASSERT_EQ(vumo_sock_bind(rx, 0), 0);
  // getsockname both reads and writes the length, so it is set again before the second use.
  len = sizeof addr;
  getsockname(rx->fd, reinterpret_cast<sockaddr*>(&addr), &len);
  EXPECT_EQ(vumo_sock_sendto(tx, "127.0.0.1", ntohs(addr.sin_port), "ping", 4, 1000000), 4);
  char buf[16], ip[16];
  uint16_t from = 0;
  // Unlike vumo_sock_recv, this answers the number of bytes in the datagram.
  EXPECT_EQ(vumo_sock_recvfrom(rx, ip, sizeof ip, &from, buf, sizeof buf, 1000000), 4);
  EXPECT_STREQ(ip, "127.0.0.1");
  // The sender was never bound, so the system gave it a port when it sent.
  EXPECT_NE(from, 0);
  EXPECT_EQ(vumo_sock_recvfrom(rx, ip, sizeof ip, &from, buf, sizeof buf, 20000), -1);
  // 2 is not accepted as a mode, and the call refuses it even on a valid descriptor.
  EXPECT_EQ(vumo_setnonblock(rx->fd, 2), -1);
  vumo_sock_close(rx);
  vumo_sock_close(tx);
}

}  // namespace
