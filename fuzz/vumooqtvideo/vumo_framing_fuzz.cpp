// Length-framed TCP and UDP receives on arbitrary bytes from the peer.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "vumo_sock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;
  // TCP: the bytes as a stream, then the peer's close.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int bufsize = 1 << 17;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof bufsize);
  if (write(sv[0], data, size) == static_cast<ssize_t>(size)) {
    shutdown(sv[0], SHUT_WR);
    std::vector<uint8_t> buf(4096);
    while (vumorecvtcpmsg(sv[1], buf.data(), static_cast<int>(buf.size())) > 0) {
    }
  }
  close(sv[0]);
  close(sv[1]);

  // UDP: the bytes as one datagram.
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  if (size > 0 && write(sv[0], data, size) == static_cast<ssize_t>(size)) {
    std::vector<uint8_t> buf(2048);
    uint32_t ip = 0;
    uint16_t port = 0;
    vumorecvudpmsg(sv[1], buf.data(), static_cast<int>(buf.size()), &ip, &port);
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}
