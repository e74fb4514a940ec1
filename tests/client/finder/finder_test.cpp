// The LAN finders: answer parsing for their listeners, and the search texts
// on the wire to responders on loopback (the destinations are settings).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DeviceFinderCB.h"
#include "QivIPCamFinder.h"
#include "QivNvrFinder.h"
#include "platform/netif.h"
#include "socktool.h"
#include "support/proc_usage.h"
#include "support/udp_peer.h"

namespace {

struct Found {
  std::string protocol, type, name, address, id;
  int port = -1;
};
struct Version {
  std::string name, address, id, server, update;
};

// Copies every argument into std::string, so the records can be checked after the callback has
// returned. One type serves both roles, which lets a test see a report that lands on the wrong
// listener.
class Listener : public DeviceFinderCB {
 public:
  void OnDeviceVersion(CStringEx name, CStringEx address, CStringEx id, CStringEx server, CStringEx update) override {
    versions.push_back({name.c_str(), address.c_str(), id.c_str(), server.c_str(), update.c_str()});
  }
  void OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                     CStringEx id) override {
    found.push_back({protocol.c_str(), type.c_str(), name.c_str(), address.c_str(), id.c_str(), port});
  }
  std::vector<Found> found;
  std::vector<Version> versions;
};

// The device name mixes non-ASCII characters with a space, and the parsing test expects it back
// unchanged, so the value must run to the line end and not stop at the blank.
const char kCameraAck[] =
    "SEARCH * HDS/1.0 200 OK\r\nDevice-Name:门口 cam\r\nDevice-IP:192.168.1.64\r\nDevice-ID:QIV-0001\r\n"
    "Device-RtspPort:554\r\nDevice-VerServer:V2.1\r\nDevice-Update:0\r\n";

TEST(QivIPCamFinderParse, AnswersReachTheirListeners) {
  struct Case {
    const char* text;
    bool found, version;  // listeners set
    int result;
    // A listener that is not set must record nothing, whatever this number says.
    size_t reports;  // of each listener set
    // Compared only when the found listener got a report, so -1 marks the cases where it is never
    // looked at.
    int port;
  } cases[] = {
      {kCameraAck, true, true, 0, 1, 554},
      {kCameraAck, false, true, 0, 1, -1},  // version only: no OnDeviceFound
      {"search * HDS/1.0\r\nDevice-IP:1.2.3.4\r\n", true, true, -1, 0, -1},
      {" SEARCH\r\nDevice-IP:1.2.3.4\r\n", true, true, -1, 0, -1},
      {"SEARCH\r\nDevice-IP:\r\nDevice-ID:x\r\n", true, true, 0, 0, -1},  // empty address: nothing
      {"SEARCH\r\nDevice-IP:1.2.3.4\r\n", true, false, 0, 1, 0},          // no RTSP port: 0
      {"SEARCH\r\nDevice-IP:1.2.3.4\r\nDevice-RtspPort:8554", true, false, 0, 1, 0},  // last line unended
      {"SEARCH\r\nDevice-IP:1.2.3.4\r\n", false, false, 0, 0, -1},  // nobody listens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QivIPCamFinder finder;
    // Two separate objects, so that a version report sent to the found listener, or the reverse,
    // fails the checks for empty lists below.
    Listener found, version;
    if (c.found) finder.SetFoundListener(&found);
    if (c.version) finder.SetVersionListener(&version);
    EXPECT_EQ(finder.ParseAck(c.text), c.result);
    EXPECT_EQ(found.found.size(), c.found ? c.reports : 0u);
    EXPECT_TRUE(found.versions.empty());
    EXPECT_EQ(version.versions.size(), c.version ? c.reports : 0u);
    EXPECT_TRUE(version.found.empty());
    if (!found.found.empty()) {
      EXPECT_EQ(found.found[0].protocol, "qiv");
      EXPECT_EQ(found.found[0].type, "ipcam");
      EXPECT_EQ(found.found[0].port, c.port);
    }
  }
  // With one object in both roles, a single answer must give exactly one report of each kind.
  QivIPCamFinder finder;
  Listener l;
  finder.SetFoundListener(&l);
  finder.SetVersionListener(&l);
  ASSERT_EQ(finder.ParseAck(kCameraAck), 0);
  ASSERT_EQ(l.found.size(), 1u);
  EXPECT_EQ(l.found[0].name, "门口 cam");
  EXPECT_EQ(l.found[0].address, "192.168.1.64");
  EXPECT_EQ(l.found[0].id, "QIV-0001");
  ASSERT_EQ(l.versions.size(), 1u);
  EXPECT_EQ(l.versions[0].server, "V2.1");
  EXPECT_EQ(l.versions[0].update, "0");
  EXPECT_EQ(finder.ParseAck(nullptr), -1);
}

