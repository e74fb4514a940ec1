#include "platform/tlssocket.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

bool Retryable(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

int FdOf(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int Write(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t n = send(FdOf(b), data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && Retryable(errno)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int Read(BIO* b, char* data, int len) {
  if (data == nullptr) return 0;
  BIO_clear_retry_flags(b);
  const ssize_t n = recv(FdOf(b), data, static_cast<size_t>(len), 0);
  if (n < 0 && Retryable(errno)) BIO_set_retry_read(b);
  // The end is told through BIO_CTRL_EOF, so that a peer that leaves without
  // a close_notify reads as an unexpected end, not a bare system error.
  if (n == 0) BIO_set_flags(b, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

int Puts(BIO* b, const char* s) { return Write(b, s, static_cast<int>(strlen(s))); }

long Ctrl(BIO* b, int cmd, long /*num*/, void* ptr) {
  switch (cmd) {
    case BIO_C_GET_FD:  // SSL_get_fd and friends
      if (ptr != nullptr) *static_cast<int*>(ptr) = FdOf(b);
      return FdOf(b);
    case BIO_CTRL_DUP:
    case BIO_CTRL_FLUSH:  // sends are not buffered here
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:  // push, pop and the rest, as the socket BIO answers them
      return 0;
  }
}

int Create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* Method() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // A descriptor BIO, so that BIO_find_type finds it for SSL_get_fd.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "vyr nosignal socket");
    if (m == nullptr) return;
    BIO_meth_set_write(m, Write);
    BIO_meth_set_read(m, Read);
    BIO_meth_set_puts(m, Puts);
    BIO_meth_set_ctrl(m, Ctrl);
    BIO_meth_set_create(m, Create);
    method = m;
  });
  return method;
}

}  // namespace

BIO* NewNoSignalSocketBio(int fd) {
  BIO_METHOD* m = Method();
  if (m == nullptr || fd < 0) return nullptr;
  BIO* b = BIO_new(m);
  if (b != nullptr) BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return b;
}

bool SetNoSignalSocket(SSL* ssl, int fd) {
  if (ssl == nullptr) return false;
  BIO* b = NewNoSignalSocketBio(fd);
  if (b == nullptr) return false;
  SSL_set_bio(ssl, b, b);  // one reference, taken by the session
  return true;
}

}  // namespace platform
