// The connection transport handle: argument and kind refusals, whole framed
// messages on TCP, the reliable-UDP kind's "try again", and the order of
// destroy (transport first, then the owner).
#include "vumo_oqtconn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lossy_relay.h"
#include "support/net_namespace.h"
#include "support/private_network.h"
#include "vumo_sock.h"

namespace {

// Every test here runs in a network of its own: the ports it hands the
// library are nobody else's.
[[maybe_unused]] ::testing::Environment* const kPrivateNetwork =
    ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment);

constexpr uint32_t kLoopback = 0x7F000001;

// Allocated with calloc because lib_vumooqtconn_destroy takes over the record. The socket is set
// to -1 since a zeroed field would name descriptor 0, which is a valid one.
vumo_oqtconn_adv_t* NewRecord(int kind) {
  auto* conn = static_cast<vumo_oqtconn_adv_t*>(calloc(1, sizeof(vumo_oqtconn_adv_t)));
  conn->kind = kind;
  conn->socket = -1;
  return conn;
}

// A connected loopback TCP pair: the record's socket and the far end.
struct TcpPair {
  // There is no destructor. The near end is handed to a record and closed by its destroy, and the
  // far end is closed by the test.
  int near_fd = -1, far_fd = -1;
  TcpPair() {
    int srv = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(srv, 1);
    // The bind asked for port 0, so the port the system chose has to be read back before
    // connecting.
    socklen_t len = sizeof a;
    getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
    near_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting before accept works on one thread because the listen backlog completes the
    // handshake.
    connect(near_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    far_fd = accept(srv, nullptr, nullptr);
    close(srv);
  }
};

// Puts the total length, including the four length bytes, in front as a big-endian word. For 64
// that is 00 00 00 40 followed by 60 filler bytes. The total must be at least 4.
std::string Framed(uint32_t total) {
  std::string msg(total, 'f');
  msg[0] = static_cast<char>(total >> 24);
  msg[1] = static_cast<char>(total >> 16);
  msg[2] = static_cast<char>(total >> 8);
  msg[3] = static_cast<char>(total);
  return msg;
}

TEST(OqtConn, RefusalsLeaveEverythingAlone) {
  char buf[8];
  uint32_t wait = 1000;
  // Kinds 1 and 2 are the real transports, yet these records have none attached. Bad arguments
  // therefore have to be refused before the transport is used. For a refusal, recv answers -2 and
  // send answers -1.
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    vumo_oqtconn_adv_t* conn = NewRecord(kind);
    EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, 0), -2);
    EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, -1), -2);
    EXPECT_EQ(lib_vumooqtconn_recv(conn, nullptr, 8), -2);
    EXPECT_EQ(lib_vumooqtconn_send(conn, buf, 0, 1), -1);
    EXPECT_EQ(lib_vumooqtconn_send(conn, nullptr, 8, 1), -1);
    // For an unknown kind even good arguments are refused.
    if (kind != 1 && kind != 2) {
      EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, 8), -2);
      EXPECT_EQ(lib_vumooqtconn_send(conn, buf, 8, 1), -1);
      EXPECT_EQ(lib_vumooqtconn_select(conn, &wait), -1);
    }
    free(conn);
  }
  EXPECT_EQ(lib_vumooqtconn_recv(nullptr, buf, 8), -2);
  EXPECT_EQ(lib_vumooqtconn_send(nullptr, buf, 8, 1), -1);
  lib_vumooqtconn_destroy(nullptr);
}

TEST(OqtConn, TcpKindSendsOnlyWholeFramedMessages) {
  TcpPair tcp;
  vumo_oqtconn_adv_t* conn = NewRecord(VUMO_OQTCONN_KIND_TCP);
  conn->socket = tcp.near_fd;
  std::string good = Framed(64);
  std::string bad = Framed(64);
  bad[3] = 63;  // the length word disagrees with the length
  EXPECT_EQ(lib_vumooqtconn_send(conn, bad.data(), 64, 3), -1);
  EXPECT_EQ(lib_vumooqtconn_send(conn, good.data(), 64, 3), 0);
  std::string got(64, '\0');
  // MSG_WAITALL blocks until the 64 bytes are complete, since TCP may deliver them in pieces.
  ASSERT_EQ(recv(tcp.far_fd, &got[0], 64, MSG_WAITALL), 64);
  EXPECT_EQ(got, good);  // nothing of the refused message came first
  ASSERT_EQ(send(tcp.far_fd, "reply", 5, 0), 5);
  uint32_t wait = 2'000'000;
  EXPECT_EQ(lib_vumooqtconn_select(conn, &wait), 1);
  EXPECT_LE(wait, 2'000'000u);  // the reply may already be there: no time spent
  char buf[16];
  // Receiving is not bound to framing: the five bytes are returned as they are, without waiting
  // for the buffer to fill.
  EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, sizeof buf), 5);
  wait = 1000;
  EXPECT_EQ(lib_vumooqtconn_select(conn, &wait), 0);
  close(tcp.far_fd);
  // Once the far end has closed, recv reports -1, which differs from the -2 for refused arguments.
  EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, sizeof buf), -1);
  lib_vumooqtconn_destroy(conn);
}

