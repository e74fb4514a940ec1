// Protocol 1 of the reliable-UDP facade: the three-channel session.
#include "platform/clock.h"
#include "rudp_session.h"
#include "vumorudp.h"
#include "vumorudp_open.h"

namespace {

// The lock is made before the dial, so a failed dial has only the lock to undo. Both fields are
// set last, so a failed open leaves the state not in use.
int Open(vumorudp1_state* s, const char* name, uint32_t local_ip, uint16_t local_port, uint32_t peer_ip,
         uint16_t peer_port) {
  const int openable = CheckOpenable(s, name);
  // A state already in use returns 0 here, the same as a successful open, and keeps its present
  // session; the new addresses are ignored.
  if (openable <= 0) return openable;
  s->mutex = vumo_mutex_create();
  if (s->mutex == nullptr) {
    dbg("%s failed init lock", name);
    return -1;
  }
  // The session needs no handshake: there is nothing to wait for.
  rudp_session* sess = DialWithOptions(peer_ip, peer_port, local_ip, local_port, 0, 0);
  if (sess == nullptr) {
    dbg("%s DialWithOptions failed", name);
    vumo_mutex_destroy(s->mutex);
    s->mutex = nullptr;
    return -1;
  }
  vumo_mutex_lock(s->mutex);
  // Set together under the lock because send and receive test both fields under it.
  s->kcpsock = sess;
  s->in_use = true;
  vumo_mutex_unlock(s->mutex);
  dbg("CLIENT: local_port: %u\tpeer_port: %u", local_port, peer_port);
  return 0;
}

// A message needing more fragments than a channel ever takes could never be
// queued: retrying it would spin for ever, so it is a failure, not "full".
int MaxMessage(const rudp_session* sess) {
  return static_cast<int>(RUDP_MAX_FRAGMENTS * sess->signal_chan->mss);
}

}  // namespace

extern "C" {

// Client and server open in the same way; only the name in the log differs, and the last argument
// is ignored.
int vumorudp1_client_create_and_connect(vumorudp1_state* s, uint32_t local_ip, uint16_t local_port,
                                        uint32_t peer_ip, uint16_t peer_port, uint32_t) {
  return Open(s, "vumorudp1_client_create_and_connect", local_ip, local_port, peer_ip, peer_port);
}

int vumorudp1_server_create_and_accept(vumorudp1_state* s, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t) {
  return Open(s, "vumorudp1_server_create_and_accept", local_ip, local_port, peer_ip, peer_port);
}

int vumorudp1_send(vumorudp1_state* s, const void* buf, int len, int type) {
  if (s == nullptr) {
    dbg("vumorudp1_send rudp is invalid");
    return -1;
  }
  if (buf == nullptr || len <= 0) {
    dbg("vumorudp1_send failed sendbuf or sendbuf_len is invalid");
    return -1;
  }
  vumo_mutex_lock(s->mutex);
  if (!s->in_use || s->kcpsock == nullptr) {
    vumo_mutex_unlock(s->mutex);
    dbg("vumorudp1_send failed rudp is not in_use");
    return -1;
  }
  if (len > MaxMessage(s->kcpsock)) {
    vumo_mutex_unlock(s->mutex);
    dbg("vumorudp1_send failed message too long[%d]", len);
    return -1;
  }
  const char* bytes = static_cast<const char*>(buf);
  int written = 0;
  int result = 0;
  // Write may take part of the data, so the rest is offered again: with len 3000 and a first
  // return of 1200, the next call gets 1800 bytes from offset 1200.
  while (written < len) {
    int rc = Write(s->kcpsock, bytes + written, len - written, type);
    // Zero must end the loop too, since written would not advance. It is reported as -1; only
    // Write's -2 keeps its own code.
    if (rc <= 0) {
      result = rc == -2 ? -2 : -1;
      break;
    }
    written += rc;
  }
  vumo_mutex_unlock(s->mutex);
  return result;
}

int vumorudp1_recv(vumorudp1_state* s, void* buf, int size) {
  if (s == nullptr) {
    dbg("vumorudp1_recv rudp is invalid");
    return -2;
  }
  if (buf == nullptr || size <= 0) {
    dbg("vumorudp1_recv failed recvbuf or recvbuf_len is invalid");
    return -2;
  }
  vumo_mutex_lock(s->mutex);
  if (!s->in_use || s->kcpsock == nullptr) {
    vumo_mutex_unlock(s->mutex);
    dbg("vumorudp1_recv failed rudp is not in_use");
    return -1;
  }
  // The session is updated with the current tick before the read, under the lock that send also
  // takes.
  Update(s->kcpsock, platform::Tick32());
  int rc = Read(s->kcpsock, static_cast<char*>(buf), size);
  vumo_mutex_unlock(s->mutex);
  // Read's 0 becomes -3 and its -3 becomes -2, the code also used for bad arguments. Other values
  // pass unchanged, so a positive count stays a count.
  if (rc == 0) return -3;
  if (rc == -3) return -2;
  return rc;
}

int vumorudp1_disconnect(vumorudp1_state* s) {
  if (s == nullptr) {
    dbg("vumorudp1_disconnect rudp is invalid");
    return 0;
  }
  rudp_session* sess = nullptr;
  // A null lock means that no session was opened, because Open stores one only after making the
  // lock.
  if (s->mutex != nullptr) {
    vumo_mutex_lock(s->mutex);
    s->in_use = false;
    // Taking the lock lets a send or receive under way finish with the session before its pointer
    // moves to the local.
    sess = s->kcpsock;
    s->kcpsock = nullptr;
    vumo_mutex_unlock(s->mutex);
  }
  // The close handshake sleeps: it runs outside the lock, on a handle that
  // no longer lets anyone in.
  if (sess != nullptr) Destroy(sess);
  vumo_mutex_destroy(s->mutex);
  // With in_use false and the lock gone, the state can be opened again.
  s->mutex = nullptr;
  dbg("vumorudp1_disconnect rudp closed");
  return 0;
}

int vumorudp1_get_sock_fd(vumorudp1_state* s) {
  if (s == nullptr || s->kcpsock == nullptr) {
    dbg("vumorudp1_get_sock_fd rudp1 or rudp1->kcpsock is invalid");
    return -1;
  }
  return s->kcpsock->fd;
}

}  // extern "C"
