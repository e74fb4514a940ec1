// The ONVIF client's TLS socket against a real TLS server on loopback under
// a throw-away CA. A write to a socket that cannot carry it any more (our
// side shut for writing, as a stop does; the peer gone with a reset) must
// fail as an error: with SIGPIPE at its default, a write that raised it
// would kill this process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "OnvifTls.h"
#include "platform/tlssocket.h"
#include "stdsoap2.h"
#include "support/held_port.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/wait.h"

namespace {

// SIGPIPE would end the process: at its default, not blocked.
bool SigpipeKills() {
  struct sigaction now {};
  sigset_t blocked;
  sigemptyset(&blocked);
  return sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL &&
         pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGPIPE) == 0;
}

enum class Loss { kOurSideShut, kPeerReset };

struct Case {
  const char* name;
  Loss loss;
};

class OnvifTlsWrite : public ::testing::TestWithParam<Case> {};

TEST_P(OnvifTlsWrite, ALostSocketFailsTheWriteWithoutASignal) {
  ASSERT_TRUE(SigpipeKills()) << "the test needs SIGPIPE at its default";
  vyrtest::TempDir dir("vyr-onviftls");
  TestCa ca(dir.path());
  ASSERT_TRUE(ca.ok());
  ASSERT_TRUE(ca.Issue("camera", "127.0.0.1"));
  SSL_CTX* server = SSL_CTX_new(TLS_server_method());
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(SSL_CTX_use_certificate_file(server, ca.CertFile("camera").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(server, ca.KeyFile("camera").c_str(), SSL_FILETYPE_PEM), 1);

  vyrtest::QuietListener listener(1);
  ASSERT_GT(listener.port(), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(listener.port()));

  // The peer: the handshake, then (for a reset) gone without a word.
  const Loss loss = GetParam().loss;
  std::atomic<bool> accepted{false}, clientRead{false};
  std::thread peer([&] {
    const int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SSL* ssl = SSL_new(server);
    accepted = ssl && platform::SetNoSignalSocket(ssl, fd) && SSL_accept(ssl) == 1;
    if (loss == Loss::kPeerReset) {
      vyrtest::WaitUntil([&] { return clientRead.load(); });
      linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
      // Until the client has done: it shuts its own side.
      char byte;
      while (SSL_read(ssl, &byte, 1) > 0) {
      }
    }
    SSL_free(ssl);
    close(fd);
  });

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  soap* s = soap_new();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(OnvifTlsHandshake(s, fd, "127.0.0.1", 0, {ca.CaFile(), false}, -1, 10000));
  ASSERT_NE(s->ssl, nullptr);
  EXPECT_EQ(SSL_get_fd(s->ssl), fd);
  // Nothing to read yet on a socket that does not block: a retry, not a failure.
  char byte;
  ERR_clear_error();
  EXPECT_EQ(SSL_get_error(s->ssl, SSL_read(s->ssl, &byte, 1)), SSL_ERROR_WANT_READ);
  clientRead = true;

  if (loss == Loss::kOurSideShut) {
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
  } else {
    peer.join();
    pollfd p{fd, POLLOUT, 0};
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return poll(&p, 1, 0) == 1 && (p.revents & POLLERR); }));
    // Take the reset's error, so that the next send meets the closed socket.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    EXPECT_EQ(error, ECONNRESET);
  }
  const char data[] = "POST /onvif/device_service HTTP/1.1\r\n";
  errno = 0;
  ERR_clear_error();
  const int wrote = SSL_write(s->ssl, data, sizeof data - 1);
  EXPECT_LE(wrote, 0);
  EXPECT_EQ(SSL_get_error(s->ssl, wrote), SSL_ERROR_SYSCALL);
  EXPECT_EQ(errno, EPIPE);

  // The context's close says its goodbye on the same socket, and closes it.
  s->socket = fd;
  soap_closesock(s);
  soap_free(s);
  if (peer.joinable()) peer.join();
  EXPECT_TRUE(accepted);
  SSL_CTX_free(server);
}

INSTANTIATE_TEST_SUITE_P(Losses, OnvifTlsWrite,
                         ::testing::Values(Case{"OurSideShut", Loss::kOurSideShut},
                                           Case{"PeerReset", Loss::kPeerReset}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
