// Reliable-UDP datagrams from the peer: the ARQ core's input, then the
// session's channel dispatch, on arbitrary bytes. Input: datagrams, each
// behind a 2-byte little-endian length.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rudp.h"
#include "rudp_session.h"

namespace {

// Cuts the input into at most 64 datagrams and plays the same list twice: straight into an ARQ
// block whose output is discarded, then through a local socket pair into a session. The clock
// value is simulated, moving on by 37 per datagram, and the session continues from where the block
// stopped.
std::vector<std::string> Split(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  while (size >= 2 && out.size() < 64) {
    size_t len = data[0] | (data[1] << 8);
    data += 2;
    size -= 2;
    // A length beyond the end is cut to what is left: bytes 05 00 41 give one datagram of one
    // byte.
    if (len > size) len = size;
    out.emplace_back(reinterpret_cast<const char*>(data), len);
    data += len;
    size -= len;
  }
  return out;
}

int Discard(const char*, int, rudp_block*, void*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  std::vector<std::string> datagrams = Split(data, size);

  rudp_block* block = rudp_create(1, nullptr);
  block->output = Discard;
  rudp_nodelay(block, 1, 10, 2, 1);
  std::vector<char> buf(150000);
  uint32_t now = 1000;
  for (const auto& d : datagrams) {
    block->current = now;
    now += 37;
    rudp_input(block, d.data(), static_cast<long>(d.size()));
    rudp_flush(block);
    while (rudp_recv(block, buf.data(), static_cast<int>(buf.size())) > 0) {
    }
  }
  rudp_release(block);

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  rudp_session* sess = createSession(sv[1]);
  if (sess != nullptr) {
    // Nothing reads the other end yet, so sending must not block; datagrams that do not fit are
    // dropped.
    for (const auto& d : datagrams)
      if (!d.empty()) (void)send(sv[0], d.data(), d.size(), MSG_DONTWAIT);
    Update(sess, now);
    while (Read(sess, buf.data(), static_cast<int>(buf.size())) > 0) {
    }
    sess->signal_chan->close_state = RUDP_CLOSED;  // no handshake with a fake peer
    Destroy(sess);
  } else {
    close(sv[1]);
  }
  close(sv[0]);
  return 0;
}
