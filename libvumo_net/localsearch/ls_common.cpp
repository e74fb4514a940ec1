// Shared pieces of the LAN search operations.
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "ls_internal.h"
#include "platform/clock.h"
#include "vumo_os.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

namespace vumo_lan {

// Builds and sends the search requests, decodes the replies and runs the receive loop that the
// listeners share. A search calls EncodeSearchFrames, OpenSearchSocket and SendBoth, then gives
// each datagram to DecodeReply and finishes the result with FixAddress and MarkVersion. A listener
// runs ListenWhile, whose handler starts with DecodeRequestHeader. Large work buffers are
// thread-local, so threads do not disturb each other, but a later call on the same thread
// overwrites them.
static_assert(sizeof(searchdevice_info) == sizeof(SearchDevice_RpcResponse));
// DecodeReply copies a decoded response into searchdevice_info as raw bytes, so the fields must
// sit at the same offsets. A field moved in only one of the structures stops the build here
// instead of giving shifted values.
static_assert(offsetof(searchdevice_info, device_id) == offsetof(SearchDevice_RpcResponse, device_id));
static_assert(offsetof(searchdevice_info, device_type) == offsetof(SearchDevice_RpcResponse, device_type));
static_assert(offsetof(searchdevice_info, has_value) == offsetof(SearchDevice_RpcResponse, has_search_value8));
static_assert(offsetof(searchdevice_info, value) == offsetof(SearchDevice_RpcResponse, search_value8));
static_assert(sizeof(SearchNVR_RpcResponse) == sizeof(SearchDevice_RpcResponse));
// Pins the layout that callers see: 360 bytes with p2pport at byte 164.
static_assert(sizeof(searchdevice_info) == 360 && offsetof(searchdevice_info, p2pport) == 164);

ErrnoText::ErrnoText() {
  // Read before anything else, because later library calls may change errno. For the same reason,
  // construct this object directly after the failing call.
  int err = errno;
  // The GNU strerror_r answers a pointer that may not be the buffer.
  const char* t = strerror_r(err, text, sizeof text);
  if (t != text) snprintf(text, sizeof text, "%s", t);
}

namespace {

// Encodes a v1 request: the 1 after the method is the request type, which answers carry as 2, and
// the 0 is the code.
bool EncodeV1(RpcFrame* frame, const char* method, RpcBody* body, uint32_t trans_id,
              uint32_t flag) {
  memset(frame, 0, sizeof *frame);
  return vumo_rpc_RpcHeader_encode(frame, kRpcVersion, method, 1, 0, "", body, trans_id, flag);
}

}  // namespace

bool EncodeSearchFrames(const char* prefix, const char* device_id, uint32_t device_type,
                        uint32_t encrypt_flag, bool with_v2, SearchFrames* frames) {
  // Taken once, so the frames of one search carry the same id. After a failure the frames may be
  // partly filled and must not be sent.
  uint32_t trans_id = vumo_transid_next();
  RpcBody body{};
  if (!SearchDevice_RpcRequest_encode(&body, device_id, &device_type)) {
    dbg("%s SearchDevice_RpcRequest_encode failed\n", prefix);
    return false;
  }
  if (!EncodeV1(&frames->device_v1, "SearchDevice", &body, trans_id, encrypt_flag)) {
    dbg("%s vumo_rpc_RpcHeader_encode SearchDevice failed\n", prefix);
    return false;
  }
  // Cleared between encodings so that fields of the SearchDevice body cannot remain in the
  // SearchNVR one.
  body = RpcBody{};
  if (!SearchNVR_RpcRequest_encode(&body, device_id)) {
    dbg("%s SearchNVR_RpcRequest_encode failed\n", prefix);
    return false;
  }
  if (!EncodeV1(&frames->nvr_v1, "SearchNVR", &body, trans_id, encrypt_flag)) {
    dbg("%s vumo_rpc_RpcHeader_encode SearchNVR failed\n", prefix);
    return false;
  }
  // Without v2, device_v2 keeps its old content; the caller must not send it.
  if (!with_v2) return true;
  body = RpcBody{};
  if (!SearchDevice_RpcRequest_encode_v2(&body, device_id, &device_type)) {
    dbg("%s SearchDevice_RpcRequest_encode_v2 failed\n", prefix);
    return false;
  }
  memset(&frames->device_v2, 0, sizeof frames->device_v2);
  // The v2 header carries a command number where v1 carries the method name, hence the lookup.
  if (!vumo_rpc_RpcHeader_encode_v2(&frames->device_v2, kV2Version, vumorpcv2_method2cmd("SearchDevice"), 1,
                                    0, "", &body, trans_id, encrypt_flag)) {
    dbg("%s vumo_rpc_RpcHeader_encode_v2 SearchDevice failed\n", prefix);
    return false;
  }
  return true;
}

// Tries the options in turn and stops at the first refusal, remembering its name for the log. On
// success the caller owns the descriptor and has to close it.
int OpenSearchSocket(const char* prefix, uint8_t ttl, bool* create_failed) {
  *create_failed = false;
  int fd = vumocreateudpsock_nobind();
  if (fd < 0) {
    dbg("%s vumocreateudpsock_nobind failed\n", prefix);
    *create_failed = true;
    return -1;
  }
  int on = 1;
  // With loopback off, the group copy of a request does not reach listeners on this same host; the
  // broadcast copy is not affected by this option.
  uint8_t loop = 0;
  const char* refused = nullptr;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    refused = "SO_BROADCAST";
  else if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
    refused = "IP_MULTICAST_LOOP";
  else if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
    refused = "IP_MULTICAST_TTL";
  if (refused == nullptr) return fd;
  // The error text is taken before the socket is closed, since closing may change errno.
  ErrnoText err;
  dbg("%s setting %s error[%s]\n", prefix, refused, err.text);
  vumoclosesock(fd);
  return -1;
}

// The second send is tried even when the first fails, as one working path is enough. Callers add
// up the counts and give up only when all sends failed: 6 for three frames, 4 for two.
int SendBoth(int fd, const RpcFrame& frame, const vumo_lan_endpoints& ep, uint16_t port) {
  int failed = 0;
  if (vumosendudpmsg(fd, frame.data, frame.length, ep.broadcast_ip, port) < 0) ++failed;
  if (vumosendudpmsg(fd, frame.data, frame.length, ep.group_ip, port) < 0) ++failed;
  return failed;
}

// Works in stages: header, code, decryption, then the body of a known method. The header fields
// are stored in reply before the code is judged, so a caller can log a refused reply although the
// result is false. A true result alone does not mean device data; the caller must also look at
// kind.
bool DecodeReply(bool v2, const uint8_t* data, int len, const DecodeTexts& texts, Reply* reply,
                 bool* header_ok) {
  *header_ok = false;
  *reply = Reply{};
  reply->v2 = v2;
  // A datagram longer than a frame cannot be one (checked before decoding).
  static thread_local RpcFrame frame;
  // Bounds the copy on both sides: a negative length becomes 0 and one above the frame size
  // becomes the frame size. The original len is tested again below, so a cut datagram is rejected
  // rather than decoded.
  frame.length = std::max(0, std::min(len, VUMO_RPC_FRAME_SIZE));
  memcpy(frame.data, data, static_cast<size_t>(frame.length));
  uint32_t code = 0;
  bool has_code = false;
  const char* method = nullptr;
  SearchDevice_RpcResponse device{};
  SearchNVR_RpcResponse nvr{};
  if (!v2) {
    static thread_local vumo_rpc_Header header;
    header = vumo_rpc_Header{};
    if (len > VUMO_RPC_FRAME_SIZE || !vumo_rpc_RpcHeader_decode(&header, &frame)) {
      dbg("%s\n", texts.header_failed);
      return false;
    }
    *header_ok = true;
    snprintf(reply->method, sizeof reply->method, "%s", header.method);
    snprintf(reply->version, sizeof reply->version, "%s", header.version);
    reply->rpc_type = header.rpc_type;
    has_code = header.has_code;
    code = header.code;
    reply->code = has_code ? code : 0;
    // A refusal has no device facts to read, so it ends here with *header_ok already true.
    if (has_code && code != 0) return false;
    static thread_local RpcBody body;
    body = RpcBody{};
    if (!vumo_rpcBody_v1_decrypt(&header, &body)) {
      dbg("%s\n", texts.decrypt_failed);
      return false;
    }
    method = reply->method;
    // Requests have type 1 and can arrive on the same socket. They end as true with kNone, which
    // the searches skip.
    if (reply->rpc_type != 2) return true;
    if (strcmp(method, "SearchDevice") == 0) {
      if (!SearchDevice_RpcResponse_decode(&device, &body)) {
        dbg("%s\n", texts.device_failed);
        return false;
      }
      // A whole-structure copy, valid only because the assertions at the top tie the two layouts
      // together.
      memcpy(&reply->info, &device, sizeof device);
      reply->kind = ReplyKind::kDevice;
    } else if (strcmp(method, "SearchNVR") == 0 && texts.nvr_failed != nullptr) {
      if (!SearchNVR_RpcResponse_decode(&nvr, &body)) {
        dbg("%s\n", texts.nvr_failed);
        return false;
      }
      memcpy(&reply->info, &nvr, sizeof nvr);
      reply->kind = ReplyKind::kNvr;
    }
    return true;
  }
  static thread_local rpcv2Header header2;
  header2 = rpcv2Header{};
  if (len > VUMO_RPC_FRAME_SIZE || !vumo_rpc_RpcHeader_decode_v2(&header2, &frame)) {
    dbg("%s\n", texts.header_failed);
    return false;
  }
  *header_ok = true;
  method = vumorpcv2_cmd2method(header2.cmd);
  // An unknown command may have no method name. It becomes an empty string, which fails the
  // SearchDevice comparison below and leaves kind at kNone.
  snprintf(reply->method, sizeof reply->method, "%s", method != nullptr ? method : "");
  reply->ver = header2.ver;
  reply->rpc_type = header2.rpc_type;
  reply->code = header2.has_code ? header2.code : 0;
  if (header2.has_code && header2.code != 0) return false;
  static thread_local RpcBodyV2 body2;
  body2 = RpcBodyV2{};
  if (!vumo_rpcBody_v2_decrypt(&header2, &body2)) {
    dbg("%s\n", texts.decrypt_failed);
    return false;
  }
  if (reply->rpc_type != 2 || strcmp(reply->method, "SearchDevice") != 0) return true;
  // The v2 body has its own type, while the response decoder takes an RpcBody. The length is
  // checked against the smaller of the concerns, the target array, before the bytes are moved
  // over.
  if (body2.length > VUMO_RPC_BODY_SIZE) {
    dbg("%s\n", texts.device_failed);
    return false;
  }
  static thread_local RpcBody body;
  body = RpcBody{};
  body.length = body2.length;
  memcpy(body.bytes, body2.bytes, static_cast<size_t>(body2.length));
  if (!SearchDevice_RpcResponse_decode_v2(&device, &body)) {
    dbg("%s\n", texts.device_failed);
    return false;
  }
  memcpy(&reply->info, &device, sizeof device);
  reply->kind = ReplyKind::kDevice;
  return true;
}

// Overwrites the last ten bytes of the 129-byte sn, so serial text from index 119 on is lost.
// Version text "0.1.2" fills indexes 119 to 123 and leaves zeros after it; v2 version 10 is
// written as "10". At most nine characters are stored, which keeps index 128 zero.
void MarkVersion(const Reply& reply, searchdevice_info* info) {
  char* slot = info->sn + 119;
  memset(slot, 0, 10);
  if (reply.v2)
    snprintf(slot, 10, "%u", reply.ver);
  else
    memcpy(slot, reply.version, strnlen(reply.version, 9));
}

// Uses the datagram's source address when the device reports a placeholder; another reported
// address stays, even if it differs from the sender's.
void FixAddress(searchdevice_info* info, uint32_t from_ip) {
  if (strcmp(info->ip, "222.222.222.222") == 0 || strcmp(info->ip, "0.0.0.0") == 0)
    vumo_inet_ntoa(from_ip, info->ip, sizeof info->ip);
}

// A pause of 25 ms sleeps about 10, 10 and 5 ms, so a cleared keep is noticed within roughly one
// step. With ms 0 it returns at once, true if keep still holds.
bool PauseWhile(uint32_t ms, const std::atomic<bool>& keep) {
  const uint64_t end = platform::NowMs() + ms;
  while (keep.load()) {
    uint64_t now = platform::NowMs();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 10)));
  }
  return false;
}

