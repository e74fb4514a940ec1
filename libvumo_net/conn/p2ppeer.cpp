// The P2P peer handshake: both ends send P2pConn requests over the punch
// socket, answer each other's and agree on a reliable-UDP protocol. A sender
// becomes the peer only once its datagram proved itself (the key for a
// request, our transaction id for an answer), so a host on the path cannot
// redirect the connection.
#include <string.h>

#include <atomic>

#include "vumo_conn.h"
#include "vumo_digest.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

namespace {

constexpr char kVersion[] = "0.1.2";
// Each request, answer and agreement loads this afresh, so changing it during a handshake can make
// the agreed protocol differ from the mask already sent.
std::atomic<uint32_t> g_local_mask{1};

// The acquire load pairs with the release store in SetFlag, so a thread that sees success also
// sees the protocol written before it.
bool Flag(const uint8_t* f) { return __atomic_load_n(f, __ATOMIC_ACQUIRE) != 0; }
void SetFlag(uint8_t* f) { __atomic_store_n(f, 1, __ATOMIC_RELEASE); }

// The result is the highest bit both masks share, as a value and not a bit index: peer 6 and local
// 3 share 2, so 2 is returned. No offer or no shared bit gives 0.
int32_t Agree(bool offered, uint32_t peer_mask) {
  if (!offered) return 0;
  uint32_t common = peer_mask & g_local_mask.load();
  // The loop below ends only because at least one bit is set here.
  if (common == 0) return 0;
  uint32_t bit = 1u << 31;
  while ((common & bit) == 0) bit >>= 1;
  return static_cast<int32_t>(bit);
}

void SendLocked(vumop2ptrypeer_arg* a, const RpcFrame& frame, bool* ok) {
  // Address and port are read under the lock as a pair, since the receive thread may be replacing
  // both.
  vumo_mutex_lock(a->lock);
  *ok = vumosendudpmsg(a->socket, frame.data, frame.length, a->peer_ip, static_cast<uint16_t>(a->peer_port)) == 0;
  vumo_mutex_unlock(a->lock);
}

void* th_p2ppunrecv(void* p) {
  auto* a = static_cast<vumop2ptrypeer_arg*>(p);
  static thread_local RpcFrame in;
  static thread_local RpcFrame out;
  static thread_local vumo_rpc_Header header;
  bool answered = false;      // this side sent its answers
  bool peer_answered = false;
  bool peer_offered = false;  // the peer's answer carried a mask
  uint32_t peer_mask = 0;
  uint32_t wait = a->wait_us;
  // Two things must happen, in either order: this side answers a valid request, and a matching
  // answer arrives. The loop ends once both are done, or when vumoselect returns anything but 1.
  for (;;) {
    if (vumoselect(a->socket, &wait) != 1) break;
    uint32_t from_ip = 0;
    uint16_t from_port = 0;
    in = RpcFrame{};
    int n = vumorecvudpmsg(a->socket, in.data, VUMO_RPC_FRAME_SIZE, &from_ip, &from_port);
    if (n <= 0) {
      vumousleep(1000);
      continue;
    }
    in.length = n;
    vumo_mutex_lock(a->lock);
    bool other = from_ip != a->peer_ip || from_port != a->peer_port;
    vumo_mutex_unlock(a->lock);
    // A different source is only logged. The key or transaction check below decides whether the
    // peer address moves.
    if (other) dbg("th_p2ppunrecv datagram from another address than the peer's\n");
    header = vumo_rpc_Header{};
    if (!vumo_rpc_RpcHeader_decode(&header, &in)) continue;
    if (header.has_code && header.code != 0) continue;
    if (strcmp(header.method, "P2pConn") != 0) continue;
    if (header.rpc_type == 1) {
      // Repeated copies of the request end here, so they trigger no new burst of answers.
      if (answered) {
        dbg("th_p2ppunrecv a request after this side answered\n");
        continue;
      }
      RpcBody body{};
      if (!vumo_rpcBody_v1_decrypt(&header, &body)) continue;
      P2pConn_RpcRequest req{};
      if (!P2pConn_RpcRequest_decode(&req, &body)) continue;
      if (strncmp(req.security_key, a->security_key, sizeof a->security_key) != 0) {
        dbg("th_p2ppunrecv security key not matched\n");
        continue;
      }
      vumo_mutex_lock(a->lock);
      a->peer_ip = from_ip;
      a->peer_port = from_port;
      vumo_mutex_unlock(a->lock);
      uint32_t mask = g_local_mask.load();
      RpcBody ans{};
      out = RpcFrame{};
      // The answer echoes the request's transaction id and encrypt flag, because the other end
      // compares both with its own.
      if (!P2pConn_RpcResponse_encode(&ans, mask != 0 ? &mask : nullptr) ||
          !vumo_rpc_RpcHeader_encode(&out, kVersion, "P2pConn", 2, 0, "", &ans, header.trans_id,
                                     header.encrypt_flag))
        continue;
      bool ok = false;
      for (uint32_t i = 0; i < a->answer_count; ++i) {
        SendLocked(a, out, &ok);
        if (!ok) dbg("th_p2ppunrecv sending an answer copy failed\n");
      }
      // The last copy's result counts. If it failed, answered stays false and the next copy of the
      // request starts another burst.
      if (!ok) continue;
      answered = true;
      // The peer's answer came first, so this request completes the handshake and its mask is
      // used; in the opposite order the answer's mask is used.
      if (peer_answered) {
        a->protocol = Agree(req.has_tp, req.tp);
        SetFlag(&a->success);
        break;
      }
      continue;
    }
    if (header.rpc_type == 2) {
      RpcBody body{};
      if (!vumo_rpcBody_v1_decrypt(&header, &body)) continue;
      if (header.trans_id != a->trans_id || header.encrypt_flag != a->encrypt_flag) {
        dbg("th_p2ppunrecv answer of another transaction\n");
        continue;
      }
      vumo_mutex_lock(a->lock);
      a->peer_ip = from_ip;
      a->peer_port = from_port;
      vumo_mutex_unlock(a->lock);
      P2pConn_RpcResponse rsp{};
      bool decoded = P2pConn_RpcResponse_decode(&rsp, &body);
      if (!peer_answered && decoded) {
        peer_offered = rsp.has_tp;
        peer_mask = rsp.tp;
      }
      if (!decoded) dbg("th_p2ppunrecv P2pConn answer does not decode\n");
      else peer_answered = true;
      if (answered && peer_answered) {
        a->protocol = Agree(peer_offered, peer_mask);
        SetFlag(&a->success);
        break;
      }
    }
  }
  // Set on every exit, after success, so the sending loop stops early on failure too.
  SetFlag(&a->done);
  return nullptr;
}

}  // namespace

