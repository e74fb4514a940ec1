// The search against a responder: loopback with injected adapters, and the
// real groups and broadcasts inside network namespaces this test creates.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/netif.h"
#include "support/net_namespace.h"
#include "support/udp_peer.h"
#include "support/wait.h"
#include "vyrsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

using Datagram = UdpPeer::Datagram;

// Answers every datagram with a fixed text, to its sender, keeping each one
// with its destination and arrival time.
std::unique_ptr<UdpPeer> Respond(const char* address, int port, const char* answer, const char* group = nullptr,
                                 const char* groupInterface = nullptr) {
  // A port of 0 is allowed here: the loopback tests pass it and then read the number in use from
  // port(), so no fixed port has to be free.
  UdpPeer::Options options;
  options.address = address;
  options.port = port;
  options.reuseAddress = true;
  options.packetInfo = true;
  if (group != nullptr) {
    options.group = group;
    options.groupInterface = groupInterface;
  }
  // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that returns
  // void. On failure the peer is still returned, and the tests fail later when they wait for
  // answers.
  auto peer = std::make_unique<UdpPeer>(options);
  EXPECT_TRUE(peer->ok()) << address << ":" << port;
  peer->AnswerEach("", answer);
  return peer;
}

// Gathers the records a search hands to its callback, for the test thread to wait on and read. The
// mutex guards records, so a test that looks into the vector while a search may still be running
// takes it too. In the tests the collector is declared before the search, so it is destroyed after
// it and the user pointer stays valid for as long as the search exists.
template <typename Record>
struct Collector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Record> records;
  // Static, so that it fits a plain function pointer; the collector itself comes back through
  // user. The record is copied under the lock, so nothing here relies on r after the call returns.
  static void Callback(const Record* r, void* user) {
    auto* self = static_cast<Collector*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->records.push_back(*r);
    self->cv.notify_all();
  }
  // True once n or more records are in, false if that takes over five seconds. The predicate is
  // checked before waiting, so records that came in earlier count and a wakeup without enough
  // records goes back to sleep.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return records.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return records.size();
  }
};

// Replaces the machine's adapter list with one Ethernet adapter that is up and carries all the
// given addresses. The entries are captured by value because the source is called later, after the
// argument is gone. It stays in force until the next call or until TearDown clears it.
void InjectAdapters(std::vector<platform::Ipv4Entry> entries) {
  platform::SetAdapterSource([entries](std::vector<platform::Adapter>* out) {
    out->clear();
    platform::Adapter a;
    a.name = "test0";
    a.type = platform::kIfTypeEthernet;
    a.up = true;
    a.addresses = entries;
    out->push_back(a);
    return 0;
  });
}

// The id is in lower case so that the expected CAM-9 shows the parser's upper-casing. The mode
// list ends in a comma because only text before a comma counts as an item, which makes this two
// modes.
const char kCameraAnswer[] = "SEARCH * HDS/1.0 200 OK\r\nDEVICE-ID:cam-9\r\nDEVICE-IP:10.1.1.9\r\n"
                             "DEVICE-MODE:h264,h265,\r\n";
const char kNvrAnswer[] = "NVR-ID:nvr-3\r\nNVR-CHANNELS:8\r\nNVR-IP1:10.1.1.3,\r\n";

class SearchLoopbackTest : public ::testing::Test {
 protected:
  // The adapter source and the search settings outlive a test, so both are put back or the next
  // test would start with this one's values.
  void TearDown() override {
    platform::SetAdapterSource(nullptr);
    kxnet::SetSearchSettings(kxnet::SearchSettings());
  }
};