TEST(QivNvrFinderParse, FirstAddressAndControlPort) {
  struct Case {
    const char* text;
    int result;
    size_t reports;
    const char* address;
    int port;
  } cases[] = {
      {"NVR-Name:nvr\r\nNVR-IP0:192.168.1.20,10.0.0.7\r\nNVR-CMDPORT:6001\r\nNVR-ID:N1\r\n", 0, 1, "192.168.1.20",
       6001},
      {"NVR-Name:nvr\r\nNVR-IP0:,,10.0.0.7\r\n", 0, 1, "10.0.0.7", 0},
      {"NVR-Name:nvr\r\nNVR-IP0:\r\n", 0, 1, "", 0},  // still reported
      {"NVR-Name:nvr\r\n", 0, 1, "", 0},
      {"nvr-Name:nvr\r\nNVR-IP0:1.2.3.4\r\n", -1, 0, "", 0},
      {"SEARCH\r\nDevice-IP:1.2.3.4\r\n", -1, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QivNvrFinder finder;
    Listener l;
    finder.SetFoundListener(&l);
    EXPECT_EQ(finder.ParseAck(c.text), c.result);
    // Must stop the test on a mismatch, because found[0] is read next.
    ASSERT_EQ(l.found.size(), c.reports);
    if (c.reports == 0) continue;
    EXPECT_EQ(l.found[0].type, "nvr");
    EXPECT_EQ(l.found[0].address, c.address);
    EXPECT_EQ(l.found[0].port, c.port);
  }
}

class FinderWire : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
      platform::Adapter lo;
      lo.name = "lo";
      lo.type = platform::kIfTypeLoopback;
      lo.up = true;
      lo.addresses.push_back({"127.0.0.1", "255.0.0.0"});
      platform::Adapter down;
      down.name = "eth1";
      down.addresses.push_back({"10.9.9.9", "255.0.0.0"});
      platform::Adapter eth;
      eth.name = "eth0";
      eth.type = platform::kIfTypeEthernet;
      eth.up = true;
      eth.addresses.push_back({"10.1.2.3", "255.255.255.0"});
      *out = {lo, down, eth};
      return 0;
    });
  }
  // The source is set for the platform layer and not for one finder, so it has to be reset or
  // later tests would see these adapters.
  void TearDown() override { platform::SetAdapterSource(nullptr); }
};

