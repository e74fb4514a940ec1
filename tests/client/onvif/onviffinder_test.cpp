// The ONVIF finder on loopback: the adapters are a table, the probes go to a
// UDP peer standing in for the discovery group, and its answers come back to
// the finder's sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "COnvifXml.h"
#include "DeviceFinderCB.h"
#include "OnvifFinder.h"
#include "platform/netif.h"
#include "support/fake_trace_viewer.h"
#include "support/udp_peer.h"

namespace {

// One reported device, comparable as a whole so that a test can match the full list in one
// expectation. The port comes last here, while the callback passes it before the id, so the braces
// that build a Found must follow this order and not the callback's.
struct Found {
  std::string protocol, type, name, address, id;
  int port = 0;
  bool operator==(const Found&) const = default;
};

// Records reports as plain strings that outlive the callback. The tests read the list straight
// after ParseProbeMatch returns, without waiting, so they rely on the report being made inside
// that call.
class Listener : public DeviceFinderCB {
 public:
  void OnDeviceVersion(CStringEx, CStringEx, CStringEx, CStringEx, CStringEx) override {}
  void OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                     CStringEx id) override {
    found.push_back({protocol.c_str(), type.c_str(), name.c_str(), address.c_str(), id.c_str(), port});
  }
  std::vector<Found> found;
};

// The same mask goes with every address, as these tests don't look at it. The type is Ethernet
// unless the caller changes it afterwards, as the loopback case does.
platform::Adapter Ethernet(const std::string& name, const std::vector<std::string>& addresses, bool up = true) {
  platform::Adapter a;
  a.name = name;
  a.type = platform::kIfTypeEthernet;
  a.up = up;
  for (const std::string& address : addresses) a.addresses.push_back({address, "255.0.0.0"});
  return a;
}

void UseAdapters(std::vector<platform::Adapter> adapters) {
  // The lambda holds its own copy of the table, because the source is asked later, when a finder
  // opens its sockets, and the caller's argument is gone by then.
  platform::SetAdapterSource([adapters](std::vector<platform::Adapter>* out) {
    *out = adapters;
    return 0;
  });
}

