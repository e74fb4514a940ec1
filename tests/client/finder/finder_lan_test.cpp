// The finders' searches by their real groups and by broadcast, across a real
// link: the executable moves into a network namespace of its own (the
// finder's host) and makes a second one for the devices, joined to the first
// by a veth pair, so groups, broadcast and answers travel as on a LAN while
// this machine's network is never touched. Needs root; skipped otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceFinderCB.h"
#include "OnvifFinder.h"
#include "QivIPCamFinder.h"
#include "QivNvrFinder.h"
#include "platform/netif.h"
#include "platform/spawn.h"
#include "socktool.h"
#include "support/udp_peer.h"
#include "support/wait.h"

namespace {

constexpr char kHostAddress[] = "10.77.0.1";
constexpr char kDeviceAddress[] = "10.77.0.2";
constexpr char kCameraGroup[] = "230.230.230.230";
constexpr char kNvrGroup[] = "236.236.236.236";
constexpr char kDiscoveryGroup[] = "239.255.255.250";

int RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions wait;
  wait.wait = true;
  return platform::Spawn(argv, wait);
}

sockaddr_in Address(const char* dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

std::string Dotted(in_addr a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

int BoundUdp(const char* dotted, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Address(dotted, port);
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A veth carrier comes up asynchronously and the link drops what it is given
// until then: probe from one socket to the other until one gets through.
bool Passes(int from, int to, const char* toAddress) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(to, reinterpret_cast<sockaddr*>(&a), &len);
  a.sin_addr = Address(toAddress, 0).sin_addr;
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < deadline) {
    sendto(from, "probe", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{to, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[16];
      recv(to, buf, sizeof buf, 0);
      return true;
    }
  }
  return false;
}

// The two namespaces, made once for the whole executable: this thread stays
// in the host's, and visits the devices' only to make their sockets.
class Lan {
 public:
  static Lan& Get() {
    static Lan lan;
    return lan;
  }
  const std::string& skip() const { return skip_; }
  const std::string& error() const { return error_; }

  // Runs f in the devices' namespace; the sockets it makes stay there. A
  // thread that cannot come back to the host's would spoil every later test.
  template <class F>
  bool OnDevices(F f) {
    if (setns(devices_, CLONE_NEWNET) != 0) return false;
    f();
    if (setns(host_, CLONE_NEWNET) != 0) abort();
    return true;
  }

 private:
  Lan() {
    if (geteuid() != 0) {
      skip_ = "needs root for network namespaces";
      return;
    }
    if (!platform::FindProgram("ip")) {
      skip_ = "no ip program";
      return;
    }
    if (unshare(CLONE_NEWNET) != 0 || (host_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) < 0 ||
        unshare(CLONE_NEWNET) != 0 ||
        (devices_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) < 0 ||
        setns(host_, CLONE_NEWNET) != 0) {
      skip_ = std::string("cannot make network namespaces: ") + strerror(errno);
      return;
    }
    error_ = Build();
  }

  std::string Build() {
    const std::string devicesPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(devices_);
    // The groups leave by their route, the limited broadcast by the default.
    const std::vector<std::vector<std::string>> host = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "host0", "type", "veth", "peer", "name", "lan0", "netns", devicesPath},
        {"ip", "addr", "add", std::string(kHostAddress) + "/24", "dev", "host0"},
        {"ip", "link", "set", "host0", "up"},
        {"ip", "route", "add", "224.0.0.0/4", "dev", "host0"},
        {"ip", "route", "add", "default", "dev", "host0"},
    };
    const std::vector<std::vector<std::string>> devices = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "addr", "add", std::string(kDeviceAddress) + "/24", "dev", "lan0"},
        {"ip", "link", "set", "lan0", "up"},
        {"ip", "route", "add", "224.0.0.0/4", "dev", "lan0"},
    };
    for (const auto& argv : host) {
      if (RunIp(argv) != 0) return "failed: " + argv[1] + " " + argv[2] + " " + argv[3];
    }
    std::string failed;
    int deviceProbe = -1;
    const bool entered = OnDevices([&] {
      for (const auto& argv : devices) {
        if (failed.empty() && RunIp(argv) != 0)
          failed = "failed in the devices' namespace: " + argv[1] + " " + argv[3];
      }
      deviceProbe = BoundUdp(kDeviceAddress, 0);
    });
    if (!entered) return "cannot enter the devices' namespace";
    if (!failed.empty()) return failed;
    const int hostProbe = BoundUdp(kHostAddress, 0);
    const bool up =
        Passes(hostProbe, deviceProbe, kDeviceAddress) && Passes(deviceProbe, hostProbe, kHostAddress);
    close(hostProbe);
    close(deviceProbe);
    return up ? "" : "the link never passed a datagram";
  }

  std::string skip_, error_;
  int host_ = -1;
  int devices_ = -1;
};

