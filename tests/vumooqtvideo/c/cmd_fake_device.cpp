// The loopback device for the C command caller: a device session on
// 127.0.0.1 that answers commands with the library's own codecs, and a LAN
// search responder that names it. Prints "ports <search port> <app port>",
// then answers each line "seen" with the methods it received so far (one
// line, separated by blanks) and "got <method>" with the fields of the last
// such request as the device decoded them. Ends when its standard input
// closes.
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
#include "support/held_port.h"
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
  if (method == "NvrListDevs") {
    const uint32_t channels[4] = {2, 3, 5, 8};
    return NvrListDevs_RpcResponse_encode(out, 4, channels);
  }
  // Settings: the header's code is the whole answer.
  if (method == "SetTime" || method == "SetOsd" || method == "PtzCtrl") return true;
  if (method == "GetFlip") {
    *code = 12;  // the device refuses
    return true;
  }
  return false;
}

// The fields of a request, decoded with the library's own decoders.
std::string Fields(const std::string& method, RpcBody* b) {
  char line[400] = "?";
  if (method == "SetTime") {
    SetTime_RpcRequest r{};
    if (SetTime_RpcRequest_decode(&r, b))
      snprintf(line, sizeof line, "ch=%u time=%lld zone=%s ntp1=%s ntp2=%d", r.ch_no, (long long)r.time_value,
               r.time_zone, r.has_ntpServer1 ? r.ntpServer1 : "-", r.has_ntpServer2 ? 1 : 0);
  } else if (method == "SetOsd") {
    SetOsd_RpcRequest r{};
    if (SetOsd_RpcRequest_decode(&r, b))
      snprintf(line, sizeof line, "ch=%u name=%u x=%u y=%u date=%u format=%u custom1=%u text=%s custom2=%u",
               r.ch_no, r.osd.chan_name_show, r.osd.show_name_x, r.osd.show_name_y, r.osd.datetime_show,
               r.osd.show_format, r.osd.custom1_show,
               r.osd.has_show_custom1_str ? r.osd.show_custom1_str : "-", r.osd.custom2_show);
  } else if (method == "PtzCtrl") {
    PtzCtrl_RpcRequest r{};
    if (PtzCtrl_RpcRequest_decode(&r, b))
      snprintf(line, sizeof line, "ch=%u v2=%u v6=%u v7=%u", r.ch_no, r.ptz_value2, r.ptz_value6,
               r.ptz_value7);
  } else if (method == "NvrListDevs") {
    NvrListDevs_RpcRequest r{};
    if (NvrListDevs_RpcRequest_decode(&r, b)) snprintf(line, sizeof line, "list=%u", r.list_value1);
  }
  return line;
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
  // The caller's library binds the app port itself: held until this fake ends.
  vyrtest::HeldUdpPort app;
  printf("ports %u %d\n", ntohs(a.sin_port), app.port());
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
    line[strcspn(line, "\n")] = '\0';
    if (strncmp(line, "got ", 4) == 0) {
      std::string fields = "-";
      for (const std::string& u : device.Units()) {
        vumo_rpc_Header h{};
        RpcBody b{};
        if (vumofake::Open(u, &h, &b) && strcmp(h.method, line + 4) == 0) fields = Fields(h.method, &b);
      }
      printf("%s\n", fields.c_str());
      fflush(stdout);
      continue;
    }
    if (strcmp(line, "seen") != 0) continue;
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
