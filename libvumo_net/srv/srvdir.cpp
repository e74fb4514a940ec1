// Directory and NAT server exchanges: one RPC request per short-lived socket.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"
#include "vumo_sock.h"
#include "vumo_srvdir.h"

namespace {

constexpr char kVersion[] = "0.1.2";
// Microseconds that each of the four NatGetInfo attempts in vumonatcheck waits. At 500,000, a
// second server that stays silent costs about 2 seconds before the verdict.
uint32_t g_stage2_wait_us = 500000;

// Callers pass thread_local frames, so the previous request is wiped before encoding. The trans_id
// and flag given here go into the header, and the answer is later compared with the same two
// values.
bool Frame(RpcFrame* frame, const char* method, RpcBody* body, uint32_t trans_id, uint32_t flag) {
  *frame = RpcFrame{};
  return vumo_rpc_RpcHeader_encode(frame, kVersion, method, 1, 0, "", body, trans_id, flag);
}

// The checks every answer passes: a header that decodes (id and flag only
// warned about), no code, the method as a response, a body that decrypts.
// *code gets a present non-zero code.
bool OpenAnswer(const char* fn, const uint8_t* data, int len, const char* method, uint32_t trans_id, uint32_t flag,
                RpcBody* body, uint32_t* code, bool* header_ok = nullptr) {
  // Thread-local, so exchanges on different threads cannot overwrite each other. The next
  // OpenAnswer on the same thread reuses both, so nothing may keep pointers into them.
  static thread_local RpcFrame in;
  static thread_local vumo_rpc_Header header;
  // Cleared before the first early return, so a refused length never leaves the caller's old value
  // in place.
  if (header_ok != nullptr) *header_ok = false;
  // The lower bound is the size of the length word; the upper one keeps the copy below within a
  // frame.
  if (len < 4 || len > VUMO_RPC_FRAME_SIZE) return false;
  in.length = len;
  memcpy(in.data, data, static_cast<size_t>(len));
  header = vumo_rpc_Header{};
  if (!vumo_rpc_RpcHeader_decode(&header, &in)) return false;
  if (header_ok != nullptr) *header_ok = true;
  if (header.trans_id != trans_id || header.encrypt_flag != flag) dbg("%s trans_id or encryptFlag not matched\n", fn);
  // Tested before the method and type, so a server's error code reaches the caller even when the
  // rest of the header does not match.
  if (header.has_code && header.code != 0) {
    if (code != nullptr) *code = header.code;
    dbg("%s server answered code %u\n", fn, header.code);
    return false;
  }
  // Type 2 marks a response; a request, such as the NatCheckData that vumonatcheck accepts,
  // carries type 1.
  if (strcmp(header.method, method) != 0 || header.rpc_type != 2) return false;
  *body = RpcBody{};
  return vumo_rpcBody_v1_decrypt(&header, body);
}

// Sends a frame over a new TCP connection and takes one answer (1200 bytes
// at most); the answer's length, or -1.
int TcpRoundTrip(uint32_t ip, uint16_t port, uint32_t timeout_us, const RpcFrame& frame, uint8_t* out) {
  // The connect and the wait for the answer each get the full timeout_us. With 3,000,000 they can
  // take up to 6 seconds together, and the send has its own waits on top.
  uint32_t wait = timeout_us;
  int fd = vumocreatetcpsock_timeout(ip, port, nullptr, nullptr, &wait);
  if (fd < 0) return -1;
  int n = -1;
  uint32_t left = timeout_us;
  // Only a complete send followed by a readable socket leads to a receive. A failed send, a
  // time-out or a select failure leaves n at -1 and still reaches the close below.
  if (vumosendtcpmsg(fd, frame.data, frame.length) == 0 && vumoselect(fd, &left) == 1)
    n = vumorecvtcpmsg(fd, out, VUMO_RPC_FRAME_SIZE);
  vumoclosesock(fd);
  return n;
}

using Decode = std::function<bool(const RpcBody&)>;

// UDP first (an answer only from the server's address and port), then TCP.
bool UdpThenTcp(const char* fn, uint32_t ip, uint16_t port, uint32_t timeout_us, const RpcFrame& frame,
                const char* method, uint32_t trans_id, uint32_t flag, const Decode& decode) {
  // The UDP and TCP tries share this buffer and body, so decode must copy out what it wants to
  // keep.
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  static thread_local RpcBody body;
  int fd = vumocreateudpsock_nobind();
  if (fd >= 0) {
    // UDP has a time budget of its own, and TcpRoundTrip then starts from the full timeout_us
    // again. With 1,000,000 a silent server can cost 1 second here, 1 for the connect and 1 for
    // the answer.
    uint32_t wait = timeout_us, from_ip = 0;
    uint16_t from_port = 0;
    int n = -1;
    if (vumosendudpmsg(fd, frame.data, frame.length, ip, port) >= 0 && vumoselect(fd, &wait) == 1)
      n = vumorecvudpmsg(fd, buf, sizeof buf, &from_ip, &from_port);
    vumoclosesock(fd);
    // One datagram is read per call. A stray one is not skipped to wait for the next; it ends the
    // UDP try.
    if (n > 0 && (from_ip != ip || from_port != port)) {
      dbg("%s udp answer from another sender, try tcp\n", fn);
    } else if (n > 0 && OpenAnswer(fn, buf, n, method, trans_id, flag, &body, nullptr) && decode(body)) {
      return true;
    } else {
      // A failed send, a time-out, an undecodable answer and an error code from the server all end
      // here, so a request refused over UDP is asked again over TCP.
      dbg("%s udp failed, try tcp\n", fn);
    }
  }
  // The same frame goes out again with the same trans_id, so a server that already got the UDP
  // copy sees that id twice.
  int n = TcpRoundTrip(ip, port, timeout_us, frame, buf);
  if (n <= 0) {
    dbg("%s tcp failed\n", fn);
    return false;
  }
  return OpenAnswer(fn, buf, n, method, trans_id, flag, &body, nullptr) && decode(body);
}

// Tests pointers for null only; empty strings pass. Type 1 needs device_id and device_hid, types 2
// and 5 need device_id, user_name and user_pass, and any other type is refused.
bool CheckCredentials(const char* fn, uint32_t auth_type, const char* device_id, const char* device_hid,
                      const char* user_name, const char* user_pass) {
  if (auth_type == 1) {
    if (device_id != nullptr && device_hid != nullptr) return true;
  } else if (auth_type == 2 || auth_type == 5) {
    if (device_id != nullptr && user_name != nullptr && user_pass != nullptr) return true;
  } else {
    dbg("%s UnKnown_authtype: %u\n", fn, auth_type);
    return false;
  }
  dbg("%s credentials missing for authtype %u\n", fn, auth_type);
  return false;
}

bool EncodeGetServ(const char* fn, RpcFrame* frame, uint32_t trans_id, uint32_t flag, uint32_t auth_type,
                   const char* device_id, const char* device_hid, const char* user_name, const char* user_pass,
                   size_t kind_count, const uint32_t* kinds, const char* sdk_version) {
  if (!CheckCredentials(fn, auth_type, device_id, device_hid, user_name, user_pass)) return false;
  // A null kinds is accepted only with a count of 0; up to 6 kinds may be asked for.
  if (kind_count > 6 || (kind_count > 0 && kinds == nullptr)) {
    dbg("%s getsrv_type count %zu invalid\n", fn, kind_count);
    return false;
  }
  RpcBody body{};
  if (!c2sGetServ_RpcRequest_encode(&body, auth_type, device_id, device_hid, user_name, user_pass, kind_count, kinds,
                                    sdk_version) ||
      !Frame(frame, "c2sGetServ", &body, trans_id, flag)) {
    dbg("%s c2sGetServ encode failed\n", fn);
    return false;
  }
  return true;
}

bool GetServOnce(const char* fn, uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t flag,
                 c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id, const char* device_hid,
                 const char* user_name, const char* user_pass, size_t kind_count, const uint32_t* kinds,
                 const char* sdk_version) {
  if (answer == nullptr) return false;
  static thread_local RpcFrame frame;
  const uint32_t trans_id = vumo_transid_next();
  if (!EncodeGetServ(fn, &frame, trans_id, flag, auth_type, device_id, device_hid, user_name, user_pass, kind_count,
                     kinds, sdk_version))
    return false;
  // The lambda holds a reference to answer, which is fine because UdpThenTcp runs it before
  // returning. It may run twice, so it clears *answer each time and a half-decoded UDP answer
  // cannot mix with the TCP one.
  return UdpThenTcp(fn, srv_ip, srv_port, timeout_us, frame, "c2sGetServ", trans_id, flag, [&](const RpcBody& b) {
    *answer = c2sGetServ_RpcResponse{};
    return c2sGetServ_RpcResponse_decode(answer, &b);
  });
}

// Sleeps ms on the library clock; false when the library stops meanwhile.
bool PauseWhileRunning(uint32_t ms) {
  // The end is fixed once, so slices that oversleep do not add up.
  const uint64_t end = platform::NowMs() + ms;
  while (vumo_lib_running()) {
    uint64_t now = platform::NowMs();
    if (now >= end) return true;
    // Slices of at most 10 ms let a library stop be noticed quickly: a 25 ms pause sleeps about
    // 10, 10 and 5. The subtraction cannot wrap, because now >= end has already returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 10)));
  }
  return false;
}

}  // namespace