// Three adapters make 3 group datagrams and 3 x 2 x 2 = 12 broadcast ones, 15 in all. With one
// answer to each, the callback must run 15 times.
TEST_F(SearchLoopbackTest, CameraDatagramsPerAdapterAndAnswersReachTheCallback) {
  // The any address: each adapter's subnet broadcast is its own address.
  auto responder = Respond("0.0.0.0", 0, kCameraAnswer);
  kxnet::SearchSettings s;
  // Group and broadcast both point at plain loopback, so one responder receives everything and the
  // destination cannot tell the two kinds apart. Only the text can.
  s.cameraGroup = "127.0.0.1";
  s.broadcast = "127.0.0.1";
  s.cameraPort = responder->port();
  kxnet::SetSearchSettings(s);
  // Host masks make each subnet broadcast the address itself, on loopback.
  InjectAdapters({{"127.0.0.1", "255.255.255.255"}, {"127.0.0.2", "255.255.255.255"},
                  {"127.0.0.3", "255.255.255.255"}});
  Collector<KX_SEARCH_RESULT> found;
  kxnet::CVYRSearch search;
  ASSERT_EQ(search.StartSearchDevice(&Collector<KX_SEARCH_RESULT>::Callback, &found), 1);
  // Three multicast texts and two broadcast pairs per adapter, each answered.
  ASSERT_TRUE(responder->WaitForAnswered(15)) << responder->Answers().size();
  ASSERT_TRUE(found.WaitFor(15));
  std::vector<Datagram> got = responder->Answers();
  std::vector<Datagram> multicast, broadcast;
  // The test looks for the longer nLOCALIP: LOCALIP is part of both texts and would match every
  // datagram. Pushing in order keeps the arrival order within each kind, which the index checks
  // below rely on.
  for (const Datagram& d : got) (d.text.find("nLOCALIP") != std::string::npos ? broadcast : multicast).push_back(d);
  ASSERT_EQ(multicast.size(), 3u);
  const char* ips[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(multicast[i].text, "SEARCH * TRQ/1.0 LOCALIP=" + std::string(ips[i]) +
                                     "#LOCALPORT=" + std::to_string(search.MulticastPort()) + "#");
    // The group datagrams must be spaced out, not sent in one burst; a gap is measured between
    // arrivals at the responder.
    if (i > 0) {
      EXPECT_GE(multicast[i].at - multicast[i - 1].at, std::chrono::milliseconds(45));
    }
  }
  ASSERT_EQ(broadcast.size(), 12u);
  for (size_t i = 0; i < broadcast.size(); ++i) {
    std::string ip = ips[i / 4];
    EXPECT_EQ(broadcast[i].text,
              "SEARCH * TRQ/1.0 nLOCALIP=" + ip + "#LOCALPORT=" + std::to_string(search.BroadcastPort()) + "#");
    EXPECT_EQ(broadcast[i].from, ip);  // each adapter's text leaves from its address
    EXPECT_EQ(broadcast[i].to, i % 2 == 0 ? ip : "127.0.0.1");
  }
  {
    // The search has not been stopped yet, so its callback could still be adding records.
    std::lock_guard<std::mutex> lock(found.mutex);
    EXPECT_STREQ(found.records[0].deviceId, "CAM-9");
    EXPECT_EQ(found.records[0].modeCount, 2);
  }
  // Stopping has to end the receivers promptly instead of sitting out a long wait. The port number
  // stays readable after the stop.
  auto t0 = Clock::now();
  search.StopSearchDevice();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(search.MulticastPort() != 0, true);
}

