// The loopback device for the C command caller: a device session on
// 127.0.0.1 that answers commands with the library's own codecs, and a LAN
// search responder that names it. Prints "ports <search port> <app port>",
// then answers each line "seen" with the methods it received so far, one
// line, separated by blanks. Ends when its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_device.h"
#include "support/lan_frames.h"
#include "vumo_rpc_msgs.h"

namespace {

// The answers the C program checks, field by field.
bool Answer(const vumo_rpc_Header& h, const RpcBody& body, RpcBody* out, uint32_t* code) {
  (void)body;
  const std::string method = h.method;
  if (method == "GetAlarm") {
    uint32_t v13 = 13;
    return GetAlarm_RpcResponse_encode(out, 1, 3, 5, 7, 9, 11, &v13);
  }
  if (method == "GetBaseinfo") {
    const uint32_t channels[3] = {1, 2, 4};
    return GetBaseinfo_RpcResponse_encode(out, "CMDDEV-C", "api-2.0", "SN-77", "porch", "rom-1.5", 11, 13,
                                          15000000000ull, 17, 3, channels);
  }
  if (method == "GetWifi") return GetWifi_RpcResponse_encode(out, "home-net", "wifi-key-123", 3);
  if (method == "GetFlip") {
    *code = 12;  // the device refuses
    return true;
  }
  return false;
}

}  // namespace

int main() {
  vumofake::DeviceOptions options;
  options.device_id = "CMDDEV-C";
  options.command = Answer;
  vumofake::FakeDevice device("127.0.0.1", options);

  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  socklen_t len = sizeof a;
  getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
  printf("ports %u %d\n", ntohs(a.sin_port), FreeAnyUdpPort());
  fflush(stdout);

  std::atomic<bool> stop{false};
  std::thread search([&] {
    DeviceFacts facts;
    facts.device_id = "CMDDEV-C";
    facts.ip = "127.0.0.1";
    facts.p2pport = device.port();
    facts.sn = "0.0.9";
    while (!stop.load()) {
      pollfd p{udp, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[2048];
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      ssize_t n = recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n <= 0) continue;
      Decoded d = DecodeFrame(std::string(buf, size_t(n)));
      if (!d.ok || d.v2 || d.method != "SearchDevice") continue;
      std::string reply = ReplyFrame(facts, false, false, 0, 0, d.trans_id);
      sendto(udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    }
  });

  char line[64];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    if (strncmp(line, "seen", 4) != 0) continue;
    std::string methods;
    for (const std::string& u : device.Units()) {
      vumo_rpc_Header h{};
      RpcBody b{};
      if (vumofake::Open(u, &h, &b)) methods += std::string(methods.empty() ? "" : " ") + h.method;
    }
    printf("%s\n", methods.empty() ? "-" : methods.c_str());
    fflush(stdout);
  }
  stop.store(true);
  search.join();
  close(udp);
  return 0;
}
