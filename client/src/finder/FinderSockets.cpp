/*
 * Opens, closes and writes to IPv4 UDP sockets for the finders, and picks the address they
 * announce. Sockets are plain descriptors owned by the caller, with -1 for none; OpenUdp gives
 * that on failure and CloseSocket restores it, so closing twice does no harm.
 */
#include "FinderSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "debugtrace.h"
#include "platform/netif.h"
#include "socktool.h"

namespace finder {

int OpenUdp(int port, const std::string& group, bool broadcast) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int on = 1;
  // Has to precede bind, which is where address reuse is decided; without it a fixed port held by
  // another socket could not be shared.
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    CDT_TRACE(3)("fail SO_REUSEADDR");
    close(s);
    return -1;
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    CDT_TRACE(3)("Fail bind");
    close(s);
    return -1;
  }
  in_addr g{};
  // IN_MULTICAST takes host order, hence ntohl. A first byte from 224 to 239 passes; an empty
  // group skips the join.
  if (!group.empty() && inet_pton(AF_INET, group.c_str(), &g) == 1 && IN_MULTICAST(ntohl(g.s_addr))) {
    ip_mreq m{};
    m.imr_multiaddr = g;
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) CDT_TRACE(5)("join %s failed", group.c_str());
  }
  // Linux refuses a send to the broadcast address on a socket without this option.
  if (broadcast && setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(s);
    return -1;
  }
  CSockTool::SetAsync(s, 1);
  return s;
}

void CloseSocket(int* s) {
  if (*s >= 0) close(*s);
  *s = -1;
}

int SendText(int s, const std::string& address, int port, const CStringEx& text) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  const int len = static_cast<int>(text.GetLength());
  int r = -1;
  // Takes dotted IPv4 only, no host names; other text leaves r at -1 and nothing is sent.
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1) {
    r = static_cast<int>(
        sendto(s, text.c_str(), static_cast<size_t>(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to));
  }
  if (r != len) CDT_TRACE(3)("fail sendto,len=%d,ret=%d", len, r);
  return r;
}

std::string LocalAddress() {
  std::vector<platform::Adapter> adapters;
  if (platform::ListAdapters(&adapters) != 0) return "";
  std::string loopback;
  int seen = 0;
  for (const platform::Adapter& a : adapters) {
    // seen rises only for adapters that are up and have an address, so the search covers the first
    // 16 of those. Loopback is kept as a fallback.
    if (!a.up || a.addresses.empty() || ++seen > 16) continue;
    if (a.type != platform::kIfTypeLoopback) return a.addresses.front().address;
    if (loopback.empty()) loopback = a.addresses.front().address;
  }
  return loopback;
}

}  // namespace finder