TEST_F(SearchLoopbackTest, NvrSearchAnswersAndSeparateStops) {
  auto nvr = Respond("127.0.0.1", 0, kNvrAnswer);
  auto cam = Respond("127.0.0.1", 0, kCameraAnswer);
  kxnet::SearchSettings s;
  s.nvrGroup = "127.0.0.1";
  s.cameraGroup = "127.0.0.1";
  s.broadcast = "127.0.0.1";
  s.nvrPort = nvr->port();
  s.cameraPort = cam->port();
  // With 0 the receiver takes whatever port is free, and NvrPort() tells the test which one. The
  // namespace test leaves the default and expects 10001.
  s.nvrReceivePort = 0;
  kxnet::SetSearchSettings(s);
  InjectAdapters({{"127.0.0.1", "255.255.255.255"}});
  Collector<NVR_SEARCH_RESULT> nvrs;
  Collector<KX_SEARCH_RESULT> cams;
  kxnet::CVYRSearch search;
  ASSERT_EQ(search.StartSearchNvr(&Collector<NVR_SEARCH_RESULT>::Callback, &nvrs), 1);
  // The group, the broadcast and the subnet broadcast.
  ASSERT_TRUE(nvr->WaitForAnswered(3));
  ASSERT_TRUE(nvrs.WaitFor(3));
  for (const Datagram& d : nvr->Answers()) EXPECT_EQ(d.text, "SEARCH *NVR/");
  {
    std::lock_guard<std::mutex> lock(nvrs.mutex);
    EXPECT_STREQ(nvrs.records[0].nvrId, "NVR-3");
    EXPECT_EQ(nvrs.records[0].channels, 8);
    EXPECT_STREQ(nvrs.records[0].ip1, "10.1.1.3");
  }
  // Starting and stopping the camera search leaves the NVR receiver running.
  ASSERT_EQ(search.StartSearchDevice(&Collector<KX_SEARCH_RESULT>::Callback, &cams), 1);
  // One adapter gives one group datagram and two broadcast pairs, so five answers.
  ASSERT_TRUE(cams.WaitFor(5));
  search.StopSearchDevice();
  // The three answers to the search are already in, so one more record can only come from the
  // probe, which proves the receiver is still listening after the camera stop.
  size_t before = nvrs.Count();
  UdpPeer probe;
  // The size less one leaves out the terminating null, so the probe carries the same text the
  // responder sends.
  probe.SendTo(search.NvrPort(), std::string(kNvrAnswer, sizeof kNvrAnswer - 1));
  EXPECT_TRUE(nvrs.WaitFor(before + 1));
  // A non-answer calls nothing.
  probe.SendTo(search.NvrPort(), "hello");
  // A second start without a stop replaces the running search.
  ASSERT_EQ(search.StartSearchNvr(&Collector<NVR_SEARCH_RESULT>::Callback, &nvrs), 1);
  auto t0 = Clock::now();
  search.StopSearchNvr();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

// An entry with a zero address or a zero mask is passed over. Here both entries are, so no local
// address remains and both starts return 0, even with a null callback.
TEST_F(SearchLoopbackTest, NoAdapterNoSearch) {
  InjectAdapters({{"0.0.0.0", "255.0.0.0"}, {"10.0.0.1", "0.0.0.0"}});
  kxnet::CVYRSearch search;
  EXPECT_EQ(search.InitLocalIP(), 0);
  EXPECT_EQ(search.StartSearchDevice(nullptr, nullptr), 0);
  EXPECT_EQ(search.StartSearchNvr(nullptr, nullptr), 0);
  std::vector<platform::Ipv4Entry> many;
  // Twenty usable addresses are cut to twelve. The same search object went from 0 to 12, so
  // InitLocalIP reads the adapters afresh when it is called again.
  for (int i = 1; i <= 20; ++i) many.push_back({"10.0.0." + std::to_string(i), "255.255.255.0"});
  InjectAdapters(many);
  EXPECT_EQ(search.InitLocalIP(), 12);
}

// Two namespaces joined by a veth pair: the searcher's (192.168.1.20) and
// the responder's (192.168.1.30).
class SearchNamespaceTest : public ::testing::Test {
 protected:
  // Unavailable() gives a reason when namespaces cannot be used here, and the test is then
  // skipped, not failed. Both namespaces must exist before the link is added, because the far end
  // vb is created directly inside m_b.
  void SetUp() override {
    if (std::string why = vyrtest::NetNamespace::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(m_a.Create(), "");
    ASSERT_EQ(m_b.Create(), "");
    ASSERT_TRUE(m_a.Run({"ip", "link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", m_b.Path()}));
    ASSERT_TRUE(m_a.Run({"ip", "addr", "add", "192.168.1.20/24", "dev", "va"}));
    ASSERT_TRUE(m_a.Run({"ip", "link", "set", "va", "up"}));
    ASSERT_TRUE(m_b.Run({"ip", "addr", "add", "192.168.1.30/24", "dev", "vb"}));
    ASSERT_TRUE(m_b.Run({"ip", "link", "set", "vb", "up"}));
    ASSERT_TRUE(LinkPasses());
  }
  // GoogleTest runs this even after SetUp has skipped or failed, so it touches nothing that SetUp
  // has to have made.
  void TearDown() override {
    platform::SetAdapterSource(nullptr);
    kxnet::SetSearchSettings(kxnet::SearchSettings());
  }
  // A veth carrier comes up asynchronously and the link drops what it is
  // given until then, and a search sends each datagram once: probe from the
  // searcher's side to the responder's until one gets through.
  bool LinkPasses() {
    int from = -1, to = -1;
    // A socket belongs to the namespace it was created in. Once both are open, the sending and
    // polling below can run from the test's own namespace.
    InNamespace(m_a, [&] { from = BoundUdp("192.168.1.20"); });
    InNamespace(m_b, [&] { to = BoundUdp("192.168.1.30"); });
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // BoundUdp leaves the port to the kernel, so getsockname has to supply the port to send to.
    // The result of sendto is ignored because a lost or refused probe is simply followed by
    // another after a 20 ms poll.
    const bool passes = from >= 0 && to >= 0 && getsockname(to, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
                        vyrtest::WaitUntil([&] {
                          sendto(from, "probe", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
                          pollfd p{to, POLLIN, 0};
                          return poll(&p, 1, 20) > 0;
                        });
    if (from >= 0) close(from);
    if (to >= 0) close(to);
    return passes;
  }
  // Returns a bound socket that the caller must close, or -1 with nothing left open. The zeroed
  // address means port 0, so the kernel picks one.
  static int BoundUdp(const char* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }
  // A void helper so that ASSERT can be used. A failure ends only this helper and the test goes
  // on, so callers still check what fn was meant to produce.
  static void InNamespace(const vyrtest::NetNamespace& ns, const std::function<void()>& fn) {
    ASSERT_TRUE(ns.In(fn));
  }

  vyrtest::NetNamespace m_a, m_b;
};

TEST_F(SearchNamespaceTest, GroupsAndBroadcastsReachTheResponderByteExact) {
  std::unique_ptr<UdpPeer> cam, nvr;
  // The responders are built inside m_b so that their sockets and group memberships live there.
  // Waiting for their answers needs no namespace and happens outside.
  InNamespace(m_b, [&] {
    cam = Respond("0.0.0.0", 8002, kCameraAnswer, "230.230.230.230", "192.168.1.30");
    nvr = Respond("0.0.0.0", 10000, kNvrAnswer, "236.236.236.236", "192.168.1.30");
  });
  InjectAdapters({{"192.168.1.20", "255.255.255.0"}});
  Collector<KX_SEARCH_RESULT> cams;
  Collector<NVR_SEARCH_RESULT> nvrs;
  kxnet::CVYRSearch search;
  InNamespace(m_a, [&] {
    EXPECT_EQ(search.StartSearchDevice(&Collector<KX_SEARCH_RESULT>::Callback, &cams), 1);
    EXPECT_EQ(search.StartSearchNvr(&Collector<NVR_SEARCH_RESULT>::Callback, &nvrs), 1);
  });
  ASSERT_TRUE(cam->WaitForAnswered(5));
  ASSERT_TRUE(nvr->WaitForAnswered(3));
  EXPECT_TRUE(cams.WaitFor(5));
  EXPECT_TRUE(nvrs.WaitFor(3));
  std::vector<Datagram> c = cam->Answers();
  ASSERT_EQ(c.size(), 5u);
  std::string port = std::to_string(search.MulticastPort());
  EXPECT_EQ(c[0].text, "SEARCH * TRQ/1.0 LOCALIP=192.168.1.20#LOCALPORT=" + port + "#");
  EXPECT_EQ(c[0].to, "230.230.230.230");
  std::string bport = std::to_string(search.BroadcastPort());
  const char* dests[] = {"192.168.1.255", "255.255.255.255", "192.168.1.255", "255.255.255.255"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[i + 1].text, "SEARCH * TRQ/1.0 nLOCALIP=192.168.1.20#LOCALPORT=" + bport + "#");
    EXPECT_EQ(c[i + 1].to, dests[i]);
    EXPECT_EQ(c[i + 1].from, "192.168.1.20");
  }
  std::vector<Datagram> n = nvr->Answers();
  ASSERT_EQ(n.size(), 3u);
  // The NVR search sends its general broadcast before the subnet one, the reverse of the camera
  // order, and sends each of them once.
  const char* ndests[] = {"236.236.236.236", "255.255.255.255", "192.168.1.255"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(n[i].text, "SEARCH *NVR/");
    EXPECT_EQ(n[i].to, ndests[i]);
  }
  EXPECT_EQ(search.NvrPort(), 10001);
  auto t0 = Clock::now();
  search.StopSearchDevice();
  search.StopSearchNvr();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  {
    std::lock_guard<std::mutex> lock(cams.mutex);
    EXPECT_STREQ(cams.records[0].deviceId, "CAM-9");
  }
  InNamespace(m_b, [&] {
    cam.reset();
    nvr.reset();
  });
}

}  // namespace
