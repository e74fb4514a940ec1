#include "OnvifTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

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

// One context per camera address and settings, kept for the program's life:
// its CA store is loaded once, and the camera's last session is offered
// again (resumed) rather than a full handshake each request.
struct CameraContext {
  SSL_CTX* ctx = nullptr;
  SSL_SESSION* session = nullptr;  // guarded by gContextsMutex
};
std::mutex gContextsMutex;
// Never destroyed, as the contexts it holds: they live as long as the
// program, and stay reachable at its exit.
using ContextMap = std::map<std::tuple<std::string, bool, std::string>, CameraContext*>;
ContextMap& gContexts = *new ContextMap;  // guarded by gContextsMutex
std::atomic<int> gContextsMade{0};

int KeepSession(SSL* ssl, SSL_SESSION* session) {
  auto* camera = static_cast<CameraContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (!camera) return 0;
  std::lock_guard<std::mutex> lock(gContextsMutex);
  if (camera->session) SSL_SESSION_free(camera->session);
  camera->session = session;  // the reference OpenSSL handed over
  return 1;
}

// A new reference to the camera's context (made on first use); null when the
// CA file cannot be read.
SSL_CTX* ContextFor(const std::string& camera, const OnvifTlsSettings& tls, const char** why) {
  std::lock_guard<std::mutex> lock(gContextsMutex);
  CameraContext*& entry = gContexts[{tls.caFile, tls.acceptOwnCertificate, camera}];
  if (!entry) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return *why = "no TLS context", nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    const bool roots = tls.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                          : SSL_CTX_load_verify_locations(ctx, tls.caFile.c_str(), nullptr) == 1;
    if (!roots) {
      SSL_CTX_free(ctx);
      return *why = "the CA file could not be read", nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, tls.acceptOwnCertificate ? AcceptSelfSigned : nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, KeepSession);
    entry = new CameraContext{ctx, nullptr};
    SSL_CTX_set_app_data(ctx, entry);
    ++gContextsMade;
  }
  SSL_CTX_up_ref(entry->ctx);
  return entry->ctx;
}

void OfferSession(SSL* ssl) {
  auto* camera = static_cast<CameraContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  std::lock_guard<std::mutex> lock(gContextsMutex);
  if (camera && camera->session) SSL_set_session(ssl, camera->session);
}

SSL* NewSession(const std::string& camera, const char* host, const OnvifTlsSettings& tls, const char** why) {
  SSL_CTX* ctx = ContextFor(camera, tls, why);
  if (!ctx) return nullptr;
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session holds its own reference
  if (!ssl) return *why = "no TLS session", nullptr;
  const bool named = IsAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1
                                     : SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
  if (!named) {
    SSL_free(ssl);
    return *why = "the host name cannot be checked", nullptr;
  }
  OfferSession(ssl);
  return ssl;
}

// What a refused certificate's reason asks of the user.
const char* SettingFor(long verify) {
  switch (verify) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "AcceptOwnCertificate=1 in [Onvif] of vyr.ini accepts a certificate the camera signed itself";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "CAFile in [Onvif] of vyr.ini names the CA that signed it";
    default:
      return "no setting accepts it: the camera needs a valid certificate for its address";
  }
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

int OnvifTlsContextsMade() { return gContextsMade.load(); }

bool OnvifTlsHandshake(soap* s, int fd, const char* host, int port, const OnvifTlsSettings& tls, int wakeFd,
                       int timeoutMs) {
  const char* why = nullptr;
  std::string refused, reason;
  SSL* ssl = NewSession(std::string(host) + ":" + std::to_string(port), host, tls, &why);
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
    if (verify != X509_V_OK) {
      reason = std::string(X509_verify_cert_error_string(verify)) + " (" + SettingFor(verify) + ")";
      refused = "the camera's certificate is refused: " + reason;
      why = refused.c_str();
    } else {
      why = "TLS handshake failed";
    }
  }
  if (why) {
    if (ssl) SSL_free(ssl);
    // The reason is the fault's text (what the requester shows and traces);
    // a refused certificate's reason alone is its detail.
    soap_set_receiver_error(s, soap_strdup(s, why), reason.empty() ? "TLS" : soap_strdup(s, reason.c_str()),
                            answered ? SOAP_SSL_ERROR : SOAP_TCP_ERROR);
    return false;
  }
  s->ssl = ssl;
  return true;
}
