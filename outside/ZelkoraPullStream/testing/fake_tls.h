#pragma once
// A throw-away CA and a server certificate for 127.0.0.1 / ::1 / localhost,
// made in memory for one fake endpoint.
#include <openssl/ssl.h>

#include <string>

namespace zelkfake {

// A server context with the new certificate, and the CA's PEM written to
// caPath. Null on failure.
SSL_CTX* MakeServerContext(const std::string& caPath);

}  // namespace zelkfake
