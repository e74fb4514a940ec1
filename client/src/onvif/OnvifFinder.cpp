/*
 * Sends WS-Discovery probes over UDP and turns the answers into device reports. OpenSockets ties
 * socket slot i to local address i, and SendProbe gives each open slot a fresh message id.
 * ParseProbeMatch takes only a text that contains one of those ids, then reads its types and
 * service address and passes a usable result to ReportDevice. OpenSockets has to run first:
 * SelectSockets and SendProbe skip closed slots, so before it they do nothing.
 */
#include "OnvifFinder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include "COnvifXml.h"
#include "DeviceFinderCB.h"
#include "debugtrace.h"
#include "platform/netif.h"
#include "socktool.h"

namespace {

constexpr int kDefaultHttpPort = 80;

// Resets the caller's descriptor to -1, so a second call on the same slot does nothing.
void CloseSocket(int& s) {
  if (s >= 0) close(s);
  s = -1;
}

std::string NewProbeId() {
  uuid_t id;
  uuid_generate(id);
  // A UUID's text has 36 characters, plus the terminator.
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

sockaddr_in Ipv4(const std::string& dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, dotted.c_str(), &a.sin_addr);
  return a;
}

// The device's address and port from its service address, e.g.
// "http://10.0.0.5:8080/onvif/device_service". Only the first address of a
// list counts: the next one ("http://[fe80::1]/...") must not be read as a
// port. Empty address: none.
void AddressOfService(std::string xaddrs, std::string* address, int* port) {
  address->clear();
  *port = 0;
  std::transform(xaddrs.begin(), xaddrs.end(), xaddrs.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t scheme = xaddrs.find("http://");
  if (scheme == std::string::npos) return;
  std::string rest = xaddrs.substr(scheme + 7);
  rest = rest.substr(0, rest.find_first_of(" \t\r\n"));
  const size_t slash = rest.find('/');
  const size_t colon = rest.find(':');
  if (colon != std::string::npos && colon < slash) {
    *address = rest.substr(0, colon);
    long value = 0;
    for (size_t i = colon + 1; i < rest.size() && isdigit(static_cast<unsigned char>(rest[i])); ++i) {
      value = value * 10 + (rest[i] - '0');
      // Checking after each digit also keeps value from overflowing on a long run of digits: 70000
      // is refused at its fifth digit.
      if (value > 0xFFFF) return address->clear();  // no device rather than a wrapped port
    }
    *port = static_cast<int>(value);
    return;
  }
  if (slash == std::string::npos) return;
  *address = rest.substr(0, slash);
  *port = kDefaultHttpPort;
}

}  // namespace

// Zero is a valid descriptor, so -1 has to mark a closed slot.
OnvifFinder::OnvifFinder() { std::fill(std::begin(mSockets), std::end(mSockets), -1); }

OnvifFinder::~OnvifFinder() {
  for (int& s : mSockets) CloseSocket(s);
}

void OnvifFinder::SetProbeDestination(const std::string& address, int port) {
  mGroup = address;
  mPort = port;
}

bool OnvifFinder::LoadLocalAddresses() {
  mAddresses.clear();
  std::vector<platform::Adapter> adapters;
  if (platform::ListAdapters(&adapters) != 0) return false;
  for (const platform::Adapter& a : adapters) {
    if (!a.up || a.type == platform::kIfTypeLoopback) continue;
    for (const platform::Ipv4Entry& e : a.addresses) {
      // The limit matters beyond this list: OpenSockets uses an address's index as its index into
      // mSockets.
      if (mAddresses.size() < kMaxSockets) mAddresses.push_back(e.address);
    }
  }
  return !mAddresses.empty();
}

int OnvifFinder::OpenSockets() {
  if (!LoadLocalAddresses()) return 0;
  for (size_t i = 0; i < mAddresses.size(); ++i) {
    // Running this again replaces the slot's socket; without the close the old descriptor would
    // leak.
    CloseSocket(mSockets[i]);
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      CDT_TRACE(3)("fail SO_REUSEADDR");
      // This socket is not yet in mSockets, so the destructor would not close it. Slots filled
      // earlier in the loop stay open.
      if (s >= 0) close(s);
      return -1;
    }
    // Port 0 lets the system pick a free port for each socket.
    sockaddr_in local = Ipv4(mAddresses[i], 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) CDT_TRACE(3)("Fail bind");
    ip_mreq m{};
    inet_pton(AF_INET, "239.255.255.250", &m.imr_multiaddr);
    // INADDR_ANY leaves the choice of interface for the membership to the system.
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);  // best effort
    CSockTool::SetAsync(static_cast<SOCKET>(s), 1);
    mSockets[i] = s;
  }
  return 0;
}

