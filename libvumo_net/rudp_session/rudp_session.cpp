// The three-channel reliable-UDP session over one connected UDP socket.
#include "rudp_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "vumo_os.h"

namespace {

// Takes host-order values and swaps them here, so callers must not convert first: 0x7F000001 is
// stored as the bytes 127, 0, 0, 1.
sockaddr_in Ipv4(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  return a;
}

// The session goes in as the block's user pointer, which out_wrapper casts back to find the
// socket. The channels share interval 20 and nc 1 and differ in nodelay and resend. The output
// callback is set after creation, so it must be in place before the first rudp_flush.
rudp_block* MakeChannel(rudp_session* sess, uint32_t conv, int nodelay, int resend) {
  rudp_block* chan = rudp_create(conv, sess);
  if (chan == nullptr) return nullptr;
  rudp_nodelay(chan, nodelay, 20, resend, 1);
  chan->output = out_wrapper;
  return chan;
}

// Also accepts a half-built session: the channel pointers start as zero, so channels not yet made
// are skipped. It leaves the socket open, because after a failed createSession the socket still
// belongs to the caller.
void FreeSession(rudp_session* sess) {
  if (sess->signal_chan != nullptr) rudp_release(sess->signal_chan);
  if (sess->audio_chan != nullptr) rudp_release(sess->audio_chan);
  if (sess->video_chan != nullptr) rudp_release(sess->video_chan);
  free(sess->send_area);
  free(sess);
}

rudp_block* MediaChannel(rudp_session* sess) {
  return sess->media == RUDP_CHAN_VIDEO ? sess->video_chan : sess->audio_chan;
}

}  // namespace

// Binding comes before connecting so that the connection uses the requested local end. Connecting
// the UDP socket lets the session use plain send and recv, and the kernel then delivers only the
// peer's datagrams.
rudp_session* Dial(uint32_t peer_ip, uint16_t peer_port, uint32_t local_ip, uint16_t local_port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    dbg("Dial socket create failed");
    return nullptr;
  }
  sockaddr_in local = Ipv4(local_ip, local_port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    dbg("Dial socket bind failed");
    close(fd);
    return nullptr;
  }
  sockaddr_in peer = Ipv4(peer_ip, peer_port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    dbg("Dial socket connect failed");
    close(fd);
    return nullptr;
  }
  rudp_session* sess = createSession(fd);
  // The session owns the socket only after success, so a failed createSession leaves the closing
  // to this function.
  if (sess == nullptr) close(fd);
  return sess;
}

rudp_session* DialWithOptions(uint32_t peer_ip, uint16_t peer_port, uint32_t local_ip,
                              uint16_t local_port, int, int) {
  rudp_session* sess = Dial(peer_ip, peer_port, local_ip, local_port);
  if (sess == nullptr) dbg("DialWithOptions Dial failed");
  return sess;
}

rudp_session* createSession(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) {
    dbg("createSession fcntl GETFL failed");
    return nullptr;
  }
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // Zeroed memory is needed here: FreeSession tells missing channels by their null pointers.
  auto* sess = static_cast<rudp_session*>(calloc(1, sizeof(rudp_session)));
  // 1 + 3 * (576 + 24) = 1801 bytes: the flag byte plus the 1800 bytes that out_wrapper accepts at
  // most.
  if (sess != nullptr) sess->send_area = static_cast<char*>(malloc(1 + 3 * (RUDP_MTU_DEF + RUDP_OVERHEAD)));
  if (sess == nullptr || sess->send_area == nullptr) {
    dbg("createSession malloc session failed");
    free(sess);
    return nullptr;
  }
  sess->fd = fd;
  sess->media = RUDP_CHAN_AUDIO;
  // The conversation numbers 1, 2 and 3 double as indexes into the flag table of out_wrapper, and
  // both peers must use the same ones, since rudp_input refuses another conversation.
  sess->signal_chan = MakeChannel(sess, 1, 1, 2);
  if (sess->signal_chan == nullptr) {
    dbg("createSession malloc signal_chan rudp_block error ");
    FreeSession(sess);
    return nullptr;
  }
  sess->audio_chan = MakeChannel(sess, 2, 1, 2);
  if (sess->audio_chan == nullptr) {
    dbg("createSession malloc audio_chan rudp_block error ");
    FreeSession(sess);
    return nullptr;
  }
  sess->video_chan = MakeChannel(sess, 3, 0, 10);
  if (sess->video_chan == nullptr) {
    dbg("createSession malloc video_chan rudp_block error ");
    FreeSession(sess);
    return nullptr;
  }
  // Video alone gets windows of 1024 segments; signal and audio keep those from rudp_create.
  rudp_wndsize(sess->video_chan, 1024, 1024);
  return sess;
}