struct Datagram {
  std::string text;
  sockaddr_in from{};
  std::string to;  // the destination address it was sent to
};

// A device on the LAN: a UDP port of the devices' namespace, member of a
// group, that tells each datagram's destination.
class Device {
 public:
  Device(int port, const char* group) {
    Lan::Get().OnDevices([&] { fd_ = BoundUdp("0.0.0.0", port); });
    ip_mreq m{};
    inet_pton(AF_INET, group, &m.imr_multiaddr);
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    int on = 1;
    ok_ = fd_ >= 0 && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0 &&
          setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
  }
  ~Device() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

  // The next datagram within 5 s; false when none came.
  bool Receive(Datagram* d) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buf[2048];
    char control[256];
    iovec io{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &d->from;
    msg.msg_namelen = sizeof d->from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &msg, 0);
    if (n < 0) return false;
    d->text.assign(buf, static_cast<size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        memcpy(&info, CMSG_DATA(c), sizeof info);
        d->to = Dotted(info.ipi_addr);
      }
    }
    return true;
  }
  void Answer(const sockaddr_in& to, const std::string& text) {
    sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

struct Found {
  std::string type, name, address, id;
  int port = -1;
};

class Listener : public DeviceFinderCB {
 public:
  void OnDeviceVersion(CStringEx, CStringEx, CStringEx id, CStringEx server, CStringEx) override {
    versions.push_back(std::string(id.c_str()) + " " + server.c_str());
  }
  void OnDeviceFound(CStringEx, CStringEx type, CStringEx name, CStringEx address, int port,
                     CStringEx id) override {
    found.push_back({type.c_str(), name.c_str(), address.c_str(), id.c_str(), port});
  }
  std::vector<Found> found;
  std::vector<std::string> versions;
};

class FinderLan : public ::testing::Test {
 protected:
  void SetUp() override {
    Lan& lan = Lan::Get();
    if (!lan.skip().empty()) GTEST_SKIP() << lan.skip();
    ASSERT_EQ(lan.error(), "");
    platform::SetAdapterSource(nullptr);  // the namespace's own adapters
  }
};

TEST_F(FinderLan, CameraSearchReachesCamerasByGroupAndBroadcastAndTheirAnswersComeBack) {
  // Two cameras, as a LAN has: each gets both searches.
  Device gate(8002, kCameraGroup), yard(8002, kCameraGroup);
  ASSERT_TRUE(gate.ok() && yard.ok());
  QivIPCamFinder finder;  // the groups, broadcast and port by default
  ASSERT_EQ(finder.OpenMulticastSocket(), 0);
  ASSERT_EQ(finder.OpenBroadcastSocket(), 0);
  const int multicastPort = CSockTool::GetPort(finder.MulticastSocket());
  const int broadcastPort = CSockTool::GetPort(finder.BroadcastSocket());
  // The host's address from its adapters, never loopback while another is up.
  const std::string expected = "SEARCH *TRQ/1.0 LOCALIP=" + std::string(kHostAddress) +
                               "#LOCALPORT=" + std::to_string(multicastPort) + "#";
  ASSERT_EQ(finder.Search(), 0);

  struct Camera {
    Device* device;
    const char* id;
  } cameras[] = {{&gate, "QIV-GATE"}, {&yard, "QIV-YARD"}};
  for (const Camera& camera : cameras) {
    SCOPED_TRACE(camera.id);
    Datagram d[2];
    ASSERT_TRUE(camera.device->Receive(&d[0]) && camera.device->Receive(&d[1]));
    if (d[0].to != kCameraGroup) std::swap(d[0], d[1]);
    EXPECT_EQ(d[0].to, kCameraGroup);
    EXPECT_EQ(d[1].to, "255.255.255.255");
    for (const Datagram& one : d) {
      EXPECT_EQ(one.text, expected);  // byte for byte, no terminator
      EXPECT_EQ(Dotted(one.from.sin_addr), kHostAddress);
    }
    EXPECT_EQ(ntohs(d[0].from.sin_port), multicastPort);
    EXPECT_EQ(ntohs(d[1].from.sin_port), broadcastPort);
    const std::string answer = "SEARCH * HDS/1.0 200 OK\r\nDevice-Name:" + std::string(camera.id) +
                               "\r\nDevice-IP:" + kDeviceAddress + "\r\nDevice-ID:" + camera.id +
                               "\r\nDevice-RtspPort:554\r\nDevice-VerServer:V2.1\r\nDevice-Update:0\r\n";
    for (const Datagram& one : d) camera.device->Answer(one.from, answer);
  }

  // Each socket gets the answers to its own search; the owner hands them over.
  Listener l;
  finder.SetFoundListener(&l);
  finder.SetVersionListener(&l);
  for (int s : {finder.MulticastSocket(), finder.MulticastSocket(), finder.BroadcastSocket(),
                finder.BroadcastSocket()}) {
    const std::string text = ReadDatagram(s);
    ASSERT_EQ(finder.ParseAck(text.c_str()), 0) << text;
  }
  ASSERT_EQ(l.found.size(), 4u);
  std::vector<std::string> ids;
  for (const Found& f : l.found) {
    EXPECT_EQ(f.type, "ipcam");
    EXPECT_EQ(f.address, kDeviceAddress);
    EXPECT_EQ(f.port, 554);
    EXPECT_EQ(f.name, f.id);
    ids.push_back(f.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"QIV-GATE", "QIV-GATE", "QIV-YARD", "QIV-YARD"}));
  std::sort(l.versions.begin(), l.versions.end());
  EXPECT_EQ(l.versions,
            (std::vector<std::string>{"QIV-GATE V2.1", "QIV-GATE V2.1", "QIV-YARD V2.1", "QIV-YARD V2.1"}));
}

