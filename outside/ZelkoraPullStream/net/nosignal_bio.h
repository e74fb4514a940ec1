#pragma once
// A socket BIO for OpenSSL whose writes pass MSG_NOSIGNAL: OpenSSL's own
// socket BIO writes with write(2), which raises SIGPIPE when the peer is gone,
// and a library must not touch the process's signal dispositions.
#include <openssl/bio.h>

namespace zelk::net {

// A BIO over fd (not closed by the BIO); null on failure.
BIO* NewNoSignalSocketBio(int fd);

}  // namespace zelk::net
