/*
 * Runs the socket calls against real loopback sockets and judges them three ways: by return code,
 * by the bytes that arrive at the other end, and by the log text that the fixture captures.
 * Messages are built with a length word in front, sent from one end of a connected pair or UDP
 * socket, and read at the other, sometimes with plain recv to see what a call left in the stream.
 * Tests that need short waits change the shared tuning before they connect, and the fixture resets
 * it afterwards. Whoever closes or renumbers a descriptor of a pair must store the change in the
 * pair.
 */
#include "vumo_sock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/resolve.h"
#include "support/dbg_capture.h"
#include "support/thread_state.h"
#include "support/wait.h"
#include "vumo_os.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Builds a message whose first four bytes are a big-endian word: type in the top 3 bits, total
// length in the low 29, the word itself included. Framed(100, 2) starts with 0x40000064, so bytes
// 40 00 00 64. Each later byte holds its own index modulo 256, which lets a test tell from one
// byte how far a stream was read. The total must be at least 4, because the word is written
// without a check.
std::vector<uint8_t> Framed(uint32_t total, uint32_t type = 0) {
  std::vector<uint8_t> msg(total);
  uint32_t word = (type << 29) | total;
  msg[0] = word >> 24;
  msg[1] = word >> 16;
  msg[2] = word >> 8;
  msg[3] = word;
  for (uint32_t i = 4; i < total; ++i) msg[i] = static_cast<uint8_t>(i);
  return msg;
}

// Gives the port the kernel picked after a bind to port 0, in host order.
uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

uint32_t LocalIp(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohl(a.sin_addr.s_addr);
}

// Moves a descriptor to a number above 1024, where fd_set would break.
int High(int fd) {
  // Takes the lowest free number from 1500 up, which works only if the descriptor limit is above
  // that; SetUp raises it. If it fails, the old descriptor stays open and is returned. On success
  // the old number is closed, so callers must go on with the returned one.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 1500);
  if (high < 0) return fd;
  close(fd);
  return high;
}

// True also when the peer has hung up or the socket has an error, since poll counts those as
// events. A timeout gives false.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// A connected loopback pair: `client` made by vumocreatetcpsock, `server` the
// accepted end (blocking).
struct TcpPair {
  // The address has port 0, so each pair gets a free port of its own. The kernel completes the
  // handshake through the listen backlog, so the client can connect before accept4 is called and
  // one thread can do both.
  TcpPair() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 4);
    client = vumocreatetcpsock(kLoopback, LocalPort(listener), &local_ip, &local_port);
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Closes whatever numbers the fields hold at the end. A test that closes an end itself sets its
  // field to -1, or the number would be closed twice.
  ~TcpPair() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    close(listener);
  }
  int listener = -1, client = -1, server = -1;
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
};

class SockTest : public ::testing::Test {
 protected:
  // High needs descriptors from 1500 up, so the soft limit is raised to 2048 when it is lower and
  // the hard limit permits it.
  void SetUp() override {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 2048 && lim.rlim_max >= 2048) {
      lim.rlim_cur = 2048;
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  }
  // Tests write to the tuning through a pointer, so it is put back here to keep short waits from
  // reaching the next test.
  void TearDown() override { vumo_sock_tuning_reset(); }
  // Made anew with the fixture for each test, so counts start without lines from earlier tests.
  DbgCapture log_;
};

TEST_F(SockTest, ConnectReportsTheLocalEndAndFramedMessagesRoundTripAboveDescriptor1024) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0) << log_.Dump();
  EXPECT_EQ(pair.local_ip, kLoopback);
  EXPECT_EQ(pair.local_port, LocalPort(pair.client));
  EXPECT_TRUE(log_.Has("New TCP Socket"));
  // High has closed the old numbers, so the new ones go back into the pair for its destructor.
  int client = High(pair.client), server = High(pair.server);
  pair.client = client;
  pair.server = server;
  vumosetnoblocking(server, 1);
  // 4 is the smallest message, a length word with no body; 65536 needs the third byte of the word
  // as well (00 01 00 00). Sending from a second thread lets the reader drain the socket while a
  // large send waits for room.
  for (uint32_t size : {4u, 100u, 1024u, 65536u}) {
    std::vector<uint8_t> msg = Framed(size);
    std::thread sender([&] { EXPECT_EQ(vumosendtcpmsg(client, msg.data(), static_cast<int>(size)), 0); });
    std::vector<uint8_t> got(70000);
    // Set afresh each round, because vumoselect writes the time left into it.
    uint32_t wait = 2000000;
    ASSERT_EQ(vumoselect(server, &wait), 1);
    int n = vumorecvtcpmsg(server, got.data(), static_cast<int>(got.size()));
    sender.join();
    ASSERT_EQ(n, static_cast<int>(size)) << log_.Dump();
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), got.begin()));
  }
}

