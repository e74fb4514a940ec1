/*
 * Exercises SocketAddress conversions to and from text and sockaddr, host look-up, the mapping of
 * socket errors and options, and the relaying done by AsyncSocketAdapter. No real network traffic
 * is needed: look-ups go to a resolver installed by the test, and the adapter wraps FakeAsync,
 * which returns canned results. Listener stores the socket pointer that came with a signal, which
 * is how the adapter test tells the wrapper from the socket inside it.
 */
#include "socketaddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "asyncsocket.h"
#include "platform/resolve.h"
#include "platform/wsa.h"

namespace {

TEST(SocketAddress, FromStringAndBack) {
  struct Case {
    const char* text;
    bool ok;
    int family;
    int port;
    bool unresolved;
    const char* back;
  } cases[] = {
      {"192.168.1.10:554", true, AF_INET, 554, false, "192.168.1.10:554"},
      {"cam1:80", true, 0, 80, true, "cam1:80"},
      {"nvr:8000", true, 0, 8000, true, "nvr:8000"},
      {"[fe80::1]:8080", true, AF_INET6, 8080, false, "[fe80::1]:8080"},
      {"[::1]:80", true, AF_INET6, 80, false, "[::1]:80"},
      {"10.0.0.1:", true, AF_INET, 0, false, "10.0.0.1:0"},
      {"10.0.0.1:65536", false, 0, 0, false, ":0"},
      {"10.0.0.1:99999999999999999999", false, 0, 0, false, ":0"},
      {"", false, 0, 0, false, ":0"},
      {"nocolon", false, 0, 0, false, ":0"},
      {"[::1]x", false, 0, 0, false, ":0"},
  };
  for (const Case& c : cases) {
    // A fresh address per row means a rejected text must leave the default state, which prints as
    // ":0".
    SocketAddress a;
    EXPECT_EQ(a.FromString(c.text), c.ok) << c.text;
    EXPECT_EQ(a.family(), c.family) << c.text;
    EXPECT_EQ(a.port(), c.port) << c.text;
    EXPECT_EQ(a.IsUnresolvedIP(), c.unresolved) << c.text;
    EXPECT_EQ(a.ToString(), c.back) << c.text;
  }
  SocketAddress kept("1.2.3.4", 5);
  EXPECT_FALSE(kept.FromString("[::1"));  // no closing bracket
  EXPECT_EQ(kept.ToString(), "1.2.3.4:5");
  EXPECT_FALSE(kept.FromString("[::1]"));  // a closing bracket but no port
  EXPECT_EQ(kept.ToString(), "1.2.3.4:5");
  EXPECT_FALSE(kept.FromString("9.9.9.9:70000"));
  EXPECT_EQ(kept.ToString(), "1.2.3.4:5");
}

TEST(SocketAddress, ResolvedNameKeepsItsTextAndComparisons) {
  SocketAddress a("cam1", 80);
  a.SetResolvedIP(0x0A000001);
  EXPECT_EQ(a.ToString(), "cam1:80");
  EXPECT_FALSE(a.IsUnresolvedIP());
  SocketAddress any1("0.0.0.0", 1), any2("0.0.0.0", 1);
  EXPECT_EQ(any1, any2);
  SocketAddress named(0u, 1);
  named.SetResolvedIP(0u);
  EXPECT_FALSE(any1 == SocketAddress(0u, 1));  // "0.0.0.0" vs empty name
  // The IP is 0 both here and for lh below; only the name "localhost" makes the second one count
  // as loopback.
  SocketAddress local(0u, 0);
  EXPECT_FALSE(local.IsLoopbackIP());
  SocketAddress lh("localhost", 0);
  lh.SetResolvedIP(0u);
  EXPECT_TRUE(lh.IsLoopbackIP());
  // The port enters the hash by XOR in both 16-bit halves: 5 gives 0x00050005, while port 0
  // contributes nothing, so the two hashes differ by exactly that pattern.
  EXPECT_EQ(SocketAddress("10.0.0.1", 5).Hash(), (SocketAddress("10.0.0.1", 0).Hash() ^ (5u | (5u << 16))));
}

TEST(SocketAddress, SockaddrSizes) {
  sockaddr_storage ss;
  EXPECT_EQ(SocketAddress("10.1.2.3", 554).ToSockAddrStorage(&ss), sizeof(sockaddr_in));
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port), 554);
  EXPECT_EQ(SocketAddress("::1", 80).ToSockAddrStorage(&ss), sizeof(sockaddr_in6));
  // A name without an address has no sockaddr form, so the returned size is 0 and callers must
  // check it before using the storage.
  EXPECT_EQ(SocketAddress("cam1", 80).ToSockAddrStorage(&ss), 0u);
  // This must be the last write to ss before it is read back below: the IPv4 address is stored as
  // an IPv4-mapped IPv6 one, hence the larger size and the ::ffff: prefix.
  EXPECT_EQ(SocketAddress("10.1.2.3", 1).ToDualStackSockAddrStorage(&ss), sizeof(sockaddr_in6));
  SocketAddress back;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &back));
  EXPECT_EQ(back.ToString(), "[::ffff:10.1.2.3]:1");
  sockaddr_in sin;
  SocketAddress("cam1", 80).ToSockAddr(&sin);
  EXPECT_EQ(sin.sin_family, AF_UNSPEC);
  EXPECT_EQ(EmptySocketAddressWithFamily(AF_INET6).ToString(), "[::]:0");
  EXPECT_EQ(IPToString(0x7F000001), "127.0.0.1");
  EXPECT_EQ(StringToIP("10.0.0.2"), 0x0A000002u);
}

