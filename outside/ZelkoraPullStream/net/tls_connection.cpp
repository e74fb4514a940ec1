/*
 * Runs a TLS client over a non-blocking socket, with one pattern for the handshake, sending and
 * reading: try the OpenSSL call, and if it wants the socket, sleep in Wait and try again. Connect
 * has to succeed first, since the other calls work on the session it leaves in ssl_. Each public
 * call turns its timeout into one absolute deadline, so repeated waits share a single budget.
 * Received bytes gather in reader_ until a whole message can be taken out.
 */
#include "tls_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/resolve.h"
#include "platform/tlssocket.h"

namespace zelk::net {
namespace {

// A negative timeout becomes -1, which Wait takes as no deadline. Otherwise 5000 at clock 70000
// gives 75000, and a retry at 73000 has 2000 ms left.
long long Deadline(int timeoutMs) {
  return timeoutMs < 0 ? -1 : static_cast<long long>(platform::NowMs()) + timeoutMs;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Reports the oldest queued OpenSSL error and drops the rest, so they can't be taken for the cause
// of a later failure.
std::string SslError(const char* what) {
  unsigned long e = ERR_get_error();
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return std::string(what) + ": " + (e != 0 ? text : "failed");
}

}  // namespace

TlsConnection::~TlsConnection() {
  // The session goes first because its BIO still refers to the descriptor, which the BIO doesn't
  // close itself.
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

void TlsConnection::Shutdown() {
  int fd = fd_.load();
  // The descriptor is shut down but not closed, so its number can't be reused while another thread
  // is still polling it.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

TlsConnection::Io TlsConnection::Wait(short events, long long deadlineMs, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{fd_.load(), events, 0}, {wakeFd, POLLIN, 0}};
    int timeout = -1;
    if (deadlineMs >= 0) {
      long long left = deadlineMs - static_cast<long long>(platform::NowMs());
      if (left <= 0) return Io::kTimeout;
      timeout = static_cast<int>(left);
    }
    int n = poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Io::kError;
    }
    if (n == 0) return Io::kTimeout;
    // A wake wins over socket data when both are ready. The wake descriptor isn't drained here, so
    // it stays readable for later waits until its owner empties it.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return Io::kWoken;
    // Error and hang-up bits count as ready too; the caller's next socket or SSL call finds out
    // what happened.
    if (fds[0].revents != 0) return Io::kOk;
  }
}

bool TlsConnection::Connect(const Endpoint& ep, int timeoutMs, int wakeFd, std::string* error) {
  long long deadline = Deadline(timeoutMs);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  std::vector<platform::ResolvedAddress> addrs;
  if (platform::Resolve(ep.host.c_str(), ep.port.c_str(), &hints, &addrs) != 0 || addrs.empty()) {
    *error = "cannot resolve the endpoint host";
    return false;
  }
  bool connected = false;
  for (const auto& a : addrs) {
    int fd = socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // Stored before connecting because Wait polls fd_, and so that Shutdown can reach a connection
    // attempt in progress.
    fd_.store(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0) {
      connected = true;
      break;
    }
    if (errno == EINPROGRESS && Wait(POLLOUT, deadline, wakeFd) == Io::kOk) {
      // Writability just says the attempt has ended; SO_ERROR tells whether it succeeded.
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        connected = true;
        break;
      }
    }
    // fd_ is cleared before the close so that Shutdown doesn't pick up a number the system may
    // hand out again.
    fd_.store(-1);
    close(fd);
  }
  if (!connected) {
    *error = "cannot connect to the endpoint";
    return false;
  }
  int one = 1;
  setsockopt(fd_.load(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  ctx_ = SSL_CTX_new(TLS_client_method());
  // From here on a failure leaves fd_, ctx_ and ssl_ as they are, and the destructor releases
  // them.
  if (ctx_ == nullptr) {
    *error = SslError("TLS context");
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  int loaded = ep.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                                 : SSL_CTX_load_verify_locations(ctx_, ep.caFile.c_str(), nullptr);
  if (loaded != 1) {
    *error = SslError("TLS certificates");
    return false;
  }
  ssl_ = SSL_new(ctx_);
  BIO* bio = platform::NewNoSignalSocketBio(fd_.load());
  if (ssl_ == nullptr || bio == nullptr) {
    BIO_free(bio);
    *error = SslError("TLS session");
    return false;
  }
  // The session takes over the BIO, and passing the same one for both directions uses up a single
  // reference.
  SSL_set_bio(ssl_, bio, bio);
  // Partial writes let SSL_write_ex succeed after part of the data, which SendAll counts in done.
  SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  // SNI carries names and not addresses, so a literal address is just matched against the
  // certificate's IP entries.
  if (IsAddressLiteral(ep.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), ep.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, ep.host.c_str());
    SSL_set1_host(ssl_, ep.host.c_str());
  }
  for (;;) {
    int r = SSL_connect(ssl_);
    if (r == 1) return true;
    int e = SSL_get_error(ssl_, r);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    // Neither read nor write is wanted, so the handshake has failed for good. A certificate
    // problem is reported ahead of the general error queue because it says more.
    if (events == 0) {
      long v = SSL_get_verify_result(ssl_);
      *error = v != X509_V_OK ? std::string("TLS verification failed: ") + X509_verify_cert_error_string(v)
                              : SslError("TLS handshake");
      return false;
    }
    Io w = Wait(events, deadline, wakeFd);
    if (w != Io::kOk) {
      *error = "TLS handshake timed out or was cancelled";
      return false;
    }
  }
}

// Results other than kOk don't tell how much was sent, so the message can't be resumed by a second
// call.
TlsConnection::Io TlsConnection::SendAll(std::string_view data, int timeoutMs, int wakeFd) {
  if (ssl_ == nullptr) return Io::kError;
  long long deadline = Deadline(timeoutMs);
  size_t done = 0;
  while (done < data.size()) {
    size_t written = 0;
    int r = SSL_write_ex(ssl_, data.data() + done, data.size() - done, &written);
    if (r == 1) {
      done += written;
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      ERR_clear_error();
      return e == SSL_ERROR_ZERO_RETURN ? Io::kClosed : Io::kError;
    }
    Io w = Wait(events, deadline, wakeFd);
    if (w != Io::kOk) return w;
  }
  return Io::kOk;
}

TlsConnection::Io TlsConnection::ReadMessage(wire::Message* out, int timeoutMs, int wakeFd) {
  if (ssl_ == nullptr) return Io::kError;
  long long deadline = Deadline(timeoutMs);
  char buf[16384];
  for (;;) {
    // One read may bring several messages, so what reader_ already holds is used up before the
    // socket is touched. An incomplete message stays there across a timeout or wake, and the next
    // call goes on with it.
    switch (reader_.Next(out)) {
      case wire::MessageReader::Result::kMessage:
        return Io::kOk;
      case wire::MessageReader::Result::kError:
        return Io::kError;
      case wire::MessageReader::Result::kNeedMore:
        break;
    }
    size_t got = 0;
    int r = SSL_read_ex(ssl_, buf, sizeof buf, &got);
    if (r == 1) {
      reader_.Feed(buf, got);
      continue;
    }
    int e = SSL_get_error(ssl_, r);
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) {
      ERR_clear_error();
      // A connection that breaks without a TLS close is also reported as kClosed, unlike in
      // SendAll.
      return e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL ? Io::kClosed : Io::kError;
    }
    Io w = Wait(events, deadline, wakeFd);
    if (w != Io::kOk) return w;
  }
}

TlsConnection::Io TlsConnection::WaitReadable(int timeoutMs, int wakeFd) {
  // Bytes OpenSSL has already decrypted no longer show up in poll, so waiting on the socket could
  // stall with data at hand.
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return Io::kOk;
  return Wait(POLLIN, Deadline(timeoutMs), wakeFd);
}

}  // namespace zelk::net