TEST_F(SockTest, SendChecksTheLengthInTheLow29BitsAndSendsNothingOtherwise) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  // With type 2 the whole word is 0x40000064, far more than 100. The send succeeds only if the top
  // 3 bits are left out of the comparison with the buffer length.
  std::vector<uint8_t> msg = Framed(100, 2);
  EXPECT_EQ(vumosendtcpmsg(pair.client, msg.data(), 100), 0);
  std::vector<uint8_t> got(100);
  ASSERT_EQ(recv(pair.server, got.data(), 100, MSG_WAITALL), 100);
  EXPECT_EQ(got, msg);

  // One byte short of the 100 in the word, so the call is refused before anything goes out.
  EXPECT_EQ(vumosendtcpmsg(pair.client, msg.data(), 99), -1);
  EXPECT_TRUE(log_.Has("vumosendtcpmsg fd " + std::to_string(pair.client) + " sendbuf_len msg_len invalid [99]vs[100]"));
  EXPECT_FALSE(Readable(pair.server, 50)) << "a refused message must not be sent";
}

TEST_F(SockTest, ReceiveRefusesOversizeAndUndersizeLengthWordsAfterReadingOnlyTheWord) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  // The word announces 2048 bytes for a buffer of 1024. After the refusal the next unread byte
  // should be number 4 of the message, and Framed gave it the value 4.
  std::vector<uint8_t> big = Framed(2048);
  ASSERT_EQ(send(pair.server, big.data(), big.size(), 0), 2048);
  std::vector<uint8_t> buf(1024);
  EXPECT_EQ(vumorecvtcpmsg(pair.client, buf.data(), 1024), -1);
  EXPECT_TRUE(log_.Has("msg_total 2048[1024] overflow"));
  uint8_t next[4];
  ASSERT_EQ(recv(pair.client, next, 4, MSG_WAITALL), 4);
  EXPECT_EQ(next[0], 4) << "only the length word may have been read";

  // Drains what is left, 2048 - 4 - 4 = 2040 bytes, so that the next length word stands at the
  // start of the stream.
  std::vector<uint8_t> rest(2040);
  ASSERT_EQ(recv(pair.client, rest.data(), rest.size(), MSG_WAITALL), 2040);
  // A total of 3 is less than the word itself takes. It is reported with the same overflow text as
  // a total that is too large.
  const uint8_t tiny[4] = {0, 0, 0, 3};
  ASSERT_EQ(send(pair.server, tiny, 4, 0), 4);
  EXPECT_EQ(vumorecvtcpmsg(pair.client, buf.data(), 1024), -1);
  EXPECT_TRUE(log_.Has("msg_total 3[1024] overflow"));
}

TEST_F(SockTest, PeerClosingMidMessageEndsTheReceive) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  std::vector<uint8_t> msg = Framed(100);
  // Sends the word and 10 of the 96 body bytes, so the close falls in the body phase of the
  // receive.
  ASSERT_EQ(send(pair.server, msg.data(), 14, 0), 14);
  close(pair.server);
  pair.server = -1;
  std::vector<uint8_t> buf(200);
  uint32_t wait = 1000000;
  ASSERT_EQ(vumoselect(pair.client, &wait), 1);
  EXPECT_EQ(vumorecvtcpmsg(pair.client, buf.data(), 200), -1);
  EXPECT_TRUE(log_.Has("recv(peer7)")) << log_.Dump();
}