extern "C" {

// TCP only, one try. *code is written only when the server answers with a non-zero code, so a
// caller should preset it to tell that refusal from a failed exchange. The unnamed int is ignored.
bool vumogetconnhelp_once(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, int, const char* user_name,
                          const char* user_pass, uint32_t auth_type, size_t id_count, const char (*ids)[49],
                          GetConnHelp_RpcResponse* answer, uint32_t* code) {
  const char* fn = "vumogetconnhelp_once";
  if (answer == nullptr || user_name == nullptr || user_pass == nullptr || id_count >= 6 ||
      (id_count > 0 && ids == nullptr)) {
    dbg("%s argument invalid\n", fn);
    return false;
  }
  RpcBody body{};
  static thread_local RpcFrame frame;
  const uint32_t trans_id = vumo_transid_next();
  // Always encrypted: the request carries the account's password.
  if (!GetConnHelp_RpcRequest_encode(&body, user_name, user_pass, auth_type, id_count, ids) ||
      !Frame(&frame, "GetConnHelp", &body, trans_id, 1)) {
    dbg("%s GetConnHelp encode failed\n", fn);
    return false;
  }
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  int n = TcpRoundTrip(srv_ip, srv_port, timeout_us, frame, buf);
  if (n <= 0) {
    dbg("%s exchange failed\n", fn);
    return false;
  }
  // body held the request until here; OpenAnswer clears it before decrypting the answer into it.
  if (!OpenAnswer(fn, buf, n, "GetConnHelp", trans_id, 1, &body, code)) return false;
  *answer = GetConnHelp_RpcResponse{};
  return GetConnHelp_RpcResponse_decode(answer, &body);
}

bool vumogetsrv_once(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                     c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id,
                     const char* device_hid, const char* user_name, const char* user_pass, size_t kind_count,
                     const uint32_t* kinds) {
  return GetServOnce("vumogetsrv_once", srv_ip, srv_port, timeout_us, encrypt_flag, answer, auth_type, device_id,
                     device_hid, user_name, user_pass, kind_count, kinds, nullptr);
}

bool vumogetsrv_once_with_sdkver(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                                 c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id,
                                 const char* device_hid, const char* user_name, const char* user_pass,
                                 size_t kind_count, const uint32_t* kinds, const char* sdk_version) {
  return GetServOnce("vumogetsrv_once_with_sdkver", srv_ip, srv_port, timeout_us, encrypt_flag, answer, auth_type,
                     device_id, device_hid, user_name, user_pass, kind_count, kinds, sdk_version);
}

// TCP only. Auth type 2 gets a single try; the other accepted types repeat until an answer decodes
// or the library stops, so the call can block for as long as the library runs.
bool vumogetsrv(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id, const char* device_hid,
                const char* user_name, const char* user_pass, size_t kind_count, const uint32_t* kinds) {
  const char* fn = "vumogetsrv";
  if (answer == nullptr) return false;
  static thread_local RpcFrame frame;
  const uint32_t trans_id = vumo_transid_next();
  // Encoded once, before the loop: every repetition sends the same bytes and trans_id, and bad
  // arguments fail at once instead of being retried.
  if (!EncodeGetServ(fn, &frame, trans_id, encrypt_flag, auth_type, device_id, device_hid, user_name, user_pass,
                     kind_count, kinds, nullptr))
    return false;
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  static thread_local RpcBody body;
  uint32_t left = timeout_us;  // shared by every repetition
  for (;;) {
    // timeout_us does not bound this connect; it covers only the wait for the answer.
    int fd = vumocreatetcpsock(srv_ip, srv_port, nullptr, nullptr);
    if (fd < 0) {
      if (auth_type == 2) return false;
      // Retries end when the library stops: nothing else would end them.
      if (!vumo_lib_running() || !PauseWhileRunning(3000)) return false;
      continue;
    }
    int n = -1;
    // A readable socket writes the time left back into left, while a time-out leaves it unchanged.
    // If an answer comes after 2 of 5 seconds and is refused, the next wait has 3 seconds.
    if (vumosendtcpmsg(fd, frame.data, frame.length) == 0 && vumoselect(fd, &left) == 1)
      n = vumorecvtcpmsg(fd, buf, sizeof buf);
    vumoclosesock(fd);
    bool header_ok = false;
    if (n > 0 && OpenAnswer(fn, buf, n, "c2sGetServ", trans_id, encrypt_flag, &body, nullptr, &header_ok)) {
      *answer = c2sGetServ_RpcResponse{};
      if (c2sGetServ_RpcResponse_decode(answer, &body)) return true;
    }
    if (auth_type == 2) return false;
    dbg("%s try_again\n", fn);
    // A server that was reached but gave no usable answer is tried again after 1 second, an
    // unreachable one after 3.
    if (!vumo_lib_running() || !PauseWhileRunning(1000)) return false;
  }
}

// Each stage 2 attempt reads the value as it starts. It is a plain variable, so set it while no
// other thread is in vumonatcheck.
void vumonatcheck_set_stage2_wait(uint32_t us) { g_stage2_wait_us = us; }

// Stage 1 sends NatOne and collects datagrams to see which senders get through; stage 2 compares
// the outside address and port two servers see. The caller owns fd, which stays open, and must
// fill info->local_ip beforehand.
bool vumonatcheck(int fd, uint32_t trans_id, uint32_t timeout_us, uint32_t flag, vumovideo_natinfo* info,
                  uint32_t nat_ip, uint16_t nat_port, uint32_t auth_type, const char* device_id,
                  const char* device_hid, const char* user_name, const char* user_pass) {
  const char* fn = "vumonatcheck";
  if (info == nullptr || fd < 0) return false;
  info->nat_type = -1;
  info->outside_ip = info->outside_port = 0;
  RpcBody body{};
  static thread_local RpcFrame frame;
  if (!NatOne_RpcRequest_encode(&body, auth_type, device_id, device_hid, user_name, user_pass) ||
      !Frame(&frame, "NatOne", &body, trans_id, flag)) {
    dbg("%s NatOne encode failed\n", fn);
    return false;
  }
  // A send that fails is a verdict, not an error: the call returns true with
  // NETWORK_NOT_AVAILABLE.
  if (vumosendudpmsg(fd, frame.data, frame.length, nat_ip, nat_port) < 0) {
    info->nat_type = NETWORK_NOT_AVAILABLE;
    return true;
  }
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  static thread_local vumo_rpc_Header header;
  static thread_local RpcFrame in;
  bool one = false, same_check = false, other_check = false;
  uint16_t same_port = 0, other_port = 0;
  uint32_t other_ip = 0;
  NatOne_RpcResponse rsp{};
  // One budget for all of stage 1: after a datagram at 400,000 of 3,000,000, the next wait has
  // 2,600,000. A time-out is the normal end of collecting.
  uint32_t left = timeout_us;
  for (;;) {
    int r = vumoselect(fd, &left);
    if (r < 0) return false;
    if (r == 0) break;
    uint32_t from_ip = 0;
    uint16_t from_port = 0;
    int n = vumorecvudpmsg(fd, buf, sizeof buf, &from_ip, &from_port);
    if (n <= 0) continue;
    in.length = n;
    memcpy(in.data, buf, static_cast<size_t>(n));
    header = vumo_rpc_Header{};
    if (!vumo_rpc_RpcHeader_decode(&header, &in)) return false;
    bool is_one = strcmp(header.method, "NatOne") == 0 && header.rpc_type == 2;
    bool is_check = strcmp(header.method, "NatCheckData") == 0 && header.rpc_type == 1;
    if (!is_one && !is_check) continue;
    // Unlike OpenAnswer, a mismatch is dropped here: the caller's socket can still receive
    // datagrams that belong to an earlier exchange.
    if (header.trans_id != trans_id || header.encrypt_flag != flag) continue;
    if (header.has_code && header.code != 0) return false;
    body = RpcBody{};
    if (!vumo_rpcBody_v1_decrypt(&header, &body)) return false;
    if (is_one) {
      if (one || from_ip != nat_ip || from_port != nat_port) continue;
      rsp = NatOne_RpcResponse{};
      if (!NatOne_RpcResponse_decode(&rsp, &body)) return false;
      one = true;
      info->outside_ip = vumo_ntohl(vumo_inet_addr(rsp.outside_ip));
      info->outside_port = rsp.outside_port;
      // The server sees the host's own address, so nothing translates it and no further test is
      // needed.
      if (info->outside_ip == info->local_ip) {
        info->nat_type = OPEN_IP;
        return true;
      }
      // Datagrams can arrive in either order; here the check from another address came before the
      // NatOne answer.
      if (other_check) {
        info->nat_type = FULL_CONE;
        return true;
      }
      continue;
    }
    NatCheckData_RpcRequest check{};
    if (!NatCheckData_RpcRequest_decode(&check, &body) || strcmp(check.write_body, "NatCheckData") != 0) return false;
    if (from_ip == nat_ip) {
      same_check = true;
      same_port = from_port;
    } else {
      other_check = true;
      other_ip = from_ip;
      other_port = from_port;
      // With both in hand, waiting longer adds nothing. Without the NatOne answer the loop goes
      // on, because addr2 comes from it.
      if (one) break;
    }
  }
  // Skipped datagrams do not count, so traffic with another trans_id still ends as UDP_BLOCKED.
  if (!one && !same_check && !other_check) {
    info->nat_type = UDP_BLOCKED;
    return true;
  }
  // A check got through but the NatOne answer did not, so neither the outside address nor the
  // second server is known.
  if (!one) return false;
  const uint32_t ip2 = vumo_ntohl(vumo_inet_addr(rsp.addr2.ip2));
  // Tested before same_check, since a packet from an address the host never sent to shows a more
  // open NAT than one from the same address on another port.
  if (other_check) {
    if (other_ip == ip2 && other_port == rsp.addr2.p2) info->nat_type = FULL_CONE;
    return true;
  }
  if (same_check) {
    if (same_port == rsp.nat_port2) info->nat_type = RESTRICTED_CONE;
    return true;
  }
  // Stage 2: ask the second server what it sees.
  body = RpcBody{};
  // trans_id + 3 sets stage 2 apart: with trans_id 100, a late stage 1 datagram still carries 100
  // and fails the comparison with 103.
  if (!NatGetInfo_RpcRequest_encode(&body, auth_type, device_id, device_hid, user_name, user_pass) ||
      !Frame(&frame, "NatGetInfo", &body, trans_id + 3, flag))
    return false;
  // UDP may lose the request or the answer, so the same frame is sent up to four times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (vumosendudpmsg(fd, frame.data, frame.length, ip2, static_cast<uint16_t>(rsp.addr2.p2)) < 0) {
      info->nat_type = NETWORK_NOT_AVAILABLE;
      return true;
    }
    uint32_t wait = g_stage2_wait_us;
    // Datagrams that do not match are skipped without using up the attempt; they only cost the
    // time that passed.
    for (;;) {
      int r = vumoselect(fd, &wait);
      if (r < 0) return false;
      if (r == 0) break;
      uint32_t from_ip = 0;
      uint16_t from_port = 0;
      int n = vumorecvudpmsg(fd, buf, sizeof buf, &from_ip, &from_port);
      if (n <= 0 || from_ip != ip2) continue;
      in.length = n;
      memcpy(in.data, buf, static_cast<size_t>(n));
      header = vumo_rpc_Header{};
      if (!vumo_rpc_RpcHeader_decode(&header, &in)) return false;
      if (header.trans_id != trans_id + 3 || header.encrypt_flag != flag) continue;
      if (header.has_code && header.code != 0) return false;
      if (strcmp(header.method, "NatGetInfo") != 0 || header.rpc_type != 2) continue;
      body = RpcBody{};
      NatGetInfo_RpcResponse got{};
      if (!vumo_rpcBody_v1_decrypt(&header, &body) || !NatGetInfo_RpcResponse_decode(&got, &body)) return false;
      const uint32_t seen_ip = vumo_ntohl(vumo_inet_addr(got.outside_ip));
      // A different address means DYNAMIC_IP. With equal addresses the port decides: if the first
      // server saw 40000, then 40000 again gives RESTRICTED_PORT_CONE and 40001 gives
      // SYMMETRIC_NAT.
      if (seen_ip != info->outside_ip)
        info->nat_type = DYNAMIC_IP;
      else
        info->nat_type = got.outside_port == info->outside_port ? RESTRICTED_PORT_CONE : SYMMETRIC_NAT;
      return true;
    }
  }
  info->nat_type = SYMMETRIC_NAT;
  return true;
}