// Decrypting the body afterwards takes only the header, so finish with one request before decoding
// the next on the same thread: the next call overwrites the frame.
bool DecodeRequestHeader(const uint8_t* data, int len, vumo_rpc_Header* header) {
  static thread_local RpcFrame frame;
  *header = vumo_rpc_Header{};
  frame.length = len;
  memcpy(frame.data, data, static_cast<size_t>(len));
  return vumo_rpc_RpcHeader_decode(header, &frame);
}

// The outer loop makes sockets and the inner one serves a socket until an error, a false from
// handle or a cleared keep. Each way out of the inner loop passes the close, so one socket is open
// at a time.
void ListenWhile(const char* thread, const vumo_lan_endpoints& ep, uint16_t port,
                 const std::atomic<bool>& keep, DatagramHandler handle) {
  const vumo_lan_tuning& t = *vumo_lan_tuning_get();
  static thread_local uint8_t buf[kSmallBuf];
  const unsigned long tid = static_cast<unsigned long>(pthread_self());
  while (keep.load()) {
    int fd = vumocreateudpsock(0, port);
    if (fd < 0) {
      // The pause ends early on a stop, and the loop condition then ends the thread.
      PauseWhile(t.retry_ms, keep);
      continue;
    }
    // A unicast group setting (tests) is not joined.
    bool joined = !IN_MULTICAST(ep.group_ip);
    while (keep.load()) {
      // A failed join is tried again on each round. Broadcasts can still be received in the
      // meantime, so the failure does not end the loop.
      if (!joined) joined = vumoudpsock_join_multicast(fd, 0, ep.group_ip);
      // Set anew each round because vumoselect gets a pointer and may change the value. It also
      // bounds how long an idle listener takes to notice a stop.
      uint32_t wait = t.listen_wait_us;
      int r = vumoselect(fd, &wait);
      if (r < 0) {
        ErrnoText err;
        dbg("%s:[%lu] vumoselect error[%s]\n", thread, tid, err.text);
        break;
      }
      if (r == 0) continue;
      uint32_t ip = 0;
      uint16_t from_port = 0;
      int n = vumorecvudpmsg(fd, buf, sizeof buf, &ip, &from_port);
      if (n < 0) {
        dbg("%s:[%lu] vumorecvudpmsg failed\n", thread, tid);
        break;
      }
      if (!handle(fd, buf, n, ip, from_port)) break;
    }
    vumoclosesock(fd);
  }
}

}  // namespace vumo_lan