TEST_F(SockTest, SilentPeerGetsTwelvePausesPerPhaseThenFails) {
  vumo_sock_tuning_get()->pause_us = 1000;  // the count matters here, not the length
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  std::vector<uint8_t> buf(64);
  // Nothing was sent, so the receive gives up while waiting for the length word: twelve pauses
  // logged as peer1, then one peer2 line for the failure.
  EXPECT_EQ(vumorecvtcpmsg(pair.client, buf.data(), 64), -1);
  EXPECT_EQ(log_.Count("recv(peer1)"), 12);
  EXPECT_EQ(log_.Count("recv(peer2)"), 1);

  log_.Clear();
  // A word announcing 32 bytes with no body moves the wait to the second phase, which has its own
  // count of twelve. The word must have arrived before the receive starts, or a peer1 pause could
  // be logged and the last check would fail.
  const uint8_t word[4] = {0, 0, 0, 32};
  ASSERT_EQ(send(pair.server, word, 4, 0), 4);
  EXPECT_TRUE(Readable(pair.client, 1000));
  EXPECT_EQ(vumorecvtcpmsg(pair.client, buf.data(), 64), -1);
  EXPECT_EQ(log_.Count("recv(peer5)"), 12);
  EXPECT_EQ(log_.Count("recv(peer6)"), 1);
  EXPECT_EQ(log_.Count("recv(peer1)"), 0);
}

TEST_F(SockTest, SendFailsOnTheSeventhTimeOut) {
  vumo_sock_tuning_get()->send_wait_us = 20000;
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  // Small buffers at both ends and a server that does not read make sure that the 8 MiB message
  // cannot fit. Its length of 8388608 is still well within 29 bits.
  int small = 4096;
  setsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<uint8_t> msg = Framed(8 << 20);
  EXPECT_EQ(vumosendtcpmsg(pair.client, msg.data(), static_cast<int>(msg.size())), -1);
  // Six time-outs are logged as tries; the seventh ends the send and has a text of its own.
  EXPECT_EQ(log_.Count("is not ready for send msg, try"), 6) << log_.Dump();
  EXPECT_TRUE(log_.Has("is not ready for send msg in 7 times"));
}

TEST_F(SockTest, RefusedPortMakesFourAttempts) {
  // Keeping the port bound stops another process from taking it between the attempts, while
  // connections to it are still refused.
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);  // bound, not listening
  uint16_t port = LocalPort(probe);
  uint32_t lip = 1;
  uint16_t lport = 1;
  EXPECT_EQ(vumocreatetcpsock(kLoopback, port, &lip, &lport), -1);
  std::string peer = "127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(log_.Has("vumocreatetcpsock " + peer + " connect failed try 4 times")) << log_.Dump();
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(log_.Has("connect try again [" + std::to_string(i) + "]"));
  EXPECT_FALSE(log_.Has("connect try again [4]"));

  uint32_t t = 1000000;
  EXPECT_EQ(vumocreatetcpsock_timeout(kLoopback, port, &lip, &lport, &t), -1);
  // 70000 does not fit in 16 bits. The log must show it whole, not cut down to 4464.
  EXPECT_EQ(vumocreatetcpsock(kLoopback, 70000, &lip, &lport), -1);
  EXPECT_TRUE(log_.Has("peer_port[70000] overflow"));
  close(probe);
}

TEST_F(SockTest, ConnectWithTimeOutWritesTheTimeLeftBack) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 4);
  uint32_t t = 3000000, lip = 0;
  uint16_t lport = 0;
  int fd = vumocreatetcpsock_timeout(kLoopback, LocalPort(listener), &lip, &lport, &t);
  ASSERT_GE(fd, 0) << log_.Dump();
  // A loopback connect takes very little of the 3 s, so more than 2 s must be left, and the value
  // must not have grown.
  EXPECT_LE(t, 3000000u);
  EXPECT_GT(t, 2000000u);
  EXPECT_EQ(lip, kLoopback);
  // A null time-out pointer is refused, not taken as a wait without limit.
  EXPECT_EQ(vumocreatetcpsock_timeout(kLoopback, LocalPort(listener), &lip, &lport, nullptr), -1);
  vumoclosesock(fd);
  close(listener);
}

