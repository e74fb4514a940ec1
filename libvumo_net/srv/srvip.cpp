// Name resolution through the cloud's DNS-RPC servers, with an HTTP DNS
// service and the system resolver as fallbacks.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"
#include "vumo_srvip.h"

namespace {

// Turns a host name into a dotted IPv4 address by trying a chain of servers until one gives an
// address. A query encodes one QueryDns request and sends that same frame through up to four
// Exchange steps: the default name server, the regional ones, the built-in ones, and one learned
// over HTTP. The system resolver comes last. Resolved and learned name server addresses stay
// cached in globals under one lock until the reset.
constexpr char kSection[] = "vumooqtvideo";
constexpr int kAnswerMax = 1171;

std::mutex g_dns_lock;
bool g_resolved = false;        // guarded by g_dns_lock
uint32_t g_name_ip[5] = {0};    // guarded by g_dns_lock: default, regional 1-4
uint32_t g_learned = 0;         // guarded by g_dns_lock

std::string Setting(const char* key) { return platform::AppProfile().GetString(kSection, key, ""); }

uint16_t PortSetting(const char* key, uint16_t def) {
  return static_cast<uint16_t>(platform::AppProfile().GetInt(kSection, key, def, 1, 65535));
}

// Gives host order, and 0 for text that is not dotted IPv4; Exchange and the HTTP step read 0 as
// no address.
uint32_t ParseIp(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

std::string HostName(int i) { return Setting(("DnsRpcHost" + std::to_string(i)).c_str()); }

// Caller holds g_dns_lock. One failed lookup ends the pass with g_resolved still false, so the
// next call starts over. An unset name leaves its slot at 0: with only hosts 0 and 2 set, slots 1,
// 3 and 4 stay 0 and the pass still succeeds.
bool ResolveNames() {
  if (g_resolved) return true;
  int set = 0;
  for (int i = 0; i < 5; ++i) {
    std::string name = HostName(i);
    if (name.empty()) {
      dbg("vumosrvip_dns DnsRpcHost%d is not set, skipped\n", i);
      continue;
    }
    char ip[16] = {0};
    if (!vumogethostbyname(name.c_str(), ip, sizeof ip)) {
      dbg("vumosrvip_dns vumogethostbyname %s failed\n", name.c_str());
      return false;
    }
    g_name_ip[i] = ParseIp(ip);
    ++set;
  }
  if (set == 0) return false;
  g_resolved = true;
  return true;
}

// One step: sends the frame to each address, waits once and takes one
// answer that must come from one of them. 1 answered with an address, 0 no
// result, -1 nothing received (or nothing sent).
int Exchange(const char* step, const RpcFrame& frame, uint32_t trans_id, const std::vector<uint32_t>& addrs,
             const char* name, uint32_t timeout_us, char* out, size_t size) {
  const uint16_t port = PortSetting("DnsRpcPort", 993);
  int fd = vumocreateudpsock_nobind();
  if (fd < 0) return -1;
  int sent = 0;
  for (uint32_t a : addrs)
    if (a != 0 && vumosendudpmsg(fd, frame.data, frame.length, a, port) >= 0) ++sent;
  if (sent == 0) {
    dbg("vumosrvip_query %s sent nothing\n", step);
    vumoclosesock(fd);
    return -1;
  }
  uint32_t wait = timeout_us;
  if (vumoselect(fd, &wait) != 1) {
    dbg("vumosrvip_query %s no answer\n", step);
    vumoclosesock(fd);
    return -1;
  }
  // The decode buffers are thread_local to stay off the stack without being shared between
  // threads. They outlive the call, so without the reset, fields of an earlier answer could
  // remain.
  static thread_local RpcFrame in;
  in = RpcFrame{};
  uint32_t from = 0;
  int n = vumorecvudpmsg(fd, in.data, kAnswerMax, &from, nullptr);
  vumoclosesock(fd);
  if (n < 0) return -1;
  in.length = n;
  bool ours = false;
  for (uint32_t a : addrs) ours = ours || (a != 0 && a == from);
  // From here on a failure gives 0 rather than -1 because a datagram did arrive; vumosrvip_query
  // treats the two differently after step three.
  if (!ours) {
    dbg("vumosrvip_query %s answer from an address not asked\n", step);
    return 0;
  }
  static thread_local rpcv2Header header;
  header = rpcv2Header{};
  if (!vumo_rpc_RpcHeader_decode_v2(&header, &in)) return 0;
  if (header.seq != trans_id || header.encrypt_flag != 1)
    dbg("vumosrvip_query %s seq or encrypt_flag not matched\n", step);
  const char* method = vumorpcv2_cmd2method(header.cmd);
  if ((header.has_code && header.code != 0) || method == nullptr || strcmp(method, "QueryDns") != 0 ||
      header.rpc_type != 2)
    return 0;
  static thread_local RpcBodyV2 body2;
  body2 = RpcBodyV2{};
  if (!vumo_rpcBody_v2_decrypt(&header, &body2) || body2.length > VUMO_RPC_BODY_SIZE) return 0;
  static thread_local RpcBody body;
  body = RpcBody{};
  body.length = body2.length;
  memcpy(body.bytes, body2.bytes, static_cast<size_t>(body2.length));
  static thread_local QueryDns_RpcResponse rsp;
  rsp = QueryDns_RpcResponse{};
  if (!QueryDns_RpcResponse_decode_v2(&rsp, &body)) return 0;
  bool copied = false;
  // The counts come from the answer, so the loops also stop at 6 answers and 4 addresses. The name
  // must match exactly, including case.
  for (uint32_t i = 0; i < rsp.answers_count && i < 6; ++i) {
    const DnsAnswer& a = rsp.answers[i];
    if (strcmp(a.domain_name, name) != 0) continue;
    for (uint32_t j = 0; j < a.ip_count && j < 4; ++j) {
      memset(out, 0, size);
      strncpy(out, a.ip[j], size - 1);  // the last one stays
      copied = true;
    }
  }
  return copied ? 1 : 0;
}

// The HTTP request has no length word: sent in one piece within 5 s.
bool SendAll(int fd, const char* data, size_t len) {
  size_t sent = 0;
  uint32_t budget = 5000000;
  while (sent < len) {
    if (vumowaitforsend(fd, &budget) != 1) return false;
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default ends
    // the process.
    ssize_t n = send(fd, data + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" {

// Holds the lock through the lookups, so other threads wait for the result. The mutex is not
// recursive: never call this while holding it.
bool vumosrvip_dns(void) {
  std::lock_guard<std::mutex> lock(g_dns_lock);
  return ResolveNames();
}

bool vumosrvip_parse_httpdns(const char* answer, size_t len, uint32_t* ip) {
  if (answer == nullptr || ip == nullptr || len < 10) return false;
  std::string text(answer, len);
  // The status follows the 9 characters of "HTTP/1.1 ", hence the minimum of 10 bytes above.
  if (atoi(text.c_str() + 9) != 200) return false;
  size_t cl = text.find("Content-Length: ");
  size_t body = text.find("\r\n\r\n");
  if (cl == std::string::npos || body == std::string::npos) return false;
  long length = strtol(text.c_str() + cl + 16, nullptr, 10);
  body += 4;
  // Bounded by what was received, whatever Content-Length says.
  std::string rest = text.substr(body);
  size_t semi = rest.find(';');
  std::string addr = semi != std::string::npos ? rest.substr(0, semi)
                                                : rest.substr(0, length < 0 ? 0 : static_cast<size_t>(length));
  if (addr.size() > 15 || string_is_a_valid_ipv4_address(addr.c_str()) != 1) {
    dbg("vumosrvip_httpdns answer is not one dotted address\n");
    return false;
  }
  *ip = ParseIp(addr);
  return true;
}

// Asks for the address of DnsRpcHost1, which is a name server, not for the name being queried;
// step four then sends the QueryDns request there. The lock is held for the whole TCP exchange.
bool vumosrvip_httpdns(void) {
  std::lock_guard<std::mutex> lock(g_dns_lock);
  if (g_learned != 0) return true;
  const std::string service = Setting("HttpDnsAddr");
  const std::string first = HostName(1);
  if (service.empty() || first.empty()) {
    dbg("vumosrvip_httpdns HttpDnsAddr or DnsRpcHost1 is not set, skipped\n");
    return false;
  }
  uint32_t service_ip = ParseIp(service);
  if (service_ip == 0) {
    dbg("vumosrvip_httpdns HttpDnsAddr is not a dotted address\n");
    return false;
  }
  uint32_t wait = 5000000;
  int fd = vumocreatetcpsock_timeout(service_ip, PortSetting("HttpDnsPort", 80), nullptr, nullptr, &wait);
  if (fd < 0) return false;
  char request[512];
  snprintf(request, sizeof request, "GET %s%s HTTP/1.1\r\nHost:%s\r\nAccept:text/html,application/xhtml+xml\r\n\r\n",
           "/d?dn=", first.c_str(), service.c_str());
  vumoprintf("request: %s\n", request);
  if (!SendAll(fd, request, strlen(request))) {
    vumoclosesock(fd);
    return false;
  }
  // The extra byte keeps the text terminated for the log line when all 1024 bytes are filled.
  char answer[1025] = {0};
  int n = vumorecvtcpmsg_raw(fd, answer, 1024);
  vumoclosesock(fd);
  if (n <= 0) return false;
  vumoprintf("response: %s\n", answer);
  uint32_t ip = 0;
  if (!vumosrvip_parse_httpdns(answer, static_cast<size_t>(n), &ip)) return false;
  g_learned = ip;
  return true;
}

// On failure out is left untouched, since it is written only on paths that return 1. Waits add up:
// with timeout_us at 1,000,000, silence in steps one to three costs about 3 s before the system
// resolver is asked.
int vumosrvip_query(const char* name, uint32_t timeout_us, char* out, size_t size) {
  if (name == nullptr || out == nullptr || size < 16) {
    dbg("vumosrvip_query argument invalid\n");
    return 0;
  }
  if (string_is_a_valid_ipv4_address(name) == 1) {
    memset(out, 0, size);
    strncpy(out, name, size - 1);
    return 1;
  }
  static thread_local RpcFrame frame;
  frame = RpcFrame{};
  const uint32_t trans_id = vumo_transid_next();
  char names[1][64] = {{0}};
  RpcBody body{};
  // The name field holds 63 characters and a terminator. A longer name, or a failed encoding, goes
  // straight to the system resolver.
  bool encoded = strlen(name) <= 63;
  if (encoded) {
    strncpy(names[0], name, 63);
    encoded = QueryDns_RpcRequest_encode_v2(&body, 1, names) &&
              vumo_rpc_RpcHeader_encode_v2(&frame, 10, vumorpcv2_method2cmd("QueryDns"), 1, 0, "", &body, trans_id, 1);
  }
  if (encoded) {
    bool dns = vumosrvip_dns();
    uint32_t learned = 0, ips[5] = {0};
    {
      // Copied under the lock and used without it, so a slow UDP exchange does not hold up other
      // threads.
      std::lock_guard<std::mutex> lock(g_dns_lock);
      learned = g_learned;
      memcpy(ips, g_name_ip, sizeof ips);
    }
    if (dns) {
      std::vector<uint32_t> one = {ips[0]};
      // An address learned by an earlier query joins step one, unless that would send to the same
      // server twice.
      if (learned != 0 && learned != ips[0]) one.push_back(learned);
      if (Exchange("step one", frame, trans_id, one, name, timeout_us, out, size) == 1) return 1;
      if (Exchange("step two", frame, trans_id, {ips[1], ips[3], ips[2], ips[4]}, name, timeout_us, out, size) == 1)
        return 1;
    }
    std::vector<uint32_t> builtin;
    for (int i = 1; i <= 4; ++i) {
      std::string a = Setting(("DnsRpcAddr" + std::to_string(i)).c_str());
      if (!a.empty()) builtin.push_back(ParseIp(a));
    }
    // -2 means not tried and is kept apart from -1, nothing heard: with no built-in addresses set
    // the HTTP step still runs, after -1 it does not.
    int three = builtin.empty() ? -2 : Exchange("step three", frame, trans_id, builtin, name, timeout_us, out, size);
    if (three == 1) return 1;
    if (builtin.empty()) dbg("vumosrvip_query DnsRpcAddr1-4 are not set, step three skipped\n");
    // A step three that heard nothing goes straight to the system resolver.
    if (three != -1 && vumosrvip_httpdns()) {
      {
        std::lock_guard<std::mutex> lock(g_dns_lock);
        // Read again because vumosrvip_httpdns may have just filled it.
        learned = g_learned;
      }
      if (Exchange("step four", frame, trans_id, {learned}, name, timeout_us, out, size) == 1) return 1;
    }
  }
  char ip[16] = {0};
  if (!vumogethostbyname(name, ip, sizeof ip)) return 0;
  memset(out, 0, size);
  strncpy(out, ip, size - 1);
  return 1;
}

void vumosrvip_reset(void) {
  std::lock_guard<std::mutex> lock(g_dns_lock);
  g_resolved = false;
  memset(g_name_ip, 0, sizeof g_name_ip);
  g_learned = 0;
}

}  // extern "C"