// Runs inside rudp_flush. One datagram needs one contiguous buffer, so the data is copied behind
// the flag byte. The three channels share send_area, which works because calls on a session are
// serialised and send has taken the bytes when it returns.
int out_wrapper(const char* buf, int len, rudp_block* block, void* user) {
  auto* sess = static_cast<rudp_session*>(user);
  if (sess == nullptr) {
    dbg("out_wrapper user is invalid");
    return -1;
  }
  // Index 0 is a filler, so conversation 2 maps directly to RUDP_FLAG_AUDIO.
  static const char kFlags[] = {0, RUDP_FLAG_SIGNAL, RUDP_FLAG_AUDIO, RUDP_FLAG_VIDEO};
  if (block->conv < 1 || block->conv > 3 || len > 3 * (RUDP_MTU_DEF + RUDP_OVERHEAD)) return 0;
  sess->send_area[0] = kFlags[block->conv];
  memcpy(sess->send_area + 1, buf, static_cast<size_t>(len));
  // A lost datagram is the ARQ's business: the send result is not looked at.
  (void)send(sess->fd, sess->send_area, static_cast<size_t>(len) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return 0;
}

// Receives before flushing, so acknowledgements that have just arrived are taken into account
// before the flush decides what to send again.
int Update(rudp_session* sess, uint32_t now) {
  if (sess == nullptr) return 0;
  for (;;) {
    ssize_t n = recv(sess->fd, sess->recv_area, sizeof sess->recv_area, MSG_DONTWAIT);
    // An empty socket and a socket error both just end the receiving; the flushes below still run.
    if (n <= 0) break;
    rudp_block* chan = nullptr;
    switch (static_cast<uint8_t>(sess->recv_area[0])) {
      case RUDP_FLAG_SIGNAL: chan = sess->signal_chan; break;
      case RUDP_FLAG_AUDIO: chan = sess->audio_chan; break;
      case RUDP_FLAG_VIDEO: chan = sess->video_chan; break;
      default:
        dbg("Update should never unknown flag");
        // This continues the outer loop: the unknown datagram is dropped and the next one is read.
        continue;
    }
    rudp_input(chan, sess->recv_area + 1, static_cast<long>(n) - 1);
  }
  // The flushes work from `current`, so the time has to be set before them.
  sess->signal_chan->current = now;
  sess->audio_chan->current = now;
  sess->video_chan->current = now;
  rudp_flush(sess->signal_chan);
  rudp_flush(sess->audio_chan);
  rudp_flush(sess->video_chan);
  return 0;
}

// Signal is looked at first on each call, then the two media channels in turn. With media at audio
// and signal empty, audio is tried and media moves to video; if audio had a message, the next call
// tries video before audio, so a busy media channel can't starve the other.
int Read(rudp_session* sess, char* buf, int size) {
  if (sess == nullptr) return -1;
  rudp_block* chan = sess->signal_chan;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int peek = rudp_peeksize(chan);
    if (peek < 0) return -1;
    if (peek > 0) return rudp_recv(chan, buf, size);
    chan = MediaChannel(sess);
    sess->media = sess->media == RUDP_CHAN_AUDIO ? RUDP_CHAN_VIDEO : RUDP_CHAN_AUDIO;
  }
  return 0;
}

// Turns rudp_send's 0 into the message length and passes its negative codes through.
int write_flag(rudp_session* sess, rudp_block* chan, const char* buf, int len) {
  (void)sess;
  if (chan == nullptr) {
    dbg("write_flag cb is invalid");
    return -1;
  }
  if (buf == nullptr) {
    dbg("write_flag buf is invalid");
    return -1;
  }
  int rc = rudp_send(chan, buf, len);
  return rc != 0 ? rc : len;
}

int Write(rudp_session* sess, const char* buf, int len, int type) {
  if (sess == nullptr) return -1;
  switch (type) {
    case RUDP_CHAN_SIGNAL: return write_flag(sess, sess->signal_chan, buf, len);
    case RUDP_CHAN_AUDIO: return write_flag(sess, sess->audio_chan, buf, len);
    case RUDP_CHAN_VIDEO: return write_flag(sess, sess->video_chan, buf, len);
    default:
      dbg("Write should never unknown flag");
      return 0;
  }
}

void Destroy(rudp_session* sess) {
  if (sess == nullptr) {
    dbg("Destroy sess seems already freed");
    return;
  }
  // This only requests the close; the Update rounds below send the command and take in the answer.
  rudp_close(sess->signal_chan);
  for (int round = 0; round < RUDP_SESSION_CLOSE_ROUNDS; ++round) {
    // The core compares `current` with platform::Tick32(), so the time given to Update must come
    // from that same clock.
    Update(sess, platform::Tick32());
    // Only signal is waited for; audio and video data still queued when the loop ends is discarded
    // with the session.
    if (rudp_can_close(sess->signal_chan)) {
      dbg("buff empty can close");
      break;
    }
    vumousleep(RUDP_SESSION_CLOSE_PAUSE_US);
  }
  close(sess->fd);
  FreeSession(sess);
}

int set_dscp(rudp_session* sess, int dscp) {
  if (sess == nullptr) return -1;
  // DSCP is the upper six bits of the TOS byte, hence the factor 4: 46 becomes 184 (0xB8).
  int tos = (dscp * 4) & 0xFF;
  return setsockopt(sess->fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
}