TEST_F(FinderWire, CameraSearchGoesOutOnBothSocketsAndAnswersComeBack) {
  UdpPeer group;
  FinderSettings s;
  s.cameraGroup = "127.0.0.1";
  s.cameraBroadcast = "127.0.0.1";
  // Never opens a socket; it is kept for the sends at the end that must fail for want of one.
  QivIPCamFinder finder(s);
  // The sockets exist before the port is known: both go to one responder.
  s.cameraPort = group.port();
  QivIPCamFinder wired(s);
  ASSERT_EQ(wired.OpenMulticastSocket(), 0);
  ASSERT_EQ(wired.OpenBroadcastSocket(), 0);
  // LOCALPORT names the multicast socket's port, which is known only once that socket is open. The
  // broadcast socket sends the same text, so answers to either search can be directed to the
  // multicast port.
  const std::string expected =
      "SEARCH *TRQ/1.0 LOCALIP=10.1.2.3#LOCALPORT=" + std::to_string(CSockTool::GetPort(wired.MulticastSocket())) + "#";
  EXPECT_EQ(wired.BuildSearchText().c_str(), expected);
  EXPECT_EQ(wired.Search(), 0);
  sockaddr_in first{}, second{};
  EXPECT_EQ(group.Receive(&first), expected);  // no terminator on the wire
  EXPECT_EQ(group.Receive(&second), expected);
  // Both ports are in network byte order, which is enough to tell them apart.
  EXPECT_NE(first.sin_port, second.sin_port);  // one from each socket

  // The camera answers the multicast socket; the owner hands the text over.
  Listener l;
  wired.SetFoundListener(&l);
  group.SendTo(CSockTool::GetPort(wired.MulticastSocket()), kCameraAck);
  const std::string answer = ReadDatagram(wired.MulticastSocket());
  ASSERT_EQ(wired.ParseAck(answer.c_str()), 0);
  ASSERT_EQ(l.found.size(), 1u);
  EXPECT_EQ(l.found[0].address, "192.168.1.64");

  // Nothing to send, or no socket: -1 and nothing on the wire.
  EXPECT_EQ(wired.SendMulticast(CStringEx("")), -1);
  EXPECT_EQ(finder.SendMulticast(CStringEx("x")), -1);
  EXPECT_EQ(finder.SendBroadcast(CStringEx("x")), -1);
  EXPECT_TRUE(group.Quiet());
}

TEST_F(FinderWire, ReopeningReplacesTheSocket) {
  QivIPCamFinder finder;
  QivNvrFinder nvr;
  // Taken after both finders are built and before any socket is opened, so the differences below
  // count sockets only.
  const int before = procusage::OpenDescriptors();
  ASSERT_EQ(finder.OpenMulticastSocket(), 0);
  ASSERT_EQ(finder.OpenBroadcastSocket(), 0);
  ASSERT_EQ(finder.OpenMulticastSocket(), 0);
  ASSERT_EQ(finder.OpenBroadcastSocket(), 0);
  // Four opens leave two descriptors: each second open must have closed the socket it replaced.
  EXPECT_EQ(procusage::OpenDescriptors(), before + 2);
  {
    FinderSettings s;
    s.nvrGroup = "127.0.0.1";
    s.nvrReceivePort = 0;
    QivNvrFinder n(s);
    ASSERT_EQ(n.Init(), 0);
    // Init has already opened the receive socket, so this is a reopening too. The total is two
    // camera sockets plus this finder's send and receive sockets, hence before + 4.
    ASSERT_EQ(n.OpenReceiveSocket(), 0);
    EXPECT_EQ(procusage::OpenDescriptors(), before + 4);
  }
  EXPECT_EQ(procusage::OpenDescriptors(), before + 2);  // the destructor closed both
}

TEST_F(FinderWire, NvrSearchAndAnswerOnTheReceiveSocket) {
  UdpPeer nvr;
  FinderSettings s;
  s.nvrGroup = "127.0.0.1";
  s.nvrPort = nvr.port();
  s.nvrReceivePort = 0;  // any: the test tells the responder
  QivNvrFinder finder(s);
  ASSERT_EQ(finder.Init(), 0);
  EXPECT_EQ(finder.Search(), 0);
  EXPECT_EQ(nvr.Receive(), std::string("SEARCH *NVR/\n"));
  // The newline counts and a terminator does not: "SEARCH *NVR/" is 12 characters, plus one.
  EXPECT_EQ(finder.BuildSearchText().GetLength(), 13);
  Listener l;
  finder.SetFoundListener(&l);
  // The answer goes to the receive socket's port, not to the port the search came from.
  nvr.SendTo(CSockTool::GetPort(finder.ReceiveSocket()), "NVR-Name:nvr\r\nNVR-IP0:127.0.0.1\r\nNVR-CMDPORT:6001\r\n");
  const std::string answer = ReadDatagram(finder.ReceiveSocket());
  ASSERT_EQ(finder.ParseAck(answer.c_str()), 0);
  ASSERT_EQ(l.found.size(), 1u);
  EXPECT_EQ(l.found[0].port, 6001);
  EXPECT_EQ(finder.SendMulticast(CStringEx("")), -1);
}

}  // namespace