// The fake resolver records the hints it was given and answers every look-up with 10.0.0.9. An
// unspecified family must reach it as AF_INET.
TEST(SocketAddress, ResolveAsksForIpv4WithAddrconfig) {
  int seen_family = -1, seen_flags = -1;
  platform::ScopedResolver scoped([&](const char*, const char*, const addrinfo* hints,
                                      std::vector<platform::ResolvedAddress>* out) {
    seen_family = hints->ai_family;
    seen_flags = hints->ai_flags;
    platform::ResolvedAddress r;
    r.family = AF_INET;
    auto* sin = reinterpret_cast<sockaddr_in*>(&r.address);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = htonl(0x0A000009);
    out->push_back(r);
    return 0;
  });
  std::vector<IPAddress> list;
  EXPECT_EQ(ResolveHostname("cam1", AF_UNSPEC, nullptr), -1);
  EXPECT_EQ(ResolveHostname("cam1", AF_UNSPEC, &list), 0);
  EXPECT_EQ(seen_family, AF_INET);
  EXPECT_EQ(seen_flags, AI_ADDRCONFIG);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ToText(), "10.0.0.9");
  EXPECT_EQ(ResolveHostname("cam1", AF_INET6, &list), 0);
  EXPECT_TRUE(list.empty());
  platform::SetResolver(platform::FailingResolver(EAI_NONAME));
  // The resolver's own error code comes back untranslated.
  EXPECT_EQ(ResolveHostname("cam1", AF_INET, &list), EAI_NONAME);
}

TEST(AsyncSocket, BlockingErrorsIncludeMappedLinuxErrnos) {
  for (int e : {140, 11, 112, 10035, 10036}) EXPECT_TRUE(IsBlockingError(e)) << e;
  for (int e : {0, 10061, 12, 10054}) EXPECT_FALSE(IsBlockingError(e)) << e;
  // A non-blocking connect or read reports these two errnos while it is merely waiting; if their
  // translations fell outside the blocking set, callers would take the wait for a failure.
  EXPECT_TRUE(IsBlockingError(platform::WsaErrorFromErrno(EINPROGRESS)));
  EXPECT_TRUE(IsBlockingError(platform::WsaErrorFromErrno(EAGAIN)));
  int level = 0, name = 0;
  EXPECT_EQ(TranslateSocketOption(Socket::OPT_NO_DELAY, &level, &name), 0);
  EXPECT_EQ(level, IPPROTO_TCP);
  EXPECT_EQ(TranslateSocketOption(Socket::OPT_RECV_BUFFER, &level, &name), 0);
  EXPECT_EQ(name, SO_RCVBUF);
  EXPECT_EQ(TranslateSocketOption(static_cast<Socket::Option>(5), &level, &name), -1);
}