TEST_F(SockTest, SelectWritesTheTimeLeftOnlyWhenReadable) {
  TcpPair pair;
  ASSERT_GE(pair.client, 0);
  // Nothing has been sent, so this wait runs out, and a time-out must leave the value as it was.
  uint32_t t = 50000;
  EXPECT_EQ(vumoselect(pair.client, &t), 0);
  EXPECT_EQ(t, 50000u);
  // The case itself: readiness at least 300 ms into a 3 s wait that is under
  // way. A late writer only makes the wait longer: the time left is held to
  // the time that really passed, not to a guess of it.
  const pid_t selecting = gettid();
  std::thread writer([&] {
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return vyrtest::ThreadAsleep(selecting); }));
    usleep(300000);
    send(pair.server, "x", 1, 0);
  });
  t = 3000000;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vumoselect(pair.client, &t), 1);
  const auto passedUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  writer.join();
  // With 310000 us passed, at least 2690000 must be left, less 5000 of slack. The cast keeps the
  // comparison signed.
  EXPECT_GE(static_cast<int64_t>(t) + 5000, 3000000 - passedUs);
  // The byte comes at least 300 ms into the wait, so at most 3000000 - 300000 = 2700000 can be
  // left; 5000 is slack.
  EXPECT_LT(t, 2705000u);
  t = 1000000;
  EXPECT_EQ(vumoselect(-1, &t), -1);
  // The send buffer is empty, so the socket is writable at once.
  EXPECT_EQ(vumowaitforsend(pair.client, &t), 1);
  EXPECT_LE(t, 1000000u);
}

TEST_F(SockTest, UdpKeepsOnlyFramedDatagramsLongerThanFourBytes) {
  int rx = vumocreateudpsock(kLoopback, 0);
  int tx = vumocreateudpsock_nobind();
  ASSERT_GE(rx, 0);
  ASSERT_GE(tx, 0);
  EXPECT_EQ(LocalIp(rx), 0u) << "127.0.0.1 as local address means any interface";
  uint16_t port = LocalPort(rx);
  std::vector<uint8_t> buf(256);
  uint32_t ip = 0;
  uint16_t from = 0;
  // Waits up to a second for one datagram and takes it. A refused datagram is used up too, so each
  // call below sees the one sent just before it.
  auto receive = [&] {
    uint32_t t = 1000000;
    EXPECT_EQ(vumoselect(rx, &t), 1);
    return vumorecvudpmsg(rx, buf.data(), 256, &ip, &from);
  };

  std::vector<uint8_t> three = {1, 2, 3};
  ASSERT_EQ(vumosendudpmsg(tx, three.data(), 3, kLoopback, port), 0);
  EXPECT_EQ(receive(), -1);
  EXPECT_TRUE(log_.Has("\tless than 4 Byte"));
  EXPECT_TRUE(log_.Has("\trecv_size: 3"));

  // The word now says 24 while the datagram has 20 bytes.
  std::vector<uint8_t> lying = Framed(20);
  lying[3] = 24;
  ASSERT_EQ(vumosendudpmsg(tx, lying.data(), 20, kLoopback, port), 0);
  EXPECT_EQ(receive(), -1);
  EXPECT_TRUE(log_.Has("\tshould recv: 24"));

  std::vector<uint8_t> four = Framed(4);
  ASSERT_EQ(vumosendudpmsg(tx, four.data(), 4, kLoopback, port), 0);
  EXPECT_EQ(receive(), -1) << "exactly 4 bytes is not longer than 4";

  std::vector<uint8_t> good = Framed(20);
  ASSERT_EQ(vumosendudpmsg(tx, good.data(), 20, kLoopback, port), 0);
  EXPECT_EQ(receive(), 20);
  EXPECT_EQ(ip, kLoopback);
  // The sender was never bound, so it has a port only since its first send; that is why it is read
  // this late.
  EXPECT_EQ(from, LocalPort(tx));
  EXPECT_TRUE(std::equal(good.begin(), good.end(), buf.begin()));

  EXPECT_EQ(vumosendudpmsg(tx, good.data(), 0, kLoopback, port), 0) << "nothing to send";
  vumoclosesock(rx);
  vumoclosesock(tx);
}

