// Device connection set-up: the local, UPnP, P2P and relay attempts and the
// EchoTest handshake that every new connection runs before it is handed out.
#include <string.h>
#include <sys/random.h>

#include <string>

#include "platform/clock.h"
#include "platform/profile.h"
#include "vumo_conn.h"
#include "vumo_digest.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"
#include "vumo_sock.h"

namespace {

// Each connect call opens a socket, runs an RPC exchange on it and wraps it in a
// vumo_oqtconn_adv_t, which Finish takes through vumoconnhandshake. The local and UPnP routes
// share LocalAuthConnect over TCP; the UPnP and P2P routes first ask the P2P server through
// StartP2pInit over UDP; the relay route has its own exchange. Waits are cut into slices that test
// the running flag, so a stop ends an attempt with 8035. A failed attempt returns null with a
// number in *code. The large frame buffers are thread_local, so attempts on different threads do
// not share them.
constexpr char kVersion[] = "0.1.2";
constexpr int kRecvMax = 8192;

// One value each, shared with the devices; settings may replace them.
const char* const kSaltDefaults[3] = {"Vq7Lm2Xr9T", "kD4wP8sZ", "Hn3bY6cJf"};
// The three arrays run in parallel by salt index. The widths are the lengths of the defaults, and
// a setting of another length is ignored, so a new default needs its width changed too.
const int kSaltWidths[3] = {10, 8, 9};
const char* const kSaltKeys[3] = {"LocalAuthSaltA", "LocalAuthSaltB", "LocalAuthSaltC"};

// Clears the frame first, because callers pass thread_local frames that may still hold an earlier
// message. The last argument is the encryption flag, which requests carrying an account password
// to a server set to 1.
bool Frame(RpcFrame* frame, const char* method, uint32_t type, RpcBody* body, uint32_t trans_id, uint32_t flag) {
  *frame = RpcFrame{};
  return vumo_rpc_RpcHeader_encode(frame, kVersion, method, type, 0, "", body, trans_id, flag);
}

std::string IpText(uint32_t ip) {
  char buf[16];
  vumo_inet_ntoa(ip, buf, sizeof buf);
  return buf;
}

uint32_t ParseIp(const char* text) { return vumo_ntohl(vumo_inet_addr(text)); }

// Waits in slices of 200,000 µs; each slice tests the running flag first.
// 0 readable, else the code to end the attempt with.
int WaitSlice(int fd, uint32_t* slices, int timeout_code) {
  // The slice count belongs to the caller and keeps falling over several calls, so one budget
  // covers a whole exchange and not just one message.
  for (;;) {
    if (!vumo_lib_running()) return 8035;
    if (*slices == 0) return timeout_code;
    // Charged before the wait, so a message that arrives at once still costs a full slice. A peer
    // that keeps sending frames nobody wants therefore cannot hold the loop open for ever.
    --*slices;
    uint32_t wait = VUMO_CONN_SLICE_US;
    int r = vumoselect(fd, &wait);
    if (r < 0) return 8017;
    if (r == 1) return 0;
  }
}

// Gives one slice more than the whole slices in the timeout: 1,000,000 µs gives 6, 250,000 gives 2
// and 0 gives 1, so there is at least one wait. The sum is made in 64 bits because a timeout near
// the 32-bit limit would wrap.
uint32_t Slices(uint32_t timeout_us) {
  return static_cast<uint32_t>((static_cast<uint64_t>(timeout_us) + VUMO_CONN_SLICE_US) / VUMO_CONN_SLICE_US);
}

// A frame that decodes, with its header; false skips it.
bool ReadHeader(const uint8_t* data, int len, vumo_rpc_Header* header) {
  static thread_local RpcFrame in;
  // Also stops zero and negative lengths before the copy. The header is left untouched on this
  // path, so callers must test the result before reading it.
  if (len < 4 || len > VUMO_RPC_FRAME_SIZE) return false;
  in.length = len;
  memcpy(in.data, data, static_cast<size_t>(len));
  *header = vumo_rpc_Header{};
  return vumo_rpc_RpcHeader_decode(header, &in);
}

// In the exchanges here type 1 marks a request and type 2 its answer, so the same method name can
// mean either direction.
bool Is(const vumo_rpc_Header& h, const char* method, uint32_t type) {
  return h.rpc_type == type && strcmp(h.method, method) == 0;
}

// The result is terminated and padded with zeros: a size of 17 keeps at most 16 characters. A null
// src gives an empty text. The size must be at least 1, and src must not lie inside dst, which is
// cleared before src is read.
void CopyText(char* dst, size_t size, const char* src) {
  memset(dst, 0, size);
  if (src != nullptr) memcpy(dst, src, strnlen(src, size - 1));
}

// Null means that the allocation failed and the socket still belongs to the caller. Kind and
// socket are stored twice, since the pub part is what vumooqtconn_adv_copy hands out on its own.
vumo_oqtconn_adv_t* MakeRecord(int kind, int fd, int32_t mode, uint32_t peer_ip, uint16_t peer_port,
                               uint32_t local_ip, uint16_t local_port, const char* key, const char* ver,
                               const char* device_id) {
  auto* c = static_cast<vumo_oqtconn_adv_t*>(vumocalloc(1, sizeof(vumo_oqtconn_adv_t)));
  if (c == nullptr) return nullptr;
  c->kind = kind;
  c->socket = fd;
  c->pub.kind = kind;
  c->pub.socket = fd;
  c->pub.conn_mode = mode;
  c->pub.peer_ip = peer_ip;
  c->pub.peer_port = peer_port;
  c->pub.local_ip = local_ip;
  c->pub.local_port = local_port;
  CopyText(c->pub.security_key, 49, key);
  CopyText(c->pub.device_ver, sizeof c->pub.device_ver, ver);
  CopyText(c->device_id, sizeof c->device_id, device_id);
  return c;
}

// Hands the record out after the handshake, or frees it with the code.
vumo_oqtconn_adv_t* Finish(vumo_oqtconn_adv_t* c, const char* ver, int32_t* code) {
  int r = vumoconnhandshake(c, ver);
  if (r != 0) {
    // The handshake leaves the connection open when it fails, so it is closed here and the caller
    // must not touch c again.
    vumooqtcloseconn(c);
    *code = r;
    return nullptr;
  }
  *code = 0;
  return c;
}

// The LocalAuth request of the first round: the time for versions above
// "0.0.8", keys A and B otherwise.
bool FirstLocalAuth(RpcFrame* frame, const char* device_id, const char* ver, uint32_t trans_id) {
  RpcBody body{};
  bool ok;
  // "0.0.8" itself and an empty version, which sorts below it, both take the key branch.
  if (strcmp(ver, "0.0.8") > 0) {
    int64_t now = vumo_time();
    ok = LocalAuth_RpcRequest_encode(&body, "", "", &now, nullptr);
  } else {
    char a[33], b[33];
    vumolocalauth_keys(device_id, a, b);
    ok = LocalAuth_RpcRequest_encode(&body, a, b, nullptr, nullptr);
  }
  return ok && Frame(frame, "LocalAuth", 1, &body, trans_id, static_cast<uint32_t>(vumo_lib_encrypt_flag()));
}

// The second round carries only the answer to the challenge; user, password and time stay empty.
// It goes out under the transaction id of the first request.
bool ChallengeLocalAuth(RpcFrame* frame, const char* answer, uint32_t trans_id) {
  RpcBody body{};
  return LocalAuth_RpcRequest_encode(&body, "", "", nullptr, answer) &&
         Frame(frame, "LocalAuth", 1, &body, trans_id, static_cast<uint32_t>(vumo_lib_encrypt_flag()));
}

// Lets one exchange serve two routes that report failures differently. If the header carries code
// 401, the local route returns 401 itself, while the UPnP route, with header_code set, returns
// 5018.
struct LocalCodes {
  // In order: the slices ran out, the challenge answer could not be built, the device replied with
  // a nonzero auth_code.
  int exhausted, build_answer, refused, header_code;  // header_code 0: pass the header's code
  bool strict;       // undecodable answers end the attempt (3002)
  // False for a login with user name and password; a check_msg is then ignored and auth_code
  // decides.
  bool challenges;   // answer challenges
};

// The LocalAuth exchange on a connected socket: 0 with the answer's key.
int LocalAuthExchange(int fd, const char* device_id, uint32_t trans_id, uint32_t slices, const LocalCodes& codes,
                      char* key) {
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  static thread_local RpcFrame frame;
  vumo_rpc_Header header;
  for (;;) {
    // The slices are not refilled after a challenge, so both rounds share the time left from the
    // connect.
    int w = WaitSlice(fd, &slices, codes.exhausted);
    if (w != 0) return w;
    int n = vumorecvtcpmsg(fd, buf, sizeof buf);
    if (n < 0) return 8018;
    if (!ReadHeader(buf, n, &header)) {
      if (codes.strict) return 3002;
      continue;
    }
    // Tested before the method name and before decryption, so an error code in a frame of another
    // method ends the exchange too.
    if (header.has_code && header.code != 0)
      return codes.header_code != 0 ? codes.header_code : static_cast<int>(header.code);
    RpcBody body{};
    if (!vumo_rpcBody_v1_decrypt(&header, &body)) {
      if (codes.strict) return 3002;
      continue;
    }
    // Frames of other methods are passed over even in strict mode; strict concerns only what
    // cannot be decoded.
    if (!Is(header, "LocalAuth", 2)) continue;
    LocalAuth_RpcResponse rsp{};
    if (!LocalAuth_RpcResponse_decode(&rsp, &body)) {
      if (codes.strict) return 3002;
      continue;
    }
    if (rsp.has_check_msg && codes.challenges) {
      char answer[33];
      // The answer is built from the header of the device's reply, so the type that goes into the
      // hash is 2, not the 1 of the request.
      if (!vumolocalauth_new_construct_ans_msg(rsp.check_msg, header.method, header.rpc_type, header.trans_id,
                                               device_id, answer))
        return codes.build_answer;
      if (!ChallengeLocalAuth(&frame, answer, trans_id)) return 3002;
      if (vumosendtcpmsg(fd, frame.data, frame.length) != 0) return 8010;
      // The verdict comes in a later answer. A further challenge is answered the same way until
      // the slices run out.
      continue;
    }
    if (rsp.auth_code != 0) return codes.refused;
    // An answer without a key still counts as success and leaves an empty key.
    CopyText(key, 49, rsp.has_security_key ? rsp.security_key : "");
    return 0;
  }
}

// Where a TCP connection runs: the connection record's mode and addresses.
struct TcpRoute {
  int32_t mode;
  uint32_t peer_ip;
  uint16_t peer_port;
  uint32_t local_ip;
  uint16_t local_port;
};

// Sends the LocalAuth frame on the connected fd, runs the exchange and makes
// the connection of its key; null with *code set (fd closed) on a failure.
vumo_oqtconn_adv_t* LocalAuthConnect(const char* fn, int fd, const RpcFrame& frame, const char* device_id,
                                     uint32_t trans_id, uint32_t left_us, const LocalCodes& codes,
                                     const TcpRoute& route, const char* ver, int32_t* code) {
  // The starting value is the code for a failed send; it stays in place when the exchange is never
  // entered.
  int r = 8010;
  char key[49] = {};
  if (vumosendtcpmsg(fd, frame.data, frame.length) == 0)
    r = LocalAuthExchange(fd, device_id, trans_id, Slices(left_us), codes, key);
  if (r != 0) {
    dbg("%s failed: %d\n", fn, r);
    vumoclosesock(fd);
    *code = r;
    return nullptr;
  }
  // Once the record exists it carries fd, so from here on Finish does the closing. Only when there
  // is no record must fd be closed by hand.
  vumo_oqtconn_adv_t* c = MakeRecord(VUMO_OQTCONN_KIND_TCP, fd, route.mode, route.peer_ip, route.peer_port,
                                     route.local_ip, route.local_port, key, ver, device_id);
  if (c == nullptr) {
    vumoclosesock(fd);
    *code = 3003;
    return nullptr;
  }
  return Finish(c, ver, code);
}

// With automatic set, user and pass are null: the request is built from the device id and version,
// and challenges are answered. Otherwise the given name and password are sent. The frame is built
// before the socket is opened, so an encode failure has nothing to close.
vumo_oqtconn_adv_t* Local(const char* device_id, const char* user, const char* pass, bool automatic,
                          const vumovideo_localinfo* info, uint32_t timeout_us, int32_t* code) {
  const char* fn = automatic ? "vumooqtconnbylocal_auto" : "vumooqtconnbylocal";
  const uint32_t trans_id = vumo_gettransid();
  char ver[17];
  CopyText(ver, sizeof ver, info->text);
  static thread_local RpcFrame frame;
  bool ok;
  if (automatic) {
    ok = FirstLocalAuth(&frame, device_id, ver, trans_id);
  } else {
    RpcBody body{};
    ok = LocalAuth_RpcRequest_encode(&body, user, pass, nullptr, nullptr) &&
         Frame(&frame, "LocalAuth", 1, &body, trans_id, static_cast<uint32_t>(vumo_lib_encrypt_flag()));
  }
  if (!ok) {
    dbg("%s LocalAuth encode failed\n", fn);
    *code = 3002;
    return nullptr;
  }
  // Checked here because the connect that follows may use up the whole timeout.
  if (!vumo_lib_running()) {
    *code = 8035;
    return nullptr;
  }
  // Passed by address to the connect; what remains afterwards is the time for the LocalAuth
  // exchange.
  uint32_t left = timeout_us, local_ip = 0;
  uint16_t local_port = 0;
  int fd = vumocreatetcpsock_timeout(info->ip, info->port, &local_ip, &local_port, &left);
  if (fd < 0) {
    dbg("%s connect %s:%u failed\n", fn, IpText(info->ip).c_str(), info->port);
    *code = 8005;
    return nullptr;
  }
  // Not strict: an answer that cannot be read is skipped and the wait goes on. The zero passes the
  // device's own error code through to the caller.
  const LocalCodes codes{8009, 8003, 8016, 0, false, automatic};
  return LocalAuthConnect(fn, fd, frame, device_id, trans_id, left, codes,
                          TcpRoute{VUMO_CONN_MODE_LOCAL, info->ip, info->port, local_ip, local_port}, ver,
                          code);
}

// The local address in the request must be the one the UDP socket is bound to. p2p_attempt is 0
// when the UPnP route only wants the mapping and 1 when a P2P connection is to follow.
bool P2pInitFrame(RpcFrame* frame, const char* device_id, const char* user, const char* pass, uint32_t auth_type,
                  uint32_t local_ip, uint16_t local_port, uint32_t p2p_attempt, int32_t nat_type) {
  RpcBody body{};
  std::string ip = IpText(local_ip);
  // The request carries the account's password: always encrypted.
  return P2pInit_RpcRequest_encode(&body, auth_type, device_id, "", user, pass, device_id, ip.c_str(), local_port,
                                   p2p_attempt, 0, 0, 0, 0, nullptr, static_cast<uint32_t>(nat_type), "") &&
         Frame(frame, "P2pInit", 1, &body, vumo_gettransid(), 1);
}

// Sends the P2pInit frame to the P2P server three times, 10 ms apart.
bool SendThrice(int fd, const RpcFrame& frame, uint32_t ip, uint16_t port) {
  // UDP may lose a datagram, hence the repeats. They are the same frame with the same transaction
  // id, so more than one answer can come back and the readers must put up with duplicates.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) vumousleep(10000);
    if (vumosendudpmsg(fd, frame.data, frame.length, ip, port) != 0) return false;
  }
  return true;
}

