/*
 * Takes a snapshot of one interface's addresses and routes over route netlink and later plays the
 * dumped messages back as create requests. Saving asks the kernel for dumps, filters them in
 * callbacks and keeps raw copies, header included, so the same parsing helpers work on a live
 * message and on a stored one. Restoring builds a request from a stored copy, carries its
 * attributes over and waits for the acknowledgement. The receive buffer is shared by the calls of
 * one thread. RestoreIpv4Addresses has to run before RestoreInterfaceState, because removing
 * addresses takes IPv4 routes along.
 */
#include "platform/ifstate.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <type_traits>

namespace platform {
namespace {

using Message = std::vector<unsigned char>;

// One route netlink socket, closed with the object.
class RouteSocket {
 public:
  // A failed open leaves fd_ at -1 and the reason in errno, which callers read before another call
  // can change it.
  RouteSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~RouteSocket() {
    if (fd_ >= 0) close(fd_);
  }
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Sends one request; each message of the answer goes to `each` until the
  // dump ends or the acknowledgement comes. 0, or the errno value the kernel
  // (or the socket) answered.
  int Exchange(Message request, const std::function<void(const nlmsghdr*)>& each) {
    auto* h = reinterpret_cast<nlmsghdr*>(request.data());
    // Length and sequence number are filled in here, on the finished request, so code that appends
    // attributes need not keep nlmsg_len up to date.
    h->nlmsg_len = static_cast<uint32_t>(request.size());
    h->nlmsg_seq = ++seq_;
    // The zeroed nl_pid addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
      return errno;
    // Static storage keeps 64 KiB off the stack, and thread_local keeps threads apart. Messages
    // handed to `each` point into this buffer and last only until the next recv, so a callback
    // must copy what it keeps and must not start another Exchange.
    alignas(nlmsghdr) static thread_local unsigned char buffer[65536];
    while (true) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 ? EIO : errno;
      int left = static_cast<int>(n);
      for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
        // Leftovers of an earlier exchange carry an older number and are passed over.
        if (m->nlmsg_seq != seq_) continue;
        if (m->nlmsg_type == NLMSG_DONE) return 0;
        if (m->nlmsg_type == NLMSG_ERROR) {
          const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
          // An acknowledgement is an error message with code 0, and failures come as negative
          // errno values: 0 stays 0, -17 becomes 17 (EEXIST).
          return -e->error;
        }
        // Change requests pass nullptr, which makes an empty function that would throw if called.
        if (each) each(m);
      }
    }
  }

 private:
  int fd_;
  uint32_t seq_ = 0;
};

// Builds header plus fixed part, with the remaining header fields zero. The size is not padded, so
// a caller that appends attributes aligns it first; nlmsg_len stays 0 until Exchange sets it.
template <typename Body>
Message Request(uint16_t type, uint16_t flags, const Body& body) {
  Message m(NLMSG_LENGTH(sizeof(Body)));
  auto* h = reinterpret_cast<nlmsghdr*>(m.data());
  h->nlmsg_type = type;
  h->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  std::memcpy(NLMSG_DATA(h), &body, sizeof body);
  return m;
}

// Takes nlmsg_len bytes, header included, so the copy can be parsed like the message in the
// receive buffer.
Message Copy(const nlmsghdr* h) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(h);
  return Message(bytes, bytes + h->nlmsg_len);
}

// The attributes of a message whose fixed part is `Body`.
template <typename Body>
std::vector<const rtattr*> Attributes(const nlmsghdr* h) {
  std::vector<const rtattr*> out;
  const auto* body = static_cast<const unsigned char*>(NLMSG_DATA(h));
  // What remains after the header and the aligned fixed part. A 48-byte address message has 16 + 8
  // bytes in front and so 24 bytes of attributes; a message too short gives a negative count,
  // which RTA_OK turns down.
  int left = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(NLMSG_ALIGN(sizeof(Body))));
  for (auto* a = reinterpret_cast<const rtattr*>(body + NLMSG_ALIGN(sizeof(Body))); RTA_OK(a, left);
       a = RTA_NEXT(a, left))
    out.push_back(a);
  // The pointers lead into the message itself, so they are good only as long as it is.
  return out;
}