TEST_F(SockTest, InvalidArgumentsAreRefusedWithTheirTexts) {
  // The word matches the length 16, so in each case below only the argument under test is wrong.
  uint8_t buf[16] = {0, 0, 0, 16};
  // The calls run while the array is being filled, so all the log lines exist before the loop
  // compares them. The first text shows -1 as 4294967295 because it prints the descriptor
  // unsigned.
  struct Case {
    int rc;
    const char* text;
  } cases[] = {
      {vumosendtcpmsg(-1, buf, 16), "vumosendtcpmsg fd[4294967295] is invalid"},
      {vumosendtcpmsg(3, nullptr, 16), "vumosendtcpmsg fd 3 sendbuf is invalid"},
      {vumosendtcpmsg(3, buf, -1), "vumosendtcpmsg fd 3 sendbuf_len[-1] is invalid"},
      {vumosendtcpmsg(3, buf, 2), "vumosendtcpmsg fd 3 sendbuf_len[2] is invalid"},
      {vumorecvtcpmsg(-1, buf, 16), "vumorecvtcpmsg fd[-1] is invalid"},
      {vumorecvtcpmsg(3, buf, 0), "vumorecvtcpmsg fd 3 recvbuf_len[0] is invalid"},
      {vumorecvtcpmsg_raw(-1, buf, 16), "vumorecvtcpmsg_raw fd[-1] is invalid"},
      {vumorecvtcpmsg_raw(3, buf, -5), "vumorecvtcpmsg_raw fd 3 len[-5] is invalid"},
      {vumosendudpmsg(-1, buf, 16, kLoopback, 9), "vumosendudpmsg 127.0.0.1:9 fd[-1] is invalid"},
      {vumosendudpmsg(3, nullptr, 16, kLoopback, 9), "vumosendudpmsg 127.0.0.1:9 sendbuf is invalid"},
      {vumosendudpmsg(3, buf, -2, kLoopback, 9), "vumosendudpmsg 127.0.0.1:9 sendbuf_len[-2] is invalid"},
      {vumosendudpmsg(3, buf, 16, 0, 9), "peer_ip[0] or peer_port[9] is invalid"},
      {vumorecvudpmsg(-1, buf, 16, nullptr, nullptr), "vumorecvudpmsg fd[-1] is invalid"},
      {vumorecvudpmsg(3, buf, 0, nullptr, nullptr), "vumorecvudpmsg recvbuf_len[0] is invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, -1) << c.text;
    EXPECT_TRUE(log_.Has(c.text)) << c.text << "\n" << log_.Dump();
  }
  // Closing -1 counts as success, while a number that is already closed makes close fail and is
  // logged.
  EXPECT_TRUE(vumoclosesock(-1));
  int fd = vumocreateudpsock_nobind();
  close(fd);
  EXPECT_FALSE(vumoclosesock(fd));
  EXPECT_TRUE(log_.Has("vumoclosesock close(fd)["));
  EXPECT_EQ(vumosetnoblocking(-1, 1), -1);
  EXPECT_FALSE(vumoudpsock_join_multicast(-1, 0, 0xEA050607));
  EXPECT_TRUE(log_.Has("vumoudpsock_join_multicast fd invalid"));
}

TEST_F(SockTest, MulticastGroupRuleKeepsOnlyTheUsableRange) {
  struct Case {
    const char* group;
    const char* used;
  } cases[] = {{"239.1.1.1", "234.5.6.7"},        {"224.0.1.255", "234.5.6.7"},
               {"224.0.2.0", "224.0.2.0"},        {"238.255.255.255", "238.255.255.255"},
               {"10.0.0.1", "234.5.6.7"},         {"234.5.6.7", "234.5.6.7"}};
  for (const Case& c : cases) {
    char text[16];
    // The rule works on host order, while vumo_inet_addr gives network order, hence the swap.
    uint32_t group = vumo_ntohl(vumo_inet_addr(c.group));
    EXPECT_STREQ(vumo_inet_ntoa(vumo_multicast_group_fix(group), text, sizeof text), c.used) << c.group;
  }
  // The request socket applies it (the group only shows in its log line); it
  // sends nothing, so no packet leaves the machine.
  int fd = vumocreateudpsock_multicast_request(kLoopback, 0, vumo_ntohl(vumo_inet_addr("239.1.1.1")), 54102);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(log_.Has("default set to 234.5.6.7"));
  // Both start with values other than the expected 15 and 0, so a getsockopt that fails cannot
  // pass for a right answer. The length is set again before each call because getsockopt writes to
  // it.
  uint8_t ttl = 0, loop = 1;
  socklen_t len = 1;
  getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
  len = 1;
  getsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &len);
  EXPECT_EQ(ttl, 15);
  EXPECT_EQ(loop, 0);
  vumoclosesock(fd);
  // Otherwise the line logged for the first socket would still be found below.
  log_.Clear();
  fd = vumocreateudpsock_multicast_request_with_ttl(0, 0, vumo_ntohl(vumo_inet_addr("224.0.2.0")), 54102, 3);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(log_.Has("default set to"));
  len = 1;
  getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
  EXPECT_EQ(ttl, 3);
  vumoclosesock(fd);
}