bool vumoputnatinfo(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t flag, uint32_t auth_type,
                    const char* device_id, const char* device_hid, const char* user_name, const char* user_pass,
                    uint32_t upnp_status, uint32_t upnp_ip, uint32_t upnp_value, uint16_t upnp_port,
                    int32_t nat_type, uint32_t local_ip, uint16_t local_port, uint32_t outside_ip,
                    uint16_t outside_port, uint8_t* use_upnp) {
  const char* fn = "vumoputnatinfo";
  // Narrower than CheckCredentials alone: type 5 is refused here.
  if (use_upnp == nullptr || (auth_type != 1 && auth_type != 2) ||
      !CheckCredentials(fn, auth_type, device_id, device_hid, user_name, user_pass))
    return false;
  char upnp[16], local[16], outside[16];
  vumo_inet_ntoa(upnp_ip, upnp, sizeof upnp);
  vumo_inet_ntoa(local_ip, local, sizeof local);
  vumo_inet_ntoa(outside_ip, outside, sizeof outside);
  RpcBody body{};
  static thread_local RpcFrame frame;
  const uint32_t trans_id = vumo_transid_next();
  const bool with_upnp = upnp_status == 1;
  // upnp_status is sent as given, but its value, port and address go out only for status 1;
  // otherwise they are 0, 0 and null. A nat_type of -1 travels as 4294967295.
  if (!PutNatInfo_RpcRequest_encode(&body, auth_type, device_id, device_hid, user_name, user_pass, upnp_status,
                                    with_upnp ? upnp_value : 0, with_upnp ? upnp_port : 0,
                                    with_upnp ? upnp : nullptr, static_cast<uint32_t>(nat_type), local, local_port,
                                    outside, outside_port) ||
      !Frame(&frame, "PutNatInfo", &body, trans_id, flag)) {
    dbg("%s PutNatInfo encode failed\n", fn);
    return false;
  }
  return UdpThenTcp(fn, srv_ip, srv_port, timeout_us, frame, "PutNatInfo", trans_id, flag, [&](const RpcBody& b) {
    PutNatInfo_RpcResponse rsp{};
    // *use_upnp is written only after a decode that succeeds, so a false return leaves it
    // untouched. An absent field or any value but 1 gives 0.
    if (!PutNatInfo_RpcResponse_decode(&rsp, &b)) return false;
    *use_upnp = rsp.has_upnp_use && rsp.upnp_use == 1 ? 1 : 0;
    return true;
  });
}

}  // extern "C"
