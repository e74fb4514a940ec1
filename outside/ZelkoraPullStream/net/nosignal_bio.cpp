/*
 * Backs an OpenSSL BIO with a plain socket descriptor through callbacks that send and receive on
 * it. The method table is built once and shared by the BIOs made here, while the descriptor
 * travels in each BIO's data pointer.
 */
#include "nosignal_bio.h"

#include <sys/socket.h>

#include <cerrno>
#include <mutex>

namespace zelk::net {
namespace {

bool Retryable(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

int Write(BIO* b, const char* data, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  // Flags left from an earlier call would make OpenSSL read a hard failure as a retry, so they are
  // cleared before errno is judged.
  BIO_clear_retry_flags(b);
  ssize_t n = send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && Retryable(errno)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int Read(BIO* b, char* data, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b)));
  BIO_clear_retry_flags(b);
  ssize_t n = recv(fd, data, static_cast<size_t>(len), 0);
  if (n < 0 && Retryable(errno)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

int Puts(BIO* b, const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return Write(b, s, static_cast<int>(n));
}

// OpenSSL flushes the BIO after its handshake messages and fails the handshake if that reports 0.
long Ctrl(BIO* /*b*/, int cmd, long /*num*/, void* /*ptr*/) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int Create(BIO* b) {
  // BIO_read and BIO_write refuse a BIO that isn't marked initialised.
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* Method() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vyr nosignal socket");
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
  if (m == nullptr) return nullptr;
  BIO* b = BIO_new(m);
  if (b != nullptr) BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return b;
}

}  // namespace zelk::net