// Gives the first match or null; U32 and AddressText both accept null.
const rtattr* Find(const std::vector<const rtattr*>& attributes, unsigned short type) {
  for (const rtattr* a : attributes)
    if (a->rta_type == type) return a;
  return nullptr;
}

// The fallback is usually the older 8-bit field of the fixed part, used when the kernel sent no
// 32-bit attribute for the same value.
uint32_t U32(const rtattr* a, uint32_t fallback) {
  if (a == nullptr || RTA_PAYLOAD(a) < sizeof(uint32_t)) return fallback;
  uint32_t v = 0;
  std::memcpy(&v, RTA_DATA(a), sizeof v);
  return v;
}

std::string AddressText(int family, const rtattr* a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a == nullptr || RTA_PAYLOAD(a) < (family == AF_INET ? 4u : 16u)) return "?";
  inet_ntop(family, RTA_DATA(a), text, sizeof text);
  return text;
}

// Decides which dumped routes are worth saving: unicast, not a cached clone, not made by the
// kernel, outside the local table and leaving through this interface.
bool KeepRoute(const nlmsghdr* h, uint32_t index) {
  const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
  if (r->rtm_family != AF_INET && r->rtm_family != AF_INET6) return false;
  if (r->rtm_type != RTN_UNICAST || (r->rtm_flags & RTM_F_CLONED) != 0) return false;
  // The kernel's own prefix routes come back with the link; those learnt
  // from advertisements come back with the next one.
  if (r->rtm_protocol == RTPROT_KERNEL || r->rtm_protocol == RTPROT_RA) return false;
  const std::vector<const rtattr*> attributes = Attributes<rtmsg>(h);
  if (U32(Find(attributes, RTA_TABLE), r->rtm_table) == RT_TABLE_LOCAL) return false;
  // A route without RTA_OIF reads as 0, which cannot match because SaveInterfaceState has already
  // turned index 0 away.
  return U32(Find(attributes, RTA_OIF), 0) == index;
}

bool KeepAddress(const nlmsghdr* h, uint32_t index) {
  const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
  if (a->ifa_family != AF_INET6 || a->ifa_index != index || a->ifa_scope == RT_SCOPE_LINK) return false;
  // IFA_FLAGS holds the full 32 bits, while ifa_flags has room for the low 8 only.
  const uint32_t flags = U32(Find(Attributes<ifaddrmsg>(h), IFA_FLAGS), a->ifa_flags);
  return (flags & IFA_F_PERMANENT) != 0;
}

bool IsIpv4MainDefault(const Message& m) {
  const auto* h = reinterpret_cast<const nlmsghdr*>(m.data());
  const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
  return r->rtm_family == AF_INET && r->rtm_dst_len == 0 &&
         U32(Find(Attributes<rtmsg>(h), RTA_TABLE), r->rtm_table) == RT_TABLE_MAIN;
}

// Besides naming failures, this text is what RestoreIpv4Addresses compares to see whether anything
// changed, so dropping a detail here would hide a difference there.
std::string Describe(const Message& m, bool route) {
  const auto* h = reinterpret_cast<const nlmsghdr*>(m.data());
  if (!route) {
    const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    const std::vector<const rtattr*> at = Attributes<ifaddrmsg>(h);
    // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL the interface's own address,
    // so the local one wins when present.
    const rtattr* local = Find(at, IFA_LOCAL) != nullptr ? Find(at, IFA_LOCAL) : Find(at, IFA_ADDRESS);
    return "address " + AddressText(a->ifa_family, local) + "/" + std::to_string(a->ifa_prefixlen);
  }
  const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(h));
  const std::vector<const rtattr*> at = Attributes<rtmsg>(h);
  std::string text = "route ";
  text += r->rtm_dst_len == 0
              ? "default"
              : AddressText(r->rtm_family, Find(at, RTA_DST)) + "/" + std::to_string(r->rtm_dst_len);
  if (const rtattr* gw = Find(at, RTA_GATEWAY)) text += " via " + AddressText(r->rtm_family, gw);
  return text;
}