// Opens a UDP socket toward the P2P server and sends it P2pInit from there:
// the socket, or -1 with *code set.
int StartP2pInit(const char* fn, RpcFrame* frame, const char* device_id, const char* user_name,
                 const char* user_pass, uint32_t auth_type, const vumovideo_p2pinfo& p2p, uint32_t p2p_attempt,
                 uint32_t* local_ip, uint16_t* local_port, int32_t* code) {
  // Comes first because the address it finds is both written into the request and used to bind the
  // socket below.
  if (!vumogetlocaladdr(local_ip, local_port, p2p.p2p_ip, p2p.p2p_port)) {
    *code = 5001;
    return -1;
  }
  if (!P2pInitFrame(frame, device_id, user_name, user_pass, auth_type, *local_ip, *local_port, p2p_attempt,
                    p2p.nat_type)) {
    dbg("%s P2pInit encode failed\n", fn);
    *code = 3002;
    return -1;
  }
  // Bound to the pair that the request names, so that the server is told the address the datagrams
  // really leave from.
  int udp = vumocreateudpsock(*local_ip, *local_port);
  if (udp < 0) {
    *code = 8005;
    return -1;
  }
  if (!SendThrice(udp, *frame, p2p.p2p_ip, p2p.p2p_port)) {
    vumoclosesock(udp);
    *code = 8010;
    return -1;
  }
  return udp;
}