TEST_F(FinderLan, NvrSearchByGroupAndTheGroupAnswerReachesTheReceiveSocket) {
  Device nvr(10000, kNvrGroup);
  ASSERT_TRUE(nvr.ok());
  QivNvrFinder finder;
  ASSERT_EQ(finder.Init(), 0);
  ASSERT_EQ(finder.Search(), 0);
  Datagram d;
  ASSERT_TRUE(nvr.Receive(&d));
  EXPECT_EQ(d.text, std::string("SEARCH *NVR/\n"));
  EXPECT_EQ(d.text.size(), 13u);
  EXPECT_EQ(d.to, kNvrGroup);
  EXPECT_EQ(Dotted(d.from.sin_addr), kHostAddress);
  EXPECT_EQ(ntohs(d.from.sin_port), CSockTool::GetPort(finder.SendSocket()));

  // The NVR answers to the group on the receive port: the host's receive
  // socket gets it through its membership, the send socket nothing.
  nvr.Answer(Address(kNvrGroup, 10001), "NVR-Name:nvr\r\nNVR-IP0:" + std::string(kDeviceAddress) +
                                            ",10.78.0.2\r\nNVR-CMDPORT:6001\r\nNVR-ID:N-01\r\n");
  Listener l;
  finder.SetFoundListener(&l);
  const std::string text = ReadDatagram(finder.ReceiveSocket());
  ASSERT_EQ(finder.ParseAck(text.c_str()), 0) << text;
  ASSERT_EQ(l.found.size(), 1u);
  EXPECT_EQ(l.found[0].type, "nvr");
  EXPECT_EQ(l.found[0].address, kDeviceAddress);
  EXPECT_EQ(l.found[0].port, 6001);
  EXPECT_EQ(l.found[0].id, "N-01");
  pollfd p{finder.SendSocket(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(FinderLan, OnvifProbeReachesTheDiscoveryGroupAndTheMatchNamesTheDevice) {
  Device camera(3702, kDiscoveryGroup);
  ASSERT_TRUE(camera.ok());
  OnvifFinder finder;  // the discovery group and port by default
  ASSERT_EQ(finder.OpenSockets(), 0);
  EXPECT_EQ(finder.LocalAddresses(), (std::vector<std::string>{kHostAddress}));
  ASSERT_EQ(finder.Sockets().size(), 1u);
  ASSERT_EQ(finder.SendProbe(), 0);
  Datagram d;
  ASSERT_TRUE(camera.Receive(&d));
  EXPECT_EQ(d.to, kDiscoveryGroup);
  EXPECT_EQ(Dotted(d.from.sin_addr), kHostAddress);
  EXPECT_NE(d.text.find("<a:MessageID>uuid:" + finder.ProbeId(0) + "</a:MessageID>"), std::string::npos);

  camera.Answer(d.from, "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
                        "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
                        "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Header><a:RelatesTo>uuid:" +
                            finder.ProbeId(0) +
                            "</a:RelatesTo></e:Header><e:Body><d:ProbeMatches><d:ProbeMatch>"
                            "<d:Types>dn:NetworkVideoTransmitter</d:Types><d:XAddrs>http://" +
                            kDeviceAddress + "/onvif/device_service</d:XAddrs></d:ProbeMatch></d:ProbeMatches>"
                                             "</e:Body></e:Envelope>");
  Listener l;
  finder.SetListener(&l);
  const std::string text = ReadDatagram(finder.Sockets()[0]);
  ASSERT_EQ(finder.ParseProbeMatch(text.c_str()), 0) << text;
  ASSERT_EQ(l.found.size(), 1u);
  EXPECT_EQ(l.found[0].type, "onvif_ipc");
  EXPECT_EQ(l.found[0].address, kDeviceAddress);
  EXPECT_EQ(l.found[0].port, 80);
}

}  // namespace
