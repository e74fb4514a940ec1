#include "OnvifTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"
#include "platform/tlssocket.h"
#include "stdsoap2.h"

namespace {

// A camera's own certificate: a chain of one that signs itself. Every other
// failure (host name, validity, an unknown issuer) still fails.
int AcceptSelfSigned(int ok, X509_STORE_CTX* store) {
  if (ok) return 1;
  return X509_STORE_CTX_get_error(store) == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ? 1 : 0;
}

bool IsAddress(const char* host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

SSL* NewSession(const char* host, const OnvifTlsSettings& tls, const char** why) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return *why = "no TLS context", nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  const bool roots = tls.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                        : SSL_CTX_load_verify_locations(ctx, tls.caFile.c_str(), nullptr) == 1;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, tls.acceptOwnCertificate ? AcceptSelfSigned : nullptr);
  SSL* ssl = roots ? SSL_new(ctx) : nullptr;
  SSL_CTX_free(ctx);  // the session holds its own reference
  if (!ssl) return *why = roots ? "no TLS session" : "the CA file could not be read", nullptr;
  const bool named = IsAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1
                                     : SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
  if (!named) {
    SSL_free(ssl);
    return *why = "the host name cannot be checked", nullptr;
  }
  return ssl;
}

// One wait of the handshake for the socket or the stop; false on the stop,
// the deadline or an error.
bool WaitFor(int fd, short events, int wakeFd, uint64_t deadline, const char** why) {
  const uint64_t now = platform::NowMs();
  if (now >= deadline) return *why = "TLS handshake timed out", false;
  pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  int n;
  do n = poll(p, wakeFd >= 0 ? 2 : 1, static_cast<int>(deadline - now));
  while (n < 0 && errno == EINTR);
  if (n > 0 && (p[1].revents & POLLIN)) return *why = "cancelled", false;
  if (n == 0) return *why = "TLS handshake timed out", false;
  if (n < 0) return *why = "poll failed", false;
  return true;
}

}  // namespace

bool OnvifTlsHandshake(soap* s, int fd, const char* host, const OnvifTlsSettings& tls, int wakeFd, int timeoutMs) {
  const char* why = nullptr;
  SSL* ssl = NewSession(host, tls, &why);
  if (ssl && !platform::SetNoSignalSocket(ssl, fd)) why = "the socket cannot carry TLS";
  const uint64_t deadline = platform::NowMs() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
  // A handshake the camera timed out, broke or reset is no answer; a
  // certificate it showed and we refused is one (the session must not take
  // the camera for lost and open it again at once, for ever).
  bool answered = true;
  while (ssl && !why) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) break;
    const int error = SSL_get_error(ssl, r);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      answered = WaitFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, wakeFd, deadline, &why);
      continue;
    }
    const long verify = SSL_get_verify_result(ssl);
    // OpenSSL 3 reports a connection closed in the handshake as a protocol
    // error of its own reason.
    const bool cutOff =
        error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    answered = verify != X509_V_OK || (error == SSL_ERROR_SSL && !cutOff);
    why = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "TLS handshake failed";
  }
  if (why) {
    if (ssl) SSL_free(ssl);
    soap_set_receiver_error(s, "TLS", why, answered ? SOAP_SSL_ERROR : SOAP_TCP_ERROR);
    return false;
  }
  s->ssl = ssl;
  return true;
}