TEST_F(SockTest, ServerSocketPortComesFromItsOwnGenerator) {
  // Notes the first number after seed 42, then seeds again. If making the socket drew from rand or
  // called srand, the later rand would no longer give that number.
  srand(42);
  int expected = rand();
  srand(42);
  int fd = -1;
  uint16_t port = 0;
  for (int i = 0; i < 5 && fd < 0; ++i) fd = vumocreatetcpsrvsock(&port);  // a taken port is possible
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rand(), expected) << "the process-wide generator must not be re-seeded";
  EXPECT_GE(port, 16384);
  EXPECT_LE(port, 32767);
  EXPECT_EQ(LocalPort(fd), port);
  uint32_t lip = 0;
  uint16_t lport = 0;
  int client = vumocreatetcpsock(kLoopback, port, &lip, &lport);
  EXPECT_GE(client, 0);
  vumoclosesock(client);
  vumoclosesock(fd);
}

TEST_F(SockTest, HostLookupTakesTheLastIpv4AddressAndChecksTheBufferFirst) {
  // Shared with the table resolver, which counts look-ups in it.
  auto calls = std::make_shared<int>(0);
  platform::ScopedResolver resolver(platform::TableResolver(
      {{"multi.example", {"10.0.0.1", "10.0.0.2"}}, {"six.example", {"::1"}}}, calls));
  char ip[16];
  // The longest dotted address has 15 characters, so with its terminator it needs 16 bytes.
  EXPECT_FALSE(vumogethostbyname("multi.example", ip, 15));
  EXPECT_EQ(*calls, 0) << "no look-up for a short buffer";
  EXPECT_TRUE(log_.Has("vumogethostbyname ip_size[15](<16) is invalid"));
  EXPECT_TRUE(vumogethostbyname("multi.example", ip, 16));
  EXPECT_STREQ(ip, "10.0.0.2");
  // A host known only by an IPv6 address fails with a different text from a host that is not
  // found.
  EXPECT_FALSE(vumogethostbyname("six.example", ip, 16));
  EXPECT_TRUE(log_.Has("At present we are only support IPV4"));
  EXPECT_FALSE(vumogethostbyname("missing.example", ip, 16));
  EXPECT_TRUE(log_.Has("vumogethostbyname for host missing.example failed"));
  EXPECT_FALSE(vumogethostbyname(nullptr, ip, 16));
  EXPECT_FALSE(vumogethostbyname("multi.example", nullptr, 16));
}

TEST_F(SockTest, LocalAddressAndAddressTexts) {
  uint32_t lip = 0;
  uint16_t lport = 0;
  // For a loopback peer the local end is loopback too, and a real local port must be reported with
  // it.
  EXPECT_TRUE(vumogetlocaladdr(&lip, &lport, kLoopback, 9));
  EXPECT_EQ(lip, kLoopback);
  EXPECT_NE(lport, 0);
  EXPECT_FALSE(vumogetlocaladdr(&lip, &lport, 0, 9));
  EXPECT_TRUE(log_.Has("vumogetlocaladdr test_ip[0] or test_port[9] is invalid"));
  struct Case {
    const char* text;
    int valid;
  } cases[] = {{"192.168.0.1", 1}, {"255.255.255.255", 1}, {"1.2.3", 0}, {"256.1.1.1", 0}, {"", 0}, {"::1", 0}};
  for (const Case& c : cases) EXPECT_EQ(string_is_a_valid_ipv4_address(c.text), c.valid) << c.text;
  EXPECT_EQ(string_is_a_valid_ipv4_address(nullptr), 0);
}

}  // namespace
