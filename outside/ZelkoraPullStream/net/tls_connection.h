#pragma once
// One verified TLS client connection on a non-blocking socket. Every wait has
// a deadline and can be cut short by a wake descriptor (-1 for none). One
// thread uses a connection at a time; Shutdown may come from any thread.
#include <openssl/ssl.h>

#include <atomic>
#include <string>
#include <string_view>

#include "zelk_endpoint.h"
#include "zelk_wire.h"

namespace zelk::net {

class TlsConnection {
 public:
  enum class Io { kOk, kTimeout, kWoken, kClosed, kError };

  TlsConnection() = default;
  ~TlsConnection();  // closes the socket
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // Resolves, connects and verifies the server (CA file or system store;
  // certificate name: the host as address or name). False with *error.
  bool Connect(const Endpoint& endpoint, int timeoutMs, int wakeFd, std::string* error);

  Io SendAll(std::string_view data, int timeoutMs, int wakeFd);
  // One whole message; timeoutMs < 0 waits until data, close or wake.
  Io ReadMessage(wire::Message* out, int timeoutMs, int wakeFd);
  // Waits until the socket is readable (data or close) or woken.
  Io WaitReadable(int timeoutMs, int wakeFd);

  // Ends both directions so a blocked peer or poll returns; any thread.
  void Shutdown();

 private:
  // Waits for the socket (events) or the wake fd until the deadline.
  Io Wait(short events, long long deadlineMs, int wakeFd);

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::atomic<int> fd_{-1};
  wire::MessageReader reader_;
};

}  // namespace zelk::net