// The dumped message as a request to make it again: only new, the state
// flags the kernel reports but refuses (dead, link down, offloaded) cleared
// and the read-only cache information left out.
template <typename Body>
Message Recreate(const Message& dumped, uint16_t type, unsigned short cacheInfo) {
  const auto* h = reinterpret_cast<const nlmsghdr*>(dumped.data());
  Body body;
  std::memcpy(&body, NLMSG_DATA(h), sizeof body);
  // Only the on-link flag is a setting that can be requested: 0x15 (dead, on-link, link down)
  // becomes 0x04.
  if constexpr (std::is_same_v<Body, rtmsg>) body.rtm_flags &= RTNH_F_ONLINK;
  // NLM_F_EXCL makes the kernel answer EEXIST for an entry that is there already instead of
  // replacing it. NLM_F_ACK makes it answer on success too; without that, Exchange would wait on.
  Message m = Request(type, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, body);
  m.resize(NLMSG_ALIGN(m.size()));
  for (const rtattr* a : Attributes<Body>(h)) {
    if (a->rta_type == cacheInfo) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(a);
    m.insert(m.end(), bytes, bytes + a->rta_len);
    // rta_len leaves out the padding, so it is added here for the next attribute to start aligned.
    // The label "eth0" has 4 + 5 = 9 bytes and takes up 12.
    m.resize(RTA_ALIGN(m.size()));
  }
  return m;
}

// Passed as cacheInfo it matches no attribute in these messages, so Recreate copies them all.
constexpr unsigned short kKeepEveryAttribute = 0xFFFF;

// Every IPv4 address of the interface, in the kernel's order.
int DumpIpv4Addresses(RouteSocket& nl, uint32_t index, std::vector<Message>* out) {
  ifaddrmsg query{};
  query.ifa_family = AF_INET;
  return nl.Exchange(Request(RTM_GETADDR, NLM_F_DUMP, query), [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWADDR) return;
    const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (a->ifa_family == AF_INET && a->ifa_index == index) out->push_back(Copy(h));
  });
}

// The request that removes a dumped address: its fixed part and the
// attributes that name it.
Message Removal(const Message& dumped) {
  // Lifetimes and flags attributes are left behind; interface index and prefix length travel in
  // the fixed part.
  const auto* h = reinterpret_cast<const nlmsghdr*>(dumped.data());
  ifaddrmsg body;
  std::memcpy(&body, NLMSG_DATA(h), sizeof body);
  Message m = Request(RTM_DELADDR, NLM_F_ACK, body);
  m.resize(NLMSG_ALIGN(m.size()));
  for (const rtattr* a : Attributes<ifaddrmsg>(h)) {
    if (a->rta_type != IFA_LOCAL && a->rta_type != IFA_ADDRESS && a->rta_type != IFA_LABEL) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(a);
    m.insert(m.end(), bytes, bytes + a->rta_len);
    m.resize(RTA_ALIGN(m.size()));
  }
  return m;
}

}  // namespace

int SaveInterfaceState(const std::string& ifname, InterfaceState* out) {
  if (out == nullptr) return EINVAL;
  *out = InterfaceState{};
  out->ifname = ifname;
  const uint32_t index = if_nametoindex(ifname.c_str());
  if (index == 0) return ENODEV;
  RouteSocket nl;
  if (!nl.ok()) return errno;
  ifaddrmsg addressQuery{};
  addressQuery.ifa_family = AF_INET6;
  int rc = nl.Exchange(Request(RTM_GETADDR, NLM_F_DUMP, addressQuery), [&](const nlmsghdr* h) {
    if (h->nlmsg_type == RTM_NEWADDR && KeepAddress(h, index)) out->addresses.push_back(Copy(h));
  });
  if (rc == 0) rc = DumpIpv4Addresses(nl, index, &out->ipv4Addresses);
  // One dump per family, skipped once an earlier dump has failed.
  for (unsigned char family : {AF_INET, AF_INET6}) {
    if (rc != 0) break;
    rtmsg routeQuery{};
    routeQuery.rtm_family = family;
    rc = nl.Exchange(Request(RTM_GETROUTE, NLM_F_DUMP, routeQuery), [&](const nlmsghdr* h) {
      if (h->nlmsg_type == RTM_NEWROUTE && KeepRoute(h, index)) out->routes.push_back(Copy(h));
    });
  }
  // A partly read state must not pass for a whole one, so only the name is kept.
  if (rc != 0) *out = InterfaceState{ifname, {}, {}, {}};
  return rc;
}

