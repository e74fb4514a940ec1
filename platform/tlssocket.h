#pragma once
// TLS over a socket that never raises SIGPIPE: OpenSSL's own socket BIO
// writes with write(2), which raises it when the peer is gone or our side is
// shut for writing, and a library must not touch the process's signal
// dispositions. These send with MSG_NOSIGNAL and read with recv(2), with the
// socket BIO's retry, flush and end-of-file answers.
#include <openssl/types.h>

namespace platform {

// A BIO over fd (the fd is not closed by the BIO); null on failure.
BIO* NewNoSignalSocketBio(int fd);

// SSL_set_fd with that BIO for both ways: true when set.
bool SetNoSignalSocket(SSL* ssl, int fd);

}  // namespace platform