// A scripted asynchronous socket for the adapter.
class FakeAsync : public AsyncSocket {
 public:
  ~FakeAsync() override { ++*destroyed; }
  // Must point to a live counter before the object dies, because the destructor writes through it
  // without a check.
  int* destroyed = nullptr;
  SocketAddress GetLocalAddress() const override { return SocketAddress("1.2.3.4", 5); }
  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress&) override { return 0; }
  int Send(const void*, size_t cb) override { return static_cast<int>(cb); }
  int SendTo(const void*, size_t cb, const SocketAddress&) override { return static_cast<int>(cb); }
  // Sets the error that makes the adapter's IsBlocking() true later, which proves that both Recv
  // and GetError reach this object.
  int Recv(void*, size_t) override { error = 10035; return -1; }
  int RecvFrom(void*, size_t, SocketAddress*) override { return -1; }
  int Listen(int) override { return 0; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override { return 0; }
  int GetError() const override { return error; }
  void SetError(int e) override { error = e; }
  SocketState GetState() const override { return STATE_CONNECTED; }
  int EstimateMtu(uint16_t*) override { return -1; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }
  int error = 0;
};

struct Listener : sigslot::has_slots<sigslot::single_threaded> {
  void OnRead(AsyncSocket* s) { read_from = s; }
  void OnClose(AsyncSocket* s, int err) {
    close_from = s;
    close_err = err;
  }
  AsyncSocket* read_from = nullptr;
  AsyncSocket* close_from = nullptr;
  int close_err = 0;
};

TEST(AsyncSocket, AdapterForwardsAndReemitsAsItself) {
  int destroyed = 0;
  auto* inner = new FakeAsync;
  inner->destroyed = &destroyed;
  Listener other;
  // Connected before the adapter exists, so that the test covers a listener already attached to
  // the inner socket.
  inner->SignalReadEvent.connect(&other, &Listener::OnRead);
  {
    AsyncSocketAdapter adapter(inner);
    Listener l;
    adapter.SignalReadEvent.connect(&l, &Listener::OnRead);
    adapter.SignalCloseEvent.connect(&l, &Listener::OnClose);
    // Fired with inner as the sender; the adapter must pass it on with itself as the sender, since
    // its users know only the adapter.
    inner->SignalReadEvent(inner);
    inner->SignalCloseEvent(inner, 10054);
    EXPECT_EQ(l.read_from, &adapter);
    EXPECT_EQ(l.close_from, &adapter);
    EXPECT_EQ(l.close_err, 10054);
    char b;
    EXPECT_EQ(adapter.Recv(&b, 1), -1);
    EXPECT_TRUE(adapter.IsBlocking());
    EXPECT_EQ(adapter.GetLocalAddress().ToString(), "1.2.3.4:5");
  }
  // The adapter owns the socket it wraps: leaving the block deletes it exactly once.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(other.sender_count(), 0u);  // the inner socket's listeners were disconnected

  // An adapter without an inner socket must fail like a closed one instead of dereferencing null.
  AsyncSocketAdapter empty(nullptr);
  EXPECT_EQ(empty.Send("x", 1), -1);
  EXPECT_EQ(empty.GetError(), platform::WSAENOTSOCK);
  EXPECT_EQ(empty.GetState(), Socket::STATE_CLOSED);
}

}  // namespace