int RestoreIpv4Addresses(const InterfaceState& state, std::vector<std::string>* failed) {
  int count = 0;
  auto fail = [&](const std::string& what, int error) {
    ++count;
    if (failed != nullptr) failed->push_back(what + ": " + std::strerror(error));
  };
  const uint32_t index = if_nametoindex(state.ifname.c_str());
  RouteSocket nl;
  std::vector<Message> now;
  const int rc = index == 0 ? ENODEV : !nl.ok() ? errno : DumpIpv4Addresses(nl, index, &now);
  if (rc != 0) {
    // Without a socket or a current list nothing is attempted, and each saved address counts as
    // failed for the same reason.
    for (const Message& m : state.ipv4Addresses) fail(Describe(m, false), rc);
    return count;
  }
  auto names = [](const std::vector<Message>& list) {
    std::vector<std::string> out;
    for (const Message& m : list) {
      const auto* h = reinterpret_cast<const nlmsghdr*>(m.data());
      const uint32_t flags = U32(Find(Attributes<ifaddrmsg>(h), IFA_FLAGS),
                                 static_cast<const ifaddrmsg*>(NLMSG_DATA(h))->ifa_flags);
      // An address that went from leased to fixed counts as changed, but a lease whose remaining
      // lifetime merely differs does not.
      out.push_back(Describe(m, false) + ((flags & IFA_F_PERMANENT) != 0 ? " fixed" : " leased"));
    }
    return out;
  };
  // Nothing changed: nothing to do, not even for a moment.
  if (names(now) == names(state.ipv4Addresses)) return 0;
  // Last first: a secondary goes before its primary would take it along.
  for (size_t i = now.size(); i-- > 0;) {
    const int del = nl.Exchange(Removal(now[i]), nullptr);
    // EADDRNOTAVAIL means the address has gone since the dump, which is the result wanted. Other
    // failures are counted and the loop goes on.
    if (del != 0 && del != EADDRNOTAVAIL) fail("remove " + Describe(now[i], false), del);
  }
  // The saved order puts a primary in before its secondaries, so they get their old roles back.
  for (const Message& m : state.ipv4Addresses) {
    // The cache information carries the lease's lifetime; the kernel reads
    // only that part of it.
    const int add = nl.Exchange(Recreate<ifaddrmsg>(m, RTM_NEWADDR, kKeepEveryAttribute), nullptr);
    if (add != 0 && add != EEXIST) fail(Describe(m, false), add);
  }
  return count;
}

int RestoreInterfaceState(const InterfaceState& state, bool ipv4Default, std::vector<std::string>* failed) {
  int count = 0;
  auto fail = [&](const std::string& what, int error) {
    ++count;
    if (failed != nullptr) failed->push_back(what + ": " + std::strerror(error));
  };
  RouteSocket nl;
  if (!nl.ok()) {
    // Kept at once, since the string work below may overwrite errno.
    const int error = errno;
    for (const Message& m : state.addresses) fail(Describe(m, false), error);
    for (const Message& m : state.routes) fail(Describe(m, true), error);
    return count;
  }
  // Addresses go first, because a route may name one as its source or need it to reach its
  // gateway.
  for (const Message& m : state.addresses) {
    const int rc = nl.Exchange(Recreate<ifaddrmsg>(m, RTM_NEWADDR, IFA_CACHEINFO), nullptr);
    if (rc != 0 && rc != EEXIST) fail(Describe(m, false), rc);
  }
  for (const Message& m : state.routes) {
    // A default route held back on request is not a failure and is not counted.
    if (!ipv4Default && IsIpv4MainDefault(m)) continue;
    const int rc = nl.Exchange(Recreate<rtmsg>(m, RTM_NEWROUTE, RTA_CACHEINFO), nullptr);
    if (rc != 0 && rc != EEXIST) fail(Describe(m, true), rc);
  }
  return count;
}

}  // namespace platform