extern "C" {

uint32_t vumop2p_local_mask(void) { return g_local_mask.load(); }
void vumop2p_set_local_mask(uint32_t mask) { g_local_mask.store(mask); }

int vumop2ptrypeer(vumop2ptrypeer_arg* a) {
  if (a == nullptr) return 0;
  a->lock = vumo_mutex_create();
  if (a->lock == nullptr) {
    dbg("vumop2ptrypeer lock failed\n");
    return 0;
  }
  // The id, flags and protocol must be set before the thread starts, as it compares the id and
  // writes the rest.
  a->trans_id = vumo_gettransid();
  __atomic_store_n(&a->done, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&a->success, 0, __ATOMIC_RELEASE);
  a->protocol = -1;
  RpcBody body{};
  static thread_local RpcFrame frame;
  frame = RpcFrame{};
  uint32_t mask = g_local_mask.load();
  vumo_thread_t* th = nullptr;
  if (!P2pConn_RpcRequest_encode(&body, a->security_key, mask != 0 ? &mask : nullptr) ||
      !vumo_rpc_RpcHeader_encode(&frame, kVersion, "P2pConn", 1, 0, "", &body, a->trans_id, a->encrypt_flag)) {
    dbg("vumop2ptrypeer P2pConn encode failed\n");
  } else if ((th = vumo_thread_create(nullptr, nullptr, th_p2ppunrecv, a)) == nullptr) {
    dbg("vumop2ptrypeer th_p2ppunrecv start failed\n");
  } else {
    // The same frame is repeated, and each send reads the current peer address, so later copies
    // follow a verified move. With 20 requests, the 50,000 pauses add up to 1,000,000.
    for (uint32_t i = 0; i < a->request_count; ++i) {
      bool ok = false;
      SendLocked(a, frame, &ok);
      if (Flag(&a->done)) break;
      vumousleep(50000);
      if (Flag(&a->done)) break;
    }
  }
  // The thread uses the lock until it returns, so the join must come before the destroy.
  if (th != nullptr) vumo_thread_join(th);
  vumo_mutex_destroy(a->lock);
  a->lock = nullptr;
  return Flag(&a->success) ? 1 : 0;
}

}  // extern "C"