int g_owner_calls = 0;
int g_owner_data = 0;
bool g_socket_closed_first = false;
int g_watched_fd = -1;

// F_GETFD fails on a closed descriptor, which shows whether the socket was already released when
// the owner is called. This holds as long as no new descriptor has taken over the same number in
// between.
void Owner(int data) {
  ++g_owner_calls;
  g_owner_data = data;
  // The transport is released before the owner hears of it.
  g_socket_closed_first = fcntl(g_watched_fd, F_GETFD) == -1;
}

TEST(OqtConn, DestroyReleasesTransportThenTellsTheOwner) {
  // The owner is called only if its data is not 0 and a callback is set. {0, true} and {7, false}
  // each lack one of the two, so they expect no call.
  struct Case {
    int owner_data;
    bool with_cb;
    int calls;
  } cases[] = {{7, true, 1}, {0, true, 0}, {7, false, 0}};
  for (const auto& c : cases) {
    TcpPair tcp;
    g_owner_calls = 0;
    g_socket_closed_first = false;
    g_watched_fd = tcp.near_fd;
    vumo_oqtconn_adv_t* conn = NewRecord(VUMO_OQTCONN_KIND_TCP);
    conn->socket = tcp.near_fd;
    conn->owner_data = c.owner_data;
    conn->owner_cb = c.with_cb ? Owner : nullptr;
    lib_vumooqtconn_destroy(conn);
    EXPECT_EQ(g_owner_calls, c.calls);
    if (c.calls == 1) {
      EXPECT_EQ(g_owner_data, 7);
      EXPECT_TRUE(g_socket_closed_first);
    }
    char b;
    // A result of 0 is the end of the stream, so the socket was closed in the cases without a
    // callback as well.
    EXPECT_EQ(recv(tcp.far_fd, &b, 1, 0), 0);  // the far end sees the close
    close(tcp.far_fd);
  }
}

TEST(OqtConn, ReliableUdpKindFullBufferThenAccepted) {
  ASSERT_EQ(vumorudp_init(0), 0);
  uint16_t server_port = vyrtest::PrivatePort(), client_port = vyrtest::PrivatePort();
  vumorudp_handle* server = vumorudp_create(0);
  vumorudp_handle* client = vumorudp_create(0);
  // Accept blocks until the client has connected, so it runs on a thread of its own while this one
  // drives the client.
  auto accepted = std::async(std::launch::async, [&] {
    return vumorudp_server_create_and_accept(server, kLoopback, server_port, kLoopback, client_port, 5000);
  });
  ASSERT_EQ(vumorudp_client_create_and_connect(client, kLoopback, client_port, kLoopback, server_port, 3000), 0);
  vumo_oqtconn_adv_t* conn = NewRecord(VUMO_OQTCONN_KIND_RUDP);
  conn->rudp = client;
  char buf[64];
  // Receiving is also what services the client, so it is called repeatedly until the server has
  // accepted. No data was sent, so just the two codes without data, -3 and -4, are allowed.
  while (accepted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    int rc = lib_vumooqtconn_recv(conn, buf, sizeof buf);
    ASSERT_TRUE(rc == -3 || rc == -4) << rc;
  }
  ASSERT_EQ(accepted.get(), 0);

  std::string chunk(4000, 'c');
  int rc;
  // Nothing services the connection in this loop, so the send buffer fills until a chunk is turned
  // away with -2.
  while ((rc = lib_vumooqtconn_send(conn, chunk.data(), 4000, 3)) == 0) {
  }
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(lib_vumooqtconn_recv(conn, buf, sizeof buf), -3);  // services: data leaves
  // The same chunk that was turned away is now accepted: -2 means "try again later" and leaves the
  // connection usable.
  EXPECT_EQ(lib_vumooqtconn_send(conn, chunk.data(), 4000, 3), 0);
  uint32_t wait = 1000;
  EXPECT_EQ(lib_vumooqtconn_select(conn, &wait), -1);  // kind 2 is polled, not waited on
  lib_vumooqtconn_destroy(conn);                       // disconnects and frees the handle
  vumorudp_disconnect(server);
  vumorudp_deinit(0);
}

}  // namespace
