// The cloud storage connection against a real TLS peer with a throw-away CA
// (tests/peers/https_json_server.py, raw listener): header and body, the
// certificate and host-name checks, peer close, the 360 s resolution cache on
// an injected clock, and a server that stalls in the handshake.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>

#include "platform/resolve.h"
#include "support/dbg_capture.h"
#include "support/lan_frames.h"
#include "support/tls_peer.h"
#include "vumo_cloudconn.h"
#include "vumo_srvip.h"
#include "vumooqtvideo.h"

namespace {

// Sent inside an Authorization header by one test. TearDown then looks for it in every captured
// log line, so a log statement that prints header bytes fails the test.
constexpr char kCanary[] = "Canary-Pa55-71";

// Seconds, as the library's clock sees them while a test runs. SetUp does not reset the value;
// tests only add to it, so time never runs backwards between tests in one process.
std::atomic<int64_t> g_now{1700000000};
int64_t FakeNow() { return g_now.load(); }

// Reads until recv returns 0 or less. A close by the peer and an error end the loop alike, so
// callers compare the returned bytes or the log to tell them apart.
std::string ReadAll(vumo_cloud_conn* c) {
  std::string out;
  char buf[16384];
  for (;;) {
    int n = vumo_cloud_conn_recv(c, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Gives each test a raw TLS listener, a profile pointing the library at it, and one created but
// unconnected handle. A test may take the library down and up again, but must leave it initialised
// and conn_ alive, because TearDown expects destroy to return 0 and deinit to return 1.
class CloudConn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    port_ = peer_.ListenRaw();
    ASSERT_GT(port_, 0);
    // The profile has to be filled before init, since the CA file is picked up there; the
    // certificate test re-initialises for the same reason.
    profile_.Set("CAFile", peer_.CaFile());
    profile_.Set("CloudConnPort", std::to_string(port_));
    vumosrvip_reset();
    vumo_cloudconn_tuning_get()->connect_wait_us = 500000;
    vumo_cloudconn_set_clock(&FakeNow);
    ASSERT_EQ(vumo_cloud_conn_init(), 0) << log_.Dump();
    conn_ = vumo_cloud_conn_create();
    ASSERT_NE(conn_, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(vumo_cloud_conn_destory(conn_), 0);
    EXPECT_EQ(vumo_cloud_conn_deinit(), 1);
    // The clock, the tuning and the server address are process-wide, so they are put back for the
    // next test.
    vumo_cloudconn_set_clock(nullptr);
    vumo_cloudconn_tuning_reset();
    vumosrvip_reset();
    for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  std::string File(size_t size) {
    std::string data(size, '\0');
    // The fixed seed makes the body the same on every run for a given size.
    std::mt19937 gen(71);
    for (char& c : data) c = static_cast<char>(gen());
    std::string path = peer_.Dir() + "/body.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // peer is told about it.
    std::ofstream(path, std::ios::binary) << data;
    EXPECT_TRUE(peer_.SetFile(port_, path));
    return data;
  }

  // Only these names resolve; nothing reaches the system's resolver.
  platform::ScopedResolver resolver_{
      platform::TableResolver({{"localhost", {"127.0.0.1"}}, {"wrong.test", {"127.0.0.1"}}})};
  // Members are destroyed in reverse order after TearDown, so the resolver and this log capture
  // outlive the peer and the profile.
  DbgCapture log_;
  TlsPeer peer_;
  LanProfile profile_{{}};
  int port_ = 0;
  vumo_cloud_conn* conn_ = nullptr;
};

TEST_F(CloudConn, RefusalsAndUnknownHandles) {
  EXPECT_EQ(vumo_cloud_conn_destory(nullptr), 0);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_destory vumocloudconn is invalid"));
  EXPECT_EQ(vumo_cloud_conn_connect(nullptr, "localhost", "h"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect vumocloudconn is invalid"));
  EXPECT_EQ(vumo_cloud_conn_connect(conn_, nullptr, "h"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect url is invalid"));
  EXPECT_EQ(vumo_cloud_conn_connect(conn_, "localhost", nullptr), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect header is invalid"));
  EXPECT_EQ(vumo_cloud_conn_connect_with_port_timeout(conn_, nullptr, nullptr, 1, nullptr), -1);
  char buf[8];
  // conn_ is a known handle without a connection, which logs "is not available"; a null or
  // destroyed handle logs "is invalid" instead.
  EXPECT_EQ(vumo_cloud_conn_send(conn_, "x", 1), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_send vumocloudconn is not available"));
  EXPECT_EQ(vumo_cloud_conn_recv(conn_, buf, sizeof buf), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_recv vumocloudconn is not available"));
  uint32_t t = 1000;
  EXPECT_EQ(vumo_cloud_conn_select(conn_, &t), -1);
  EXPECT_EQ(vumo_cloud_conn_select(nullptr, &t), -1);
  // A repeated init succeeds without needing a deinit of its own: TearDown still calls deinit just
  // once.
  EXPECT_EQ(vumo_cloud_conn_init(), 0);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_init already inited"));
  // A destroyed handle is unknown from then on.
  vumo_cloud_conn* gone = vumo_cloud_conn_create();
  ASSERT_NE(gone, nullptr);
  EXPECT_NE(gone, conn_);
  EXPECT_EQ(vumo_cloud_conn_destory(gone), 0);
  // The null handle above already logged the same "is invalid" text for connect, so the log is
  // emptied to make the next check count.
  log_.Clear();
  EXPECT_EQ(vumo_cloud_conn_connect(gone, "localhost", "h"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect vumocloudconn is invalid"));
  EXPECT_EQ(vumo_cloud_conn_send(gone, "x", 1), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_send vumocloudconn is invalid"));
}

TEST_F(CloudConn, HeaderGoesOutWithoutTerminatorAndTheBodyComesBack) {
  // Larger than one read: with the 16384-byte buffer of ReadAll, 300000 bytes take at least 19
  // recv calls.
  const std::string body = File(300000);
  const std::string header =
      std::string("GET /bucket/obj HTTP/1.1\r\nHost: localhost\r\nAuthorization: Basic ") + kCanary + "\r\n\r\n";
  testing::internal::CaptureStderr();
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", header.c_str()), 0) << log_.Dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(kCanary), std::string::npos);
  EXPECT_EQ(vumo_cloud_conn_send(conn_, nullptr, 3), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_send sendbuf is invalid"));
  EXPECT_EQ(vumo_cloud_conn_recv(conn_, nullptr, 3), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_recv recvbuf is invalid"));
  uint32_t t = 3000000;
  EXPECT_GT(vumo_cloud_conn_select(conn_, &t), 0);
  std::string got = ReadAll(conn_);
  EXPECT_EQ(got.size(), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary body.
  EXPECT_TRUE(got == body);
  auto raw = peer_.Raw();
  ASSERT_EQ(raw.size(), 1u);
  // Equality covers the length too, so a NUL sent after the header would fail here.
  EXPECT_EQ(raw[0].second, header);
  // The peer closed: every later call fails at once until the next connect.
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_recv CyaSSL_recv indicate the conn is closed")) << log_.Dump();
  log_.Clear();
  EXPECT_EQ(vumo_cloud_conn_send(conn_, "more", 4), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_send vumocloudconn is not available"));
  char buf[8];
  EXPECT_EQ(vumo_cloud_conn_recv(conn_, buf, sizeof buf), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_recv vumocloudconn is not available"));
  // A new connect brings it back.
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "again\r\n\r\n"), 0);
  EXPECT_EQ(ReadAll(conn_).size(), body.size());
}

TEST_F(CloudConn, NullHeaderWithPortAndTimeOutSendsNothing) {
  uint32_t t = 2000000;
  ASSERT_EQ(vumo_cloud_conn_connect_with_port_timeout(conn_, "localhost", nullptr, static_cast<uint16_t>(port_), &t), 0)
      << log_.Dump();
  // The timeout is read and written by the call; what comes back may not exceed the budget passed
  // in.
  EXPECT_LE(t, 2000000u);
  // Success is 0, not the number of bytes sent.
  EXPECT_EQ(vumo_cloud_conn_send(conn_, "late\r\n\r\n", 8), 0);
  // Reading to the end waits for the peer to answer and close, so its record of the request is
  // complete before it is inspected.
  ReadAll(conn_);
  auto raw = peer_.Raw();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].second, "late\r\n\r\n");
}

TEST_F(CloudConn, CertificatesOfAnotherCaAndOtherNamesAreRefused) {
  // The certificate does not name wrong.test.
  EXPECT_EQ(vumo_cloud_conn_connect(conn_, "wrong.test", "h\r\n\r\n"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect CyaSSL_connect failed")) << log_.Dump();
  // The system's roots do not trust the test CA.
  EXPECT_EQ(vumo_cloud_conn_deinit(), 1);
  profile_.Set("CAFile", "");
  // conn_ was created before the deinit and is used again after this init: the handle survives the
  // cycle, and the connect below fails in the handshake, not as an unknown handle.
  ASSERT_EQ(vumo_cloud_conn_init(), 0);
  // The wrong.test attempt logged the same failure text.
  log_.Clear();
  EXPECT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "h\r\n\r\n"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect CyaSSL_connect failed"));
  // Nothing was sent in either case.
  for (const auto& r : peer_.Raw()) EXPECT_TRUE(r.second.empty());
  EXPECT_EQ(vumo_cloud_conn_deinit(), 1);
  // Restores the CA file and the initialised state that TearDown relies on.
  profile_.Set("CAFile", peer_.CaFile());
  ASSERT_EQ(vumo_cloud_conn_init(), 0);
}

TEST_F(CloudConn, ResolutionIsReusedFor360Seconds) {
  File(10);
  // The line is logged once per successful resolution, so its count shows whether a connect used
  // the cache.
  auto resolutions = [&] { return log_.Count("vumo_cloud_conn_util_dr localhost ip: 127.0.0.1"); };
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "a\r\n\r\n"), 0) << log_.Dump();
  g_now += 359;
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "b\r\n\r\n"), 0);
  EXPECT_EQ(resolutions(), 1);
  // Now exactly 360 s after the first resolution: 359 still reuses the address, 360 does not.
  g_now += 1;
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "c\r\n\r\n"), 0);
  EXPECT_EQ(resolutions(), 2);
  // A failed resolution after 360 s keeps the old address.
  g_now += 400;
  {
    // An empty table makes every name fail until the end of this block, when the fixture's
    // resolver takes over again.
    platform::ScopedResolver none{platform::TableResolver({})};
    ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "d\r\n\r\n"), 0);
  }
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect waring dr not succeeded, using old value"));
  EXPECT_EQ(resolutions(), 2);
  // The failed one left the cache stale: the next connect resolves.
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "d2\r\n\r\n"), 0);
  EXPECT_EQ(resolutions(), 3);
  // A TCP failure forces a new resolution, even within 360 s.
  int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose a free port. The socket is bound but never listens, so the port
  // stays taken while connections to it are refused.
  bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len);
  profile_.Set("CloudConnPort", std::to_string(ntohs(a.sin_port)));
  EXPECT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "e\r\n\r\n"), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_util_createtcpsock connect failed try 4 times"));
  // The failing connect itself still used the cached address; only the one after it resolves
  // again, with the clock unmoved.
  EXPECT_EQ(resolutions(), 3);
  close(closed);
  profile_.Set("CloudConnPort", std::to_string(port_));
  ASSERT_EQ(vumo_cloud_conn_connect(conn_, "localhost", "f\r\n\r\n"), 0);
  EXPECT_EQ(resolutions(), 4);
}

TEST_F(CloudConn, AServerThatStallsInTheHandshakeIsGivenUp) {
  // Shortens the wait for the silent server; TearDown resets the tuning.
  vumo_cloudconn_tuning_get()->io_wait_us = 300000;
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes TCP connections from the backlog without an accept, so the connect
  // succeeds and the TLS handshake then gets no answer.
  ASSERT_EQ(listen(lfd, 1), 0);
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  uint32_t t = 2000000;
  EXPECT_EQ(vumo_cloud_conn_connect_with_port_timeout(conn_, "localhost", "h", ntohs(a.sin_port), &t), -1);
  EXPECT_TRUE(log_.Has("vumo_cloud_conn_connect_with_port_timeout in 6000ms, the vumocloudconn is not ready for recv msg"))
      << log_.Dump();
  close(lfd);
  char buf[4];
  // After the abandoned handshake the handle counts as unconnected, so recv fails.
  EXPECT_EQ(vumo_cloud_conn_recv(conn_, buf, sizeof buf), -1);
}

}  // namespace