void OnvifFinder::SelectSockets(HWND window) {
  for (int s : Sockets())
    platform::AsyncSelect(s, window, kMsgSocket, platform::kFdRead | platform::kFdWrite | platform::kFdClose);
}

std::vector<int> OnvifFinder::Sockets() const {
  std::vector<int> open;
  for (int s : mSockets)
    if (s >= 0) open.push_back(s);
  return open;
}

std::string OnvifFinder::BuildProbe(int index) {
  // The new id overwrites the slot's last one, so late answers to that slot's earlier probe no
  // longer match.
  mProbeIds[index] = NewProbeId();
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
         "<s:Header>"
         "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
         "<a:MessageID>uuid:" +
         mProbeIds[index] +
         "</a:MessageID>"
         "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>"
         "</a:ReplyTo>"
         "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "</s:Header>"
         "<s:Body>"
         "<Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
         "<d:Types xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
         "xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">dp0:NetworkVideoTransmitter</d:Types>"
         "</Probe>"
         "</s:Body>"
         "</s:Envelope>";
}

int OnvifFinder::SendProbe() {
  const sockaddr_in to = Ipv4(mGroup, mPort);
  for (int i = 0; i < kMaxSockets; ++i) {
    if (mSockets[i] < 0) continue;
    // Each socket gets its own text because BuildProbe stores a separate id per slot. A failed
    // send is traced and the remaining sockets still get theirs.
    const std::string probe = BuildProbe(i);
    const ssize_t sent = sendto(mSockets[i], probe.data(), probe.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(probe.size()))
      CDT_TRACE(3)("fail sendto,len=%d,ret=%d", static_cast<int>(probe.size()), static_cast<int>(sent));
  }
  return 0;
}

int OnvifFinder::ParseProbeMatch(const char* text) {
  // A cheap filter before the id search and the XML parse.
  if (!text || !strstr(text, "onvif")) return -1;
  bool current = false;
  for (const std::string& id : mProbeIds) {
    // Slots that never sent a probe have an empty id, which strstr would find in every text. An
    // answer may match the id of any slot, whichever socket it came in on.
    if (!id.empty() && strstr(text, id.c_str())) {
      current = true;
      break;
    }
  }
  if (!current) {
    CDT_TRACE(3)("skip ack for unmatched uuid");
    return -1;
  }
  COnvifXml xml;
  // The result needs no check: after a failed parse both lookups give nullptr, the texts stay
  // empty and the function returns 0.
  xml.Parse(text);
  // Without an index, ProbeMatch means the first one; further matches in the same answer are not
  // read.
  const char* types = xml.GetValue("Body.ProbeMatches.ProbeMatch.Types");
  const char* xaddrs = xml.GetValue("Body.ProbeMatches.ProbeMatch.XAddrs");
  const std::string typesText = types ? types : "";
  const std::string service = xaddrs ? xaddrs : "";
  if (typesText.find("NetworkVideoTransmitter") == std::string::npos ||
      service.find("/onvif/device_service") == std::string::npos)
    return 0;
  std::string address;
  int port = 0;
  AddressOfService(service, &address, &port);
  if (!address.empty() && port != 0) ReportDevice("onvif_ipc", address, port);
  return 0;
}

void OnvifFinder::ReportDevice(const std::string& type, const std::string& address, int port) {
  if (mListener) mListener->OnDeviceFound("onvif", type.c_str(), "", address.c_str(), port, "");
}