// Builds a device's answer. The "uuid:" prefix is added here, so relatesTo must be the bare id as
// ProbeId returns it. Types and addresses go in unescaped, which lets a test pass lists separated
// by spaces.
std::string ProbeMatch(const std::string& relatesTo, const std::string& types, const std::string& xaddrs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
         "<SOAP-ENV:Header><wsa:RelatesTo>uuid:" +
         relatesTo +
         "</wsa:RelatesTo></SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
         "<wsa:EndpointReference><wsa:Address>urn:uuid:device</wsa:Address></wsa:EndpointReference>"
         "<d:Types>" +
         types + "</d:Types><d:Scopes>onvif://www.onvif.org/type/video_encoder</d:Scopes><d:XAddrs>" + xaddrs +
         "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

class OnvifFinderTest : public ::testing::Test {
 protected:
  // The adapter source is shared by the whole process. Resetting it here also covers a test that
  // an ASSERT ended early, which would otherwise leave its table to the next one.
  void TearDown() override { platform::SetAdapterSource(nullptr); }
};

TEST_F(OnvifFinderTest, ProbeIsTheDiscoveryTextWithAFreshUpperCaseId) {
  OnvifFinder finder;
  const std::string probe = finder.BuildProbe(0);
  const std::string id = finder.ProbeId(0);
  // 36 characters are 32 hex digits and four hyphens. The next check covers the alphabet, so one
  // lower-case digit fails it.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
  // Compares the whole text, so a change in attribute order, prefixes or spacing fails too, even
  // if the XML would mean the same.
  EXPECT_EQ(probe,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><s:Header><a:Action s:mustUnderstand=\"1\">"
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action><a:MessageID>uuid:" +
                id +
                "</a:MessageID><a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
                "</a:Address></a:ReplyTo><a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
                "</s:Header><s:Body><Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><d:Types "
                "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
                "xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">dp0:NetworkVideoTransmitter</d:Types></Probe>"
                "</s:Body></s:Envelope>");
  // Building again for the same index replaces its id; the copy taken above is what makes the
  // change visible.
  finder.BuildProbe(0);
  EXPECT_NE(finder.ProbeId(0), id);
}

TEST_F(OnvifFinderTest, ProbeReachesTheDeviceAndItsMatchIsReported) {
  ScopedRuntimeDir dir;
  FakeTraceViewer viewer;
  UseAdapters({Ethernet("eth0", {"127.0.0.1"})});
  UdpPeer device;
  OnvifFinder finder;
  Listener l;
  finder.SetListener(&l);
  finder.SetProbeDestination("127.0.0.1", device.port());
  ASSERT_EQ(finder.OpenSockets(), 0);
  ASSERT_EQ(finder.Sockets().size(), 1u);
  const int s = finder.Sockets()[0];
  ASSERT_EQ(finder.SendProbe(), 0);

  sockaddr_in from{};
  // The sender's address is kept because the answer must go back to the port the probe came from,
  // which is the finder's own socket.
  const std::string probe = device.Receive(&from);
  COnvifXml xml;
  ASSERT_TRUE(xml.Parse(probe.c_str())) << probe;
  const std::string messageId = xml.GetValue("Header.MessageID");
  EXPECT_EQ(messageId, "uuid:" + finder.ProbeId(0));
  EXPECT_STREQ(xml.GetValue("Body.Probe.Types"), "dp0:NetworkVideoTransmitter");
  const std::string match = ProbeMatch(finder.ProbeId(0), "dn:NetworkVideoTransmitter tds:Device",
                                       "http://10.1.2.3:8080/onvif/device_service");
  // The port in the socket address is in network byte order, and SendTo is given it in host order.
  device.SendTo(ntohs(from.sin_port), match);
  std::string text = ReadDatagram(s);
  ASSERT_EQ(finder.ParseProbeMatch(text.c_str()), 0);
  // The address and port come from the service address in the answer, while the name and id are
  // reported empty.
  EXPECT_EQ(l.found, (std::vector<Found>{{"onvif", "onvif_ipc", "", "10.1.2.3", "", 8080}}));

  // After the next probe the old id is no longer current.
  ASSERT_EQ(finder.SendProbe(), 0);
  // Takes the second probe off the peer, which shows that it was sent as well.
  EXPECT_NE(device.Receive(), "");
  // Cleared first, so that the line awaited below can't be one left from earlier steps.
  viewer.Clear();
  // The same text was accepted a moment ago. Sending a new probe renewed the id at index 0, so
  // this answer now relates to none.
  EXPECT_EQ(finder.ParseProbeMatch(match.c_str()), -1);
  EXPECT_NE(viewer.WaitForLine("skip ack for unmatched uuid", 5000), "");
  EXPECT_EQ(l.found.size(), 1u);
}

TEST_F(OnvifFinderTest, MatchesNameTheirDeviceByTheFirstServiceAddress) {
  OnvifFinder finder;
  Listener l;
  finder.SetListener(&l);
  // No sockets are opened in this test: building a probe is enough to make its id current.
  finder.BuildProbe(3);  // an answer to socket 3's probe counts whatever socket it reached
  const std::string id = finder.ProbeId(3);
  const char* nvt = "dn:NetworkVideoTransmitter";
  // An address without a port means 80, and a leading space or an upper-case scheme is accepted.
  // With several addresses the first one counts. An empty port, 0 and 65536, one past the 16-bit
  // maximum, yield no device, nor do https, an empty host, another service path or a type list
  // lacking the video transmitter.
  const struct {
    const char* types;
    const char* xaddrs;
    const char* address;  // nullptr: no device
    int port;
  } cases[] = {
      {nvt, "http://192.168.1.120/onvif/device_service", "192.168.1.120", 80},
      {nvt, "http://192.168.1.120:8080/onvif/device_service", "192.168.1.120", 8080},
      {nvt, " HTTP://192.168.1.120/onvif/device_service", "192.168.1.120", 80},
      {nvt, "http://10.0.0.7/onvif/device_service http://[fe80::1]/onvif/device_service", "10.0.0.7", 80},
      {nvt, "http://10.0.0.7:81/onvif/device_service http://[fe80::1]:81/onvif/device_service", "10.0.0.7", 81},
      {"dn:NetworkVideoTransmitter tds:Device", "http://10.0.0.8/onvif/device_service", "10.0.0.8", 80},
      {"tds:Device", "http://10.0.0.9/onvif/device_service", nullptr, 0},
      {nvt, "http://10.0.0.9/onvif/media_service", nullptr, 0},
      {nvt, "https://10.0.0.9/onvif/device_service", nullptr, 0},
      {nvt, "http://10.0.0.9:0/onvif/device_service", nullptr, 0},
      {nvt, "http://10.0.0.9:/onvif/device_service", nullptr, 0},
      {nvt, "http://10.0.0.9:65536/onvif/device_service", nullptr, 0},
      {nvt, "http:///onvif/device_service", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xaddrs);
    l.found.clear();
    // The result is 0 in the rows without a device too: it says that the answer belongs to a
    // current probe, not that a device was reported.
    EXPECT_EQ(finder.ParseProbeMatch(ProbeMatch(id, c.types, c.xaddrs).c_str()), 0);
    if (!c.address) {
      EXPECT_TRUE(l.found.empty());
      continue;
    }
    ASSERT_EQ(l.found.size(), 1u);
    EXPECT_EQ(l.found[0].address, c.address);
    EXPECT_EQ(l.found[0].port, c.port);
  }

  // Not an answer to a current probe, or not one at all.
  l.found.clear();
  const std::string good = ProbeMatch(id, nvt, "http://10.0.0.1/onvif/device_service");
  EXPECT_EQ(finder.ParseProbeMatch(ProbeMatch("0000", nvt, "http://10.0.0.1/onvif/device_service").c_str()), -1);
  std::string noOnvif = good;
  // The replacement has the same length and find is case-sensitive, so each pass removes one match
  // and the loop ends. The id stays valid, so the refusal below is due to the missing lower-case
  // word alone.
  for (size_t at; (at = noOnvif.find("onvif")) != std::string::npos;) noOnvif.replace(at, 5, "ONVIF");
  EXPECT_EQ(finder.ParseProbeMatch(noOnvif.c_str()), -1);
  // Thirty characters are the 20 of the closing Envelope tag and the last 10 of the closing Body
  // tag. The id is still in the text, hence 0, but the XML is no longer well formed and no device
  // comes out of it.
  EXPECT_EQ(finder.ParseProbeMatch(good.substr(0, good.size() - 30).c_str()), 0);  // cut off: no values
  EXPECT_TRUE(l.found.empty());
  finder.SetListener(nullptr);
  EXPECT_EQ(finder.ParseProbeMatch(good.c_str()), 0);  // taken, dropped
}

TEST_F(OnvifFinderTest, SocketsFollowTheFirstSixteenAddressesOfAdaptersThatAreUp) {
  std::vector<std::string> many;
  for (int i = 1; i <= 20; ++i) many.push_back("127.0.0." + std::to_string(i));
  platform::Adapter lo = Ethernet("lo", {"127.0.1.1"});
  lo.type = platform::kIfTypeLoopback;
  // The two adapters to be skipped stand before eth0. If one were let in, it would take the first
  // socket and shift the addresses checked below.
  UseAdapters({lo, Ethernet("down0", {"127.0.2.1"}, false), Ethernet("eth0", many)});
  OnvifFinder finder;
  ASSERT_EQ(finder.OpenSockets(), 0);
  ASSERT_EQ(finder.LocalAddresses().size(), 16u);
  const std::vector<int> sockets = finder.Sockets();
  ASSERT_EQ(sockets.size(), 16u);
  for (size_t i = 0; i < sockets.size(); ++i) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(sockets[i], reinterpret_cast<sockaddr*>(&a), &len), 0);
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted);
    EXPECT_EQ(dotted, "127.0.0." + std::to_string(i + 1));
  }
  // Opening again replaces the sockets rather than adding to them.
  ASSERT_EQ(finder.OpenSockets(), 0);
  EXPECT_EQ(finder.Sockets().size(), 16u);

  UseAdapters({});
  OnvifFinder none;
  // Having no adapters is not an error: opening and sending both return 0, and as no probe was
  // built, index 0 has an empty id.
  EXPECT_EQ(none.OpenSockets(), 0);
  EXPECT_TRUE(none.Sockets().empty());
  EXPECT_EQ(none.SendProbe(), 0);
  EXPECT_TRUE(none.ProbeId(0).empty());
}

}  // namespace