// Reads one datagram of the P2P server's: 1 with its header and body, 0 for
// one to pass over, -1 when the socket fails (then closed, *code 8018).
int ReadP2pDatagram(int udp, vumo_rpc_Header* header, RpcBody* body, int32_t* code) {
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  uint32_t from_ip;
  uint16_t from_port;
  int n = vumorecvudpmsg(udp, buf, sizeof buf, &from_ip, &from_port);
  // The socket is closed here, so a caller that sees -1 returns without closing it a second time.
  if (n < 0) {
    vumoclosesock(udp);
    *code = 8018;
    return -1;
  }
  // Header and body must both come out; anything else is 0 and costs the caller one slice.
  return ReadHeader(buf, n, header) && vumo_rpcBody_v1_decrypt(header, body) ? 1 : 0;
}

}  // namespace

extern "C" {

// Returns buf, or null for an unknown index or a buffer without room for the terminator: salt 0
// needs 11 bytes. The callers here append the result to a string without a test, which their
// 16-byte buffers and fixed indexes allow.
const char* vumolocalauth_salt(int which, char* buf, int size) {
  if (which < 0 || which > 2 || buf == nullptr || size <= kSaltWidths[which]) return nullptr;
  std::string v;
  platform::Profile p = platform::AppProfile();
  if (!p.GetString("vumooqtvideo", kSaltKeys[which], &v) || static_cast<int>(v.size()) != kSaltWidths[which])
    v = kSaltDefaults[which];
  CopyText(buf, static_cast<size_t>(size), v.c_str());
  return buf;
}

// Each key is the hex MD5 of the device id followed by salt A or B, so both outputs need room for
// 33 bytes. A null device id counts as empty.
void vumolocalauth_keys(const char* device_id, char* key_a, char* key_b) {
  char salt[16];
  std::string a = std::string(device_id != nullptr ? device_id : "") + vumolocalauth_salt(0, salt, sizeof salt);
  vumo_md5_hex(a.data(), static_cast<int>(a.size()), key_a);
  // The salt buffer can be used again because the first salt was already copied into a.
  std::string b = std::string(device_id != nullptr ? device_id : "") + vumolocalauth_salt(1, salt, sizeof salt);
  vumo_md5_hex(b.data(), static_cast<int>(b.size()), key_b);
}

// Hashes twice: first the request's identity with salt C, then the hex of that followed by
// check_msg. The message may have up to 32 characters and the device id up to 48; out needs 33
// bytes and is not written when false is returned.
bool vumolocalauth_new_construct_ans_msg(const char* check_msg, const char* method, uint32_t rpc_type,
                                         uint32_t trans_id, const char* device_id, char* out) {
  if (check_msg == nullptr || method == nullptr || device_id == nullptr || out == nullptr ||
      strlen(check_msg) >= 33 || strlen(device_id) >= 49) {
    dbg("vumolocalauth_new_construct_ans_msg argument invalid\n");
    return false;
  }
  char salt[16];
  // For method "LocalAuth", type 2, transaction 57 and device "dev1" the text is
  // "LocalAuth257dev1" followed by the salt. No separators are added, and both ends must build the
  // same text.
  std::string first = std::string(method) + std::to_string(rpc_type) + std::to_string(trans_id) + device_id +
                      vumolocalauth_salt(2, salt, sizeof salt);
  char hex[33];
  vumo_md5_hex(first.data(), static_cast<int>(first.size()), hex);
  std::string second = std::string(hex) + check_msg;
  vumo_md5_hex(second.data(), static_cast<int>(second.size()), out);
  return true;
}

// The hex MD5 of the two ids is hashed again with the current time appended, so the same device
// gets different messages at different times.
bool vumolocalauth_new_construct_check_msg(const char* device_id, const char* device_hid, char* out) {
  if (device_id == nullptr || device_hid == nullptr || out == nullptr || strlen(device_id) >= 49 ||
      strlen(device_hid) >= 49) {
    dbg("vumolocalauth_new_construct_check_msg argument invalid\n");
    return false;
  }
  std::string first = std::string(device_id) + device_hid;
  char hex[33];
  vumo_md5_hex(first.data(), static_cast<int>(first.size()), hex);
  const int64_t now = vumo_time();
  char tail[40];
  // Prints the low half of the time as a signed number, then the high half: 1700000000 becomes
  // "17000000000", and 2147483648 becomes "-21474836480". At most 21 characters result, which fits
  // tail.
  snprintf(tail, sizeof tail, "%d%u", static_cast<int32_t>(static_cast<uint32_t>(now)),
           static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
  std::string second = std::string(hex) + tail;
  vumo_md5_hex(second.data(), static_cast<int>(second.size()), out);
  return true;
}

// Returns 0 or a failure code and never closes c; that is left to the caller, as in Finish. A
// version below "0.0.3" does nothing, "0.0.3" sends EchoTest without waiting, and "0.0.4" or later
// also waits for the answer. A missing version counts as "0.0.5" and so takes the full exchange.
int vumoconnhandshake(vumo_oqtconn_adv_t* c, const char* device_ver) {
  if (c == nullptr) return 8019;
  const char* ver = device_ver != nullptr && device_ver[0] != '\0' ? device_ver : "0.0.5";
  if (strcmp(ver, "0.0.3") < 0) return 0;
  // The two values seed the per-frame data keys: from the system source.
  uint16_t rnd[2] = {0, 0};
  if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
    dbg("vumoconnhandshake random source failed\n");
    return 3002;
  }
  // Keeps 15 bits, so both values lie in 0 to 32767; 40000 becomes 7232. The 65536 possible inputs
  // divide evenly, so no value is favoured.
  const int64_t v1 = rnd[0] % 32768, v2 = rnd[1] % 32768;
  const uint32_t period = VUMO_CONN_KEY_PERIOD;
  char id[49];
  CopyText(id, sizeof id, c->device_id);
  RpcBody body{};
  static thread_local RpcFrame frame;
  if (!EchoTest_RpcRequest_encode(&body, id, &v1, &v2, &period, nullptr) ||
      !Frame(&frame, "EchoTest", 1, &body, vumo_gettransid(), static_cast<uint32_t>(vumo_lib_encrypt_flag()))) {
    dbg("vumoconnhandshake EchoTest encode failed\n");
    return 3002;
  }
  if (lib_vumooqtconn_send(c, frame.data, frame.length, 1) != 0) {
    dbg("vumoconnhandshake send failed\n");
    return 8019;
  }
  if (strcmp(ver, "0.0.4") < 0) return 0;
  static thread_local uint8_t buf[kRecvMax];
  // Two ways of keeping time: reliable UDP is polled and measured against this start, while TCP
  // waits in select and counts down left.
  const uint64_t begin = platform::NowMs();
  uint32_t left = VUMO_CONN_HANDSHAKE_US;
  for (;;) {
    if (!vumo_lib_running()) return 8035;
    int n;
    if (c->kind == VUMO_OQTCONN_KIND_RUDP) {
      if (platform::NowMs() - begin > VUMO_CONN_HANDSHAKE_US / 1000) return 8013;
      n = lib_vumooqtconn_recv(c, buf, kRecvMax);
      if (n == -1 || n == -2) return 8011;
      // These two results mean try again; the other negative ones end the handshake, here with
      // 8011 or below with 8020.
      if (n == -3 || n == -4) {
        vumousleep(1000);  // a short nap rather than a busy poll
        continue;
      }
    } else {
      if (left == 0) return 8013;
      // Slices of at most 200,000 µs so that a stop is seen at once.
      uint32_t slice = left < VUMO_CONN_SLICE_US ? left : VUMO_CONN_SLICE_US;
      // A copy, because the select writes the unused time back. If data comes after 50,000 of
      // 200,000 µs, wait is 150,000 and only 50,000 is taken from left.
      uint32_t wait = slice;
      int r = lib_vumooqtconn_select(c, &wait);
      if (r < 0) return 8012;
      if (r == 0) {
        left -= slice;
        continue;
      }
      left -= slice - wait;
      n = lib_vumooqtconn_recv(c, buf, kRecvMax);
    }
    if (n < 0) return 8020;
    if (n >= 5 && buf[0] == 3 && buf[1] == 0 && buf[2] == 0 && buf[3] == 0 && buf[4] == 4) continue;
    // A five-byte message with '.' last completes the handshake without an RPC answer, and
    // per-frame keys stay off.
    if (n == 5 && buf[4] == '.') {
      c->pub.frame_key_flag = 0;
      return 0;
    }
    vumo_rpc_Header header;
    // An unreadable or foreign message is no failure here; the loop goes on until an EchoTest
    // answer arrives or the time is up.
    if (!ReadHeader(buf, n, &header)) continue;
    RpcBody answer{};
    if (!vumo_rpcBody_v1_decrypt(&header, &answer) || !Is(header, "EchoTest", 2)) continue;
    EchoTest_RpcResponse rsp{};
    if (!EchoTest_RpcResponse_decode(&rsp, &answer)) continue;
    // The seeds and period stored are the ones sent in the request, so both ends hold the same
    // values. They are set only if the device confirms with the flag; without it frame_key_flag is
    // 0 and the seeds must not be used.
    if (rsp.has_echo_flag3 && rsp.echo_flag3) {
      c->pub.frame_key_flag = 1;
      c->pub.key_seed1 = v1;
      c->pub.key_seed2 = v2;
      c->pub.key_period = period;
    } else {
      c->pub.frame_key_flag = 0;
    }
    return 0;
  }
}

int vumooqtcloseconn(vumo_oqtconn_adv_t* c) {
  if (c == nullptr) {
    dbg("vumooqtcloseconn the vumo_oqtconn_adv_t pointor is NULL\n");
    return 0;
  }
  lib_vumooqtconn_destroy(c);
  return 0;
}

// A flat copy in memory of its own, which the caller has to release. The socket number is copied,
// not duplicated, and later changes to the connection do not show, so take the copy after the
// handshake has set the key fields.
vumo_oqtconn_pub_t* vumooqtconn_adv_copy(const vumo_oqtconn_adv_t* c) {
  if (c == nullptr) {
    dbg("vumooqtconn_adv_copy the vumo_oqtconn_adv_t pointor is NULL\n");
    return nullptr;
  }
  auto* copy = static_cast<vumo_oqtconn_pub_t*>(vumomalloc(sizeof(vumo_oqtconn_pub_t)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, &c->pub, sizeof *copy);
  return copy;
}

vumo_oqtconn_adv_t* vumooqtconnbylocal_auto(const char* device_id, const vumovideo_localinfo* info,
                                            uint32_t timeout_us, int32_t* code) {
  int32_t dummy;
  // With a local variable standing in for a missing pointer, the code below can write *code
  // without testing it each time.
  if (code == nullptr) code = &dummy;
  if (device_id == nullptr || info == nullptr || strlen(device_id) >= 49) {
    dbg("vumooqtconnbylocal_auto argument invalid\n");
    *code = 3002;
    return nullptr;
  }
  return Local(device_id, nullptr, nullptr, true, info, timeout_us, code);
}

vumo_oqtconn_adv_t* vumooqtconnbylocal(const char* device_id, const char* user_name, const char* user_pass, int,
                                       const vumovideo_localinfo* info, uint32_t timeout_us, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  // All four pointers are needed here, since name and password go into the request; the automatic
  // form can do without them.
  if (device_id == nullptr || info == nullptr || user_name == nullptr || user_pass == nullptr ||
      strlen(device_id) >= 49) {
    dbg("vumooqtconnbylocal argument invalid\n");
    *code = 3002;
    return nullptr;
  }
  return Local(device_id, user_name, user_pass, false, info, timeout_us, code);
}

// Fetches the P2P server's address, asks that server for the device's UPnP mapping with P2pInit,
// then connects to the mapped address over TCP and authenticates there as the automatic local
// route does. The P2P server serves only for the lookup.
vumo_oqtconn_adv_t* vumooqtconnbyp2pupnp(const char* device_id, const char* user_name, const char* user_pass,
                                         uint32_t auth_type, const vumovideo_upnpinfo*, uint32_t timeout_us,
                                         int32_t* code) {
  const char* fn = "vumooqtconnbyp2pupnp";
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (device_id == nullptr || user_name == nullptr || user_pass == nullptr || strlen(device_id) >= 49) {
    dbg("%s argument invalid\n", fn);
    *code = 3002;
    return nullptr;
  }
  vumovideo_p2pinfo p2p{};
  if (vumovideo_query_p2pinfo(device_id, &p2p) != 0) {
    dbg("%s no P2P information\n", fn);
    *code = 5016;
    return nullptr;
  }
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
  static thread_local RpcFrame frame;
  int udp = StartP2pInit(fn, &frame, device_id, user_name, user_pass, auth_type, p2p, 0, &local_ip, &local_port,
                         code);
  if (udp < 0) return nullptr;
  // The budget starts here; the query for the P2P information and the three sends are not charged
  // to it.
  uint32_t slices = Slices(timeout_us);
  P2pInit_RpcResponse init{};
  for (;;) {
    int w = WaitSlice(udp, &slices, 8031);
    if (w != 0) {
      vumoclosesock(udp);
      *code = w;
      return nullptr;
    }
    vumo_rpc_Header header;
    RpcBody body{};
    const int read = ReadP2pDatagram(udp, &header, &body, code);
    // ReadP2pDatagram has already closed the socket and set *code.
    if (read < 0) return nullptr;
    if (read == 0 || !Is(header, "P2pInit", 2)) continue;
    // Reset on every try, so that a half-decoded answer leaves nothing behind for the next one.
    init = P2pInit_RpcResponse{};
    if (P2pInit_RpcResponse_decode(&init, &body)) break;
  }
  // The presence flags come before the values they guard. The address and port used below are read
  // only after this test has passed.
  if (!init.has_init_value6 || init.init_value6 != 1 || !init.has_init_value7 || init.init_value7 == 0 ||
      !init.has_init_ip9 || !init.has_init_value8) {
    dbg("%s no usable UPnP mapping\n", fn);
    vumoclosesock(udp);
    *code = 5017;
    return nullptr;
  }
  const uint32_t upnp_ip = ParseIp(init.init_ip9);
  const uint16_t upnp_port = static_cast<uint16_t>(init.init_value8);
  char ver[17];
  CopyText(ver, sizeof ver, init.has_init_text12 ? init.init_text12 : "");
  // A fresh id, since this request goes to the device and not to the P2P server. The frame is
  // reused because P2pInit has already been sent.
  const uint32_t trans_id = vumo_gettransid();
  if (!FirstLocalAuth(&frame, device_id, ver, trans_id)) {
    vumoclosesock(udp);
    *code = 3002;
    return nullptr;
  }
  if (!vumo_lib_running()) {
    vumoclosesock(udp);
    *code = 8035;
    return nullptr;
  }
  // Turns the unspent slices back into µs: of 6 slices with 2 used, 800,000 remain. The product
  // fits 32 bits because at least one slice is gone by now: the largest timeout gives 21475
  // slices, and 21474 of them make 4,294,800,000.
  uint32_t left = slices * VUMO_CONN_SLICE_US;
  uint32_t tcp_local_ip = 0;
  uint16_t tcp_local_port = 0;
  int fd = vumocreatetcpsock_timeout(upnp_ip, upnp_port, &tcp_local_ip, &tcp_local_port, &left);
  // Closed whether or not the connect worked, so the paths below deal with fd alone.
  vumoclosesock(udp);
  if (fd < 0) {
    *code = 8005;
    return nullptr;
  }
  // Strict, unlike the local route: an answer that cannot be decoded ends the attempt with 3002.
  const LocalCodes codes{3001, 5019, 5019, 5018, true, true};
  return LocalAuthConnect(fn, fd, frame, device_id, trans_id, left, codes,
                          TcpRoute{VUMO_CONN_MODE_UPNP, upnp_ip, upnp_port, tcp_local_ip, tcp_local_port},
                          ver, code);
}

// Registers with the P2P server, waits until the server passes on the peer's addresses in a
// P2pInfo request, tries the peer on them and then runs reliable UDP to whichever address
// answered.
vumo_oqtconn_adv_t* vumooqtconninitbyp2p_v2(const char* device_id, const char* user_name, const char* user_pass,
                                            uint32_t auth_type, const vumovideo_p2pinfo* info,
                                            uint32_t timeout_us, int32_t* code) {
  const char* fn = "vumooqtconninitbyp2p_v2";
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (device_id == nullptr || user_name == nullptr || user_pass == nullptr || info == nullptr ||
      strlen(device_id) >= 49) {
    dbg("%s argument invalid\n", fn);
    *code = 3002;
    return nullptr;
  }
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
  static thread_local RpcFrame frame;
  int udp = StartP2pInit(fn, &frame, device_id, user_name, user_pass, auth_type, *info, 1, &local_ip, &local_port,
                         code);
  if (udp < 0) return nullptr;
  uint32_t slices = Slices(timeout_us);
  bool server_answered = false;
  P2pInfo_RpcRequest peer{};
  for (;;) {
    int w = WaitSlice(udp, &slices, -1);
    // The -1 marks a used-up budget, as WaitSlice's own codes are positive. The caller gets 8030
    // if the server had answered P2pInit and 8032 if it stayed silent.
    if (w == -1) w = server_answered ? 8030 : 8032;
    if (w != 0) {
      dbg("%s waiting for the P2P server ended: %d\n", fn, w);
      vumoclosesock(udp);
      *code = w;
      return nullptr;
    }
    vumo_rpc_Header header;
    RpcBody body{};
    const int read = ReadP2pDatagram(udp, &header, &body, code);
    if (read < 0) return nullptr;
    if (read == 0) continue;
    // Only the first readable answer counts. Later copies, which the three sends can cause, match
    // neither test and are dropped.
    if (Is(header, "P2pInit", 2) && !server_answered) {
      P2pInit_RpcResponse init{};
      if (P2pInit_RpcResponse_decode(&init, &body)) server_answered = true;
      else dbg("%s P2pInit answer does not decode\n", fn);
      continue;
    }
    // A request sent by the server, not an answer. It is accepted even if it overtakes the P2pInit
    // answer, since datagrams may change order.
    if (Is(header, "P2pInfo", 1)) {
      peer = P2pInfo_RpcRequest{};
      if (P2pInfo_RpcRequest_decode(&peer, &body)) break;
    }
  }
  vumop2ptrypeer_arg arg{};
  arg.socket = udp;
  arg.encrypt_flag = static_cast<uint32_t>(vumo_lib_encrypt_flag());
  CopyText(arg.security_key, sizeof arg.security_key, peer.p2p_info.p2p_text11);
  arg.request_count = 20;
  arg.answer_count = 20;
  arg.wait_us = 1000000;
  arg.peer_ip = ParseIp(peer.p2p_info.local_ip);
  arg.peer_port = peer.p2p_info.local_port;
  int32_t mode = VUMO_CONN_MODE_P2P_LOCAL;
  // The peer's local address is tried first, then its outside one. The address and mode are set
  // before each try, so afterwards arg and mode describe the one that worked. A result other than
  // 1 is a failure.
  if (vumop2ptrypeer(&arg) != 1) {
    arg.wait_us = 1000000;
    arg.peer_ip = ParseIp(peer.p2p_info.p2p_ipaddr);
    arg.peer_port = peer.p2p_info.p2p_port;
    mode = VUMO_CONN_MODE_P2P_OUTSIDE;
    if (vumop2ptrypeer(&arg) != 1) {
      dbg("%s the peer handshake failed on both addresses\n", fn);
      vumoclosesock(udp);
      *code = 8033;
      return nullptr;
    }
  }
  char ver[17];
  CopyText(ver, sizeof ver, info->device_ver);
  // Read back from arg, which still holds the address of the successful try; arg.protocol, used
  // below, is filled in by the peer handshake.
  const uint16_t peer_port = static_cast<uint16_t>(arg.peer_port);
  vumo_oqtconn_adv_t* c = MakeRecord(VUMO_OQTCONN_KIND_RUDP, udp, mode, arg.peer_ip, peer_port, local_ip,
                                     local_port, peer.p2p_info.p2p_text11, ver, device_id);
  // The reliable-UDP client below is given the same local address and port, so the plain socket
  // has to let go of them first. On the failure path too, the socket is then already closed.
  vumoclosesock(udp);
  if (c == nullptr) {
    *code = 3003;
    return nullptr;
  }
  c->rudp = vumorudp_create(arg.protocol);
  if (c->rudp == nullptr ||
      vumorudp_client_create_and_connect(c->rudp, local_ip, local_port, arg.peer_ip, peer_port, 3000) != 0) {
    dbg("%s reliable-UDP connect (protocol %d) failed\n", fn, arg.protocol);
    vumooqtcloseconn(c);
    *code = 8034;
    return nullptr;
  }
  return Finish(c, ver, code);
}

// Connects to the first relay or else the second, sends RelayInit and waits until an EchoTest
// request comes through. The connection then belongs to the relay's address, while the key comes
// from the relay's answer.
vumo_oqtconn_adv_t* vumooqtconnbyrelay(const char* device_id, const char* user_name, const char* user_pass,
                                       uint32_t auth_type, const vumovideo_relayinfo* info, uint32_t timeout_us,
                                       int32_t* code) {
  const char* fn = "vumooqtconnbyrelay";
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (device_id == nullptr || user_name == nullptr || user_pass == nullptr || info == nullptr ||
      strlen(device_id) >= 49) {
    dbg("%s argument invalid\n", fn);
    *code = 3002;
    return nullptr;
  }
  if (!vumo_lib_running()) {
    *code = 8035;
    return nullptr;
  }
  uint32_t left = timeout_us, local_ip = 0;
  uint16_t local_port = 0;
  uint32_t relay_ip = info->relay1_ip;
  uint16_t relay_port = info->relay1_port;
  bool second = false;
  int fd = vumocreatetcpsock_timeout(relay_ip, relay_port, &local_ip, &local_port, &left);
  // A second port of 0 means there is no second relay. Both tries work on the same left, so the
  // second does not begin with a new timeout.
  if (fd < 0 && info->relay2_port != 0) {
    relay_ip = info->relay2_ip;
    relay_port = info->relay2_port;
    second = true;
    fd = vumocreatetcpsock_timeout(relay_ip, relay_port, &local_ip, &local_port, &left);
  }
  if (fd < 0) {
    dbg("%s connect failed\n", fn);
    *code = 8005;
    return nullptr;
  }
  RpcBody body{};
  static thread_local RpcFrame frame;
  // Address and port are kept in variables because the encoder takes pointers. They are sent only
  // when the second relay is in use; otherwise null is passed for both.
  std::string ip2 = IpText(relay_ip);
  const uint32_t port2 = relay_port;
  // The request carries the account's password: always encrypted.
  if (!RelayInit_RpcRequest_encode(&body, auth_type, device_id, "", user_name, user_pass, device_id, nullptr,
                                   second ? ip2.c_str() : nullptr, second ? &port2 : nullptr) ||
      !Frame(&frame, "RelayInit", 1, &body, vumo_gettransid(), 1)) {
    dbg("%s RelayInit encode failed\n", fn);
    vumoclosesock(fd);
    *code = 3002;
    return nullptr;
  }
  if (vumosendtcpmsg(fd, frame.data, frame.length) != 0) {
    vumoclosesock(fd);
    *code = 8010;
    return nullptr;
  }
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  uint32_t slices = Slices(left);
  bool relay_answered = false;
  char key[49] = {};
  for (;;) {
    // w carries the first failure through the checks below. Each one runs only while w is 0, so
    // the header is read only after it has decoded, and one exit closes the socket for them all.
    int w = WaitSlice(fd, &slices, 8009);
    int n = -1;
    if (w == 0) {
      n = vumorecvtcpmsg(fd, buf, sizeof buf);
      if (n < 0) w = 8018;
    }
    vumo_rpc_Header header;
    if (w == 0 && !ReadHeader(buf, n, &header)) w = 3002;
    // Only a RelayInit answer may end the attempt with its code; a code in another method's header
    // is not looked at.
    if (w == 0 && header.has_code && header.code != 0 && Is(header, "RelayInit", 2)) w = static_cast<int>(header.code);
    if (w != 0) {
      if (w == 8009) dbg("%s\n", relay_answered ? "relay echotest timeout" : "relay relayinit timeout");
      vumoclosesock(fd);
      *code = w;
      return nullptr;
    }
    RpcBody answer{};
    if (!vumo_rpcBody_v1_decrypt(&header, &answer)) continue;
    if (Is(header, "RelayInit", 2)) {
      RelayInit_RpcResponse rsp{};
      if (!RelayInit_RpcResponse_decode(&rsp, &answer)) {
        vumoclosesock(fd);
        *code = 3002;
        return nullptr;
      }
      // Kept until the record is made. An answer without a key leaves the text as it was, empty at
      // first.
      if (rsp.has_security_key) CopyText(key, sizeof key, rsp.security_key);
      relay_answered = true;
      continue;
    }
    // The request is not answered here; Finish then sends this side's own EchoTest on the same
    // socket.
    if (Is(header, "EchoTest", 1)) break;
  }
  char ver[17];
  CopyText(ver, sizeof ver, info->device_ver);
  vumo_oqtconn_adv_t* c = MakeRecord(VUMO_OQTCONN_KIND_TCP, fd, VUMO_CONN_MODE_RELAY, relay_ip, relay_port,
                                     local_ip, local_port, key, ver, device_id);
  if (c == nullptr) {
    vumoclosesock(fd);
    *code = 3003;
    return nullptr;
  }
  return Finish(c, ver, code);
}

// Makes a complete P2P connection, handshake included, and closes it at once: 0 says that the
// route works now. The call blocks for as long as a real attempt would.
int vumooqtconn_p2p_retest(const char* device_id, const vumovideo_userinfo* user, const vumovideo_p2pinfo* p2p,
                           uint32_t timeout_us) {
  if (device_id == nullptr || user == nullptr || p2p == nullptr) return -1;
  int32_t code = 0;
  vumo_oqtconn_adv_t* c = vumooqtconninitbyp2p_v2(device_id, user->user_name, user->user_pass,
                                                  static_cast<uint32_t>(user->auth_type), p2p, timeout_us, &code);
  // A failure without a code must not come out as 0, which would read as success.
  if (c == nullptr) return code != 0 ? code : -1;
  vumooqtcloseconn(c);
  return 0;
}

}  // extern "C"
