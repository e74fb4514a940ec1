/*
 * Finds cameras and recorders on the local network by sending search datagrams from each usable
 * IPv4 address and parsing the text answers. A camera search runs two sockets, multicast and
 * broadcast, with a receiver thread each; a recorder search uses one socket for both. Sockets are
 * bound and receivers started before anything is sent, and each parsed answer goes to the caller's
 * callback on a receiver thread. Stop flags are atomic and the callbacks sit under one mutex, but
 * the adapter list is shared without a lock, so the two start calls must not overlap.
 */
#include "vyrsearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "kxstring.h"
#include "kxtrace.h"
#include "osthread.h"
#include "platform/netif.h"

namespace kxnet {

namespace {

// Guards g_settings, which is copied whole in and out, so a reader never sees a half-changed set.
std::mutex g_settingsMutex;
SearchSettings g_settings;

// Counts address entries, not network cards: a card with two addresses takes two places.
constexpr int kMaxAdapters = 12;
constexpr int kReceiveBuffer = 524288;
constexpr int kMaxDatagram = 5119;
// Upper bound on how long a receiver sleeps before it looks at its stop flag again.
constexpr int kWaitMs = 500;

// dst needs max + 1 bytes: a max of 31 fills a 32-byte field, the last byte being the NUL.
void CopyCut(const CKxString& value, char* dst, int max) {
  int n = value.GetLength() < max ? value.GetLength() : max;
  memcpy(dst, value.str().data(), static_cast<size_t>(n));
  dst[n] = '\0';
}

// Keys count only where a name starts ("DEVICE-ID:" not inside
// "SUBDEVICE-ID:"); "KEY:\r\n" reads as empty rather than taking the next line.
void ReadText(const CKxString& t, const char* key, const char* term, char* dst, int max) {
  CKxString v;
  // When the key is absent dst is left alone, so it stays empty from the parser's memset.
  if (GetNamedKeyValue(t, key, term, v)) CopyCut(v, dst, max);
}

// Upper-casing the whole answer lets the keys match in whatever case a device writes them, but the
// values change too: "Device-Id:ab1" is stored as "AB1". Null gives an empty text, which both
// parsers reject.
CKxString Prepare(const char* text) {
  if (text == nullptr) return CKxString();
  CKxString t(WideToAnsi(Utf8ToWide(text).c_str()));
  t.MakeUpper();
  return t;
}

// The comma-ended items of a value; text after the last comma is no item.
std::vector<std::string> CommaItems(const std::string& value) {
  std::vector<std::string> items;
  size_t from = 0;
  // Empty items are kept: "a,,b,c" gives "a", "" and "b", and drops "c".
  for (size_t comma; (comma = value.find(',', from)) != std::string::npos; from = comma + 1)
    items.push_back(value.substr(from, comma - from));
  return items;
}

in_addr Ipv4(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a;
}

sockaddr_in Destination(const std::string& address, unsigned short port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = Ipv4(address);
  return to;
}

std::string SubnetBroadcast(const SearchAdapter& a) {
  in_addr addr = Ipv4(a.address);
  in_addr mask = Ipv4(a.mask);
  in_addr b{};
  b.s_addr = addr.s_addr | ~mask.s_addr;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &b, text, sizeof text);
  return text;
}

// Sends with the source address of one adapter (a socket bound to the any
// address would otherwise leave by the routing table's choice).
ssize_t SendFrom(int s, const std::string& from, const std::string& to, unsigned short port,
                 const std::string& text) {
  sockaddr_in dst = Destination(to, port);
  iovec iov{const_cast<char*>(text.data()), text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &dst;
  msg.msg_namelen = sizeof dst;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // CMSG_FIRSTHDR looks at msg_controllen and gives null when it is too small, so the control
  // buffer and its length have to be set first.
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  // On sending, ipi_spec_dst is the source address of the datagram. The interface index stays 0,
  // so the adapter is named by its address alone.
  info.ipi_spec_dst = Ipv4(from);
  memcpy(CMSG_DATA(c), &info, sizeof info);
  return sendmsg(s, &msg, MSG_NOSIGNAL);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

SearchSettings GetSearchSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

void SetSearchSettings(const SearchSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_settings = settings;
}

bool ParseCameraAnswer(const char* text, KX_SEARCH_RESULT* out) {
  // Cleared before the checks, so a rejected text still leaves an empty record and a missing key
  // leaves an empty or zero field.
  memset(out, 0, sizeof *out);
  CKxString t = Prepare(text);
  // The word SEARCH anywhere in the upper-cased text is enough to accept the answer; the keys
  // after it are all optional.
  if (t.IsEmpty() || t.Find("SEARCH") < 0) return false;
  ReadText(t, "DEVICE-ID:", "\r\n", out->deviceId, 31);
  ReadText(t, "DEVICE-DEVTYPE:", "\r\n", out->devType, 31);
  ReadText(t, "DEVICE-VERKERNEL:", "\r\n", out->verKernel, 31);
  ReadText(t, "DEVICE-VERSERVER:", "\r\n", out->verServer, 63);
  ReadText(t, "DEVICE-IP:", "\r\n", out->ip, 31);
  ReadText(t, "DEVICE-SUBMASK:", "\r\n", out->subMask, 31);
  ReadText(t, "DEVICE-GATEWAY:", "\r\n", out->gateway, 31);
  ReadText(t, "DEVICE-MAC:", "\r\n", out->mac, 31);
  ReadText(t, "DEVICE-WIFI-IP:", "\r\n", out->wifiIp, 31);
  ReadText(t, "DEVICE-WIFI-SUBMASK:", "\r\n", out->wifiSubMask, 31);
  ReadText(t, "DEVICE-WIFI-GATEWAY:", "\r\n", out->wifiGateway, 31);
  ReadText(t, "DEVICE-WIFI-MAC:", "\r\n", out->wifiMac, 31);
  // n goes back to 0 before each read, so a number from one key cannot reach the next field.
  int n = 0;
  if (GetNamedKeyValueInt(t, "DEVICE-NETTYPE:", "\r\n", n)) out->netType = n;
  n = 0;
  if (GetNamedKeyValueInt(t, "DEVICE-RTSPPORT:", "\r\n", n)) out->rtspPort = n;
  n = 0;
  if (GetNamedKeyValueInt(t, "DEVICE-WEBPORT:", "\r\n", n)) out->webPort = n;
  CKxString modes;
  if (GetNamedKeyValue(t, "DEVICE-MODE:", "\r\n", modes)) {
    // Undoes the upper-casing from Prepare, so mode names are reported in lower case.
    modes.MakeLower();
    std::vector<std::string> items = CommaItems(modes.str());
    // Counts every comma-ended item, while at most 4 are stored. With six items modeCount is 6, so
    // a reader of modes must stop at 4 itself.
    out->modeCount = static_cast<int32_t>(items.size());
    int stored = 0;
    for (const std::string& item : items) {
      if (stored == 4) break;
      // An item with no room for its NUL in 32 bytes is skipped whole, not cut, and takes up no
      // slot; the next one that fits moves up.
      if (item.size() >= 32) continue;
      memcpy(out->modes[stored++], item.c_str(), item.size() + 1);
    }
  }
  return true;
}

bool ParseNvrAnswer(const char* text, NVR_SEARCH_RESULT* out) {
  memset(out, 0, sizeof *out);
  CKxString t = Prepare(text);
  if (t.IsEmpty() || t.Find("NVR-ID") < 0) return false;
  ReadText(t, "NVR-ID:", "\r\n", out->nvrId, 31);
  ReadText(t, "NVR-HARDWAREVERSION:", "\r\n", out->hardwareVersion, 31);
  ReadText(t, "NVR-SOFTVERSION:", "\r\n", out->softVersion, 31);
  CKxString ip0;
  if (GetNamedKeyValue(t, "NVR-IP0:", "\r\n", ip0)) {
    std::vector<std::string> items = CommaItems(ip0.str());
    // Only the first four items are kept, each cut to 31 characters and stored by its position in
    // the list.
    for (size_t i = 0; i < items.size() && i < 4; ++i) CopyCut(CKxString(items[i]), out->ip0Items[i], 31);
  }
  ReadText(t, "NVR-CPU:", "\r\n", out->cpu, 31);
  ReadText(t, "NVR-MEM:", "\r\n", out->mem, 31);
  ReadText(t, "NVR-WIFI:", "\r\n", out->wifi, 31);
  int n = 0;
  if (GetNamedKeyValueInt(t, "NVR-CMDPORT:", "\r\n", n)) out->cmdPort = n;
  n = 0;
  if (GetNamedKeyValueInt(t, "NVR-RTSPPORT:", "\r\n", n)) out->rtspPort = n;
  n = 0;
  if (GetNamedKeyValueInt(t, "NVR-WEBPORT:", "\r\n", n)) out->webPort = n;
  n = 0;
  if (GetNamedKeyValueInt(t, "NVR-CHANNELS:", "\r\n", n)) out->channels = n;
  ReadText(t, "NVR-IP1:", ",", out->ip1, 31);
  return true;
}

// Runs the owner's Receive for one kind on its own thread. It holds a plain pointer to the owner,
// so the search object must outlive it; the destructor stops the thread while the derived part,
// whose Thread override is running, still exists.
class CVYRSearch::Receiver : public COsThread {
 public:
  Receiver(CVYRSearch* owner, Kind kind) : m_owner(owner), m_kind(kind) {}
  ~Receiver() override { Stop(); }

 protected:
  void* Thread() override {
    ThreadStarted();
    m_owner->Receive(m_kind);
    return nullptr;
  }

 private:
  CVYRSearch* m_owner;
  Kind m_kind;
};

CVYRSearch::CVYRSearch() = default;

CVYRSearch::~CVYRSearch() {
  StopSearchDevice();
  StopSearchNvr();
}

// Rebuilds the list from the adapters that are up and not loopback, and returns its size. A failed
// listing is only logged; the callers give up when the count is 0.
int CVYRSearch::InitLocalIP() {
  m_adapters.clear();
  std::vector<platform::Adapter> list;
  int rc = platform::ListAdapters(&list);
  if (rc != 0) KX_TRACE(kTraceInfo)("GetAdaptersInfo failed with error: %d\n", rc);
  for (const platform::Adapter& a : list) {
    if (!a.up || a.type == platform::kIfTypeLoopback) continue;
    for (const platform::Ipv4Entry& e : a.addresses) {
      if (static_cast<int>(m_adapters.size()) == kMaxAdapters) break;
      if (e.address == "0.0.0.0" || e.mask == "0.0.0.0") continue;
      m_adapters.push_back({e.address, e.mask});
    }
  }
  return static_cast<int>(m_adapters.size());
}

// port works both ways: it holds the port to bind, with 0 letting the system choose, and receives
// the port really bound. On failure the socket is closed and neither sock nor port is changed.
int CVYRSearch::AllocLocalPort(int& sock, unsigned short& port, const char* what) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    KX_TRACE(kTraceWarn)("CVYRSearch::%s Create Socket Failed. nErr = %d", what, errno);
    return 0;
  }
  int on = 1;
  // Has to come before bind, which is where the option takes effect.
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    KX_TRACE(kTraceWarn)("%s setsockopt SO_REUSEADDR Failed. Err = %d", what, errno);
  // Answers to the broadcast come back to this socket, and the datagrams leave
  // from it so that no short-lived sender swallows an early answer.
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    KX_TRACE(kTraceWarn)("CVYRSearch::%s bind Socket Failed. nErr = %d", what, errno);
    close(s);
    return 0;
  }
  int size = kReceiveBuffer;
  if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
    KX_TRACE(kTraceWarn)("AllocLocalNvrMUDPSearchPort setsockopt SO_RCVBUF Failed. nErr = %d", errno);
  // Reads back the bound port, which the camera searches write into their text as LOCALPORT.
  socklen_t len = sizeof local;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    KX_TRACE(kTraceWarn)("RTSP_AllocLocalRTPPort getsockname Failed. nErr = %d", errno);
    close(s);
    return 0;
  }
  port = ntohs(local.sin_port);
  sock = s;
  return 1;
}

// Starts a receiver and waits for it to report in, at most 20 times 100 ms, or 2 seconds. If the
// flag has not come by then the result is still true, since the thread itself did start.
bool CVYRSearch::StartReceiveThread(std::unique_ptr<Receiver>& thread, Kind kind, std::atomic<int>& started) {
  // Cleared before the start, or a 1 left by an earlier search would end the wait at once.
  started = 0;
  thread = std::make_unique<Receiver>(this, kind);
  if (thread->Start() != 0 || !thread->IsRunning()) {
    KX_TRACE(kTraceWarn)("CVYRSearch::StartReceiveThread Failed.");
    return false;
  }
  for (int i = 0; i < 20 && started == 0; ++i) Pause(100);
  return true;
}

// Gives 1 only when both halves started. A 0 can leave a receiver running, so StopSearchDevice is
// needed after a failed start as well.
int CVYRSearch::StartSearchDevice(KX_SEARCH_CALLBACK callback, void* user) {
  // A second start without a stop first ends the running search: its threads
  // and sockets would otherwise be lost.
  StopSearchDevice();
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_cameraCallback = callback;
    m_cameraUser = user;
  }
  // Must be 0 before the receivers start, because they leave their loop as soon as they see it
  // set.
  m_cameraStop = 0;
  m_searchPort = GetSearchSettings().cameraPort;
  if (InitLocalIP() == 0) {
    KX_TRACE(kTraceWarn)("CVYRSearch::InitLocalIP Failed.");
    return 0;
  }
  int a = StartMUDPSearch();
  // Tried even when the multicast half failed.
  int b = StartBroadCastSearch();
  return a == 1 && b == 1 ? 1 : 0;
}

// Sends one datagram per adapter through the multicast socket. The first failed send ends the
// search with 0 and skips the remaining adapters.
int CVYRSearch::StartMUDPSearch() {
  if (AllocLocalPort(m_mudpSocket, m_mudpPort, "AllocLocalMUDPSearchPort") == 0) {
    KX_TRACE(kTraceWarn)("AllocLocalMUDPSearchPort Failed. Start Search Failed.");
    return 0;
  }
  if (!StartReceiveThread(m_mudpThread, kCameraMulticast, m_mudpStarted)) return 0;
  SearchSettings settings = GetSearchSettings();
  for (size_t i = 0; i < m_adapters.size(); ++i) {
    const SearchAdapter& a = m_adapters[i];
    in_addr ifaddr = Ipv4(a.address);
    // The option holds for later sends on the socket, so it is set anew before each one; without
    // it they would all leave by the same adapter.
    if (setsockopt(m_mudpSocket, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0)
      KX_TRACE(kTraceWarn)("setsockopt fail, errno=%d, ip=%s\n", errno, a.address.c_str());
    CKxString text;
    text.Format("SEARCH * TRQ/1.0 LOCALIP=%s#LOCALPORT=%d#", a.address.c_str(), m_mudpPort);
    sockaddr_in to = Destination(settings.cameraGroup, settings.cameraPort);
    if (sendto(m_mudpSocket, text.str().data(), text.str().size(), MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&to), sizeof to) <= 0)
      return 0;
    // Spaces the datagrams out; after the last one there is nothing to wait for.
    if (i + 1 < m_adapters.size()) Pause(settings.sendGapMs);
  }
  return 1;
}

// Sends four datagrams per adapter: two passes, each to the subnet broadcast and to the configured
// broadcast address.
int CVYRSearch::StartBroadCastSearch() {
  if (AllocLocalPort(m_bcastSocket, m_bcastPort, "AllocLocalSearchPort") == 0) {
    KX_TRACE(kTraceWarn)("AllocLocalSearchPort Failed. Start Search Failed.");
    return 0;
  }
  if (!StartReceiveThread(m_bcastThread, kCameraBroadcast, m_bcastStarted)) return 0;
  SearchSettings settings = GetSearchSettings();
  for (const SearchAdapter& a : m_adapters) {
    CKxString text;
    text.Format("SEARCH * TRQ/1.0 nLOCALIP=%s#LOCALPORT=%d#", a.address.c_str(), m_bcastPort);
    std::string subnet = SubnetBroadcast(a);
    for (int pass = 0; pass < 2; ++pass) {
      // The result is ignored here; only a failure on the configured broadcast address ends the
      // search.
      SendFrom(m_bcastSocket, a.address, subnet, settings.cameraPort, text.str());
      if (SendFrom(m_bcastSocket, a.address, settings.broadcast, settings.cameraPort, text.str()) < 0) return 0;
    }
    Pause(settings.sendGapMs);
  }
  return 1;
}

int CVYRSearch::StartSearchNvr(NVR_SEARCH_CALLBACK callback, void* user) {
  StopSearchNvr();
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_nvrCallback = callback;
    m_nvrUser = user;
  }
  m_nvrStop = 0;
  if (InitLocalIP() == 0) {
    KX_TRACE(kTraceWarn)("CVYRSearch::InitLocalIP Failed.");
    return 0;
  }
  return StartNvrMUDPSearch();
}

// Joins the group, starts the receiver and then sends the same text three ways: multicast on each
// adapter, one broadcast, and the subnet broadcast of each adapter. A failed multicast is only
// logged, a failed broadcast gives 0. The adapter list must not be empty, which StartSearchNvr
// checks.
int CVYRSearch::StartNvrMUDPSearch() {
  SearchSettings settings = GetSearchSettings();
  m_nvrPort = settings.nvrReceivePort;
  if (AllocLocalPort(m_nvrSocket, m_nvrPort, "AllocLocalNvrMUDPSearchPort") == 0) {
    KX_TRACE(kTraceWarn)("AllocLocalNvrMUDPSearchPort Failed. Start Search Failed.");
    return 0;
  }
  for (const SearchAdapter& a : m_adapters) {
    ip_mreq m{};
    m.imr_multiaddr = Ipv4(settings.nvrGroup);
    m.imr_interface = Ipv4(a.address);
    // Group membership belongs to an interface, so each adapter joins separately. Successful joins
    // are noted so that StopSearchNvr leaves exactly those.
    if (setsockopt(m_nvrSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
      KX_TRACE(kTraceInfo)("IP_ADD_MEMBERSHIP faild of %s", a.address.c_str());
    else
      m_nvrJoined.push_back(a.address);
  }
  m_nvrExited = 0;
  m_nvrThread = std::make_unique<Receiver>(this, kNvr);
  if (m_nvrThread->Start() != 0 || !m_nvrThread->IsRunning()) {
    KX_TRACE(kTraceWarn)("CVYRSearch::StartNvrReceiveThread Failed.");
    return 0;
  }
  static const std::string kText = "SEARCH *NVR/";
  for (const SearchAdapter& a : m_adapters) {
    in_addr ifaddr = Ipv4(a.address);
    if (setsockopt(m_nvrSocket, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0)
      KX_TRACE(kTraceInfo)("IP_MULTICAST_IF faild of %s", a.address.c_str());
    sockaddr_in to = Destination(settings.nvrGroup, settings.nvrPort);
    if (sendto(m_nvrSocket, kText.data(), kText.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
               sizeof to) <= 0)
      KX_TRACE(kTraceInfo)("StartNvrMUDPSearch mudp failed of %s", a.address.c_str());
  }
  // The limited broadcast leaves by the first adapter: with no default route
  // the routing table has no way out for it.
  if (SendFrom(m_nvrSocket, m_adapters.front().address, settings.broadcast, settings.nvrPort, kText) < 0)
    return 0;
  Pause(settings.sendGapMs);
  for (const SearchAdapter& a : m_adapters) {
    if (SendFrom(m_nvrSocket, a.address, SubnetBroadcast(a), settings.nvrPort, kText) < 0) return 0;
    Pause(settings.sendGapMs);
  }
  return 1;
}

// The loop of all receiver threads; kind selects the socket, the stop flag and the parser. The
// socket number is read once, which works because StopReceiver keeps it open until the thread has
// ended.
void CVYRSearch::Receive(Kind kind) {
  // Indexed by kind, so the order must follow the values of Kind.
  static const char* const kNames[] = {"_ReceiveMUDPSearchInfo", "_ReceiveBroadCastSearchInfo",
                                       "_ReceiveNvrMUDPSearchInfo"};
  KX_TRACE(kTraceInfo)("%s\n", kNames[kind]);
  int sock = kind == kCameraMulticast ? m_mudpSocket : kind == kCameraBroadcast ? m_bcastSocket : m_nvrSocket;
  std::atomic<int>& stop = kind == kNvr ? m_nvrStop : m_cameraStop;
  if (kind == kCameraMulticast) {
    m_mudpExited = 0;
    // Set last, since it releases the wait in StartReceiveThread.
    m_mudpStarted = 1;
  } else if (kind == kCameraBroadcast) {
    m_bcastExited = 0;
    m_bcastStarted = 1;
  } else {
    m_nvrExited = 0;
  }
  try {
    std::vector<char> buffer(kMaxDatagram + 1);
    while (stop == 0) {
      pollfd p{sock, POLLIN, 0};
      int rc = poll(&p, 1, kWaitMs);
      if (rc < 0) {
        if (errno == EINTR) continue;
        KX_TRACE(kTraceWarn)("%s select error", kNames[kind]);
        break;
      }
      // The stop flag is looked at again after the wait, so a wake-up caused by stopping does not
      // go on to read the socket.
      if (rc == 0 || stop != 0) continue;
      if ((p.revents & POLLIN) == 0) {
        // An ICMP error left by a search datagram: clear it and keep waiting.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len);
        continue;
      }
      // recv adds no NUL. Clearing the buffer, one byte longer than the largest read, ends the
      // text and removes the tail of a longer earlier answer.
      std::fill(buffer.begin(), buffer.end(), '\0');
      ssize_t n = recv(sock, buffer.data(), kMaxDatagram, 0);
      if (n <= 0) continue;
      if (kind == kNvr)
        OnAnswer(buffer.data(), ParseNvrAnswer, m_nvrCallback, m_nvrUser);
      else
        OnAnswer(buffer.data(), ParseCameraAnswer, m_cameraCallback, m_cameraUser);
    }
  } catch (...) {
    // An exception, including one thrown by the user's callback, ends this receiver for good but
    // does not leave the thread.
    KX_TRACE(kTraceWarn)("catch CVYRSearch::%s!!!", kNames[kind]);
  }
  if (kind == kCameraMulticast) {
    KX_TRACE(kTraceError)("UDP组播搜索设备退出...");
    m_mudpExited = 1;
  } else if (kind == kCameraBroadcast) {
    KX_TRACE(kTraceError)("UDP广播搜索设备退出...");
    m_bcastExited = 1;
  } else {
    KX_TRACE(kTraceError)("NVR UDP组播搜索设备退出...");
    m_nvrExited = 1;
  }
}

// The callback is read under the lock and called outside it.
template <class Record, class Callback>
void CVYRSearch::OnAnswer(const char* text, bool (*parse)(const char*, Record*), const Callback& callback,
                          void* const& user) {
  // callback and user are references to the members; passed by value they would be copied before
  // the lock is taken.
  Record record;
  if (!parse(text, &record)) return;
  Callback cb;
  void* u;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    cb = callback;
    u = user;
  }
  // The record lives on this stack, so the callback must copy what it wants to keep. In a camera
  // search both receivers can be here at once, and a device that answers both searches is reported
  // twice.
  if (cb != nullptr) cb(&record, u);
}

// Shut down to wake the receiver, join it, and only then close: a closed
// number could be reused under a thread still waiting on it.
void CVYRSearch::StopReceiver(std::unique_ptr<Receiver>& thread, int& sock, std::atomic<int>& exited) {
  if (sock >= 0) shutdown(sock, SHUT_RDWR);
  if (thread != nullptr) {
    thread->Stop();
    thread.reset();
  }
  // Set here as well, for the case where no thread was ever started.
  exited = 1;
  if (sock >= 0) close(sock);
  // Marks the socket as gone, so a second stop neither shuts down nor closes a number that may
  // belong to something else by then.
  sock = -1;
}

// Ends both camera receivers through their one stop flag. The callback is cleared first, so
// answers still arriving are dropped; a call already under way finishes before the join returns.
void CVYRSearch::StopSearchDevice() {
  m_cameraStop = 1;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_cameraCallback = nullptr;
    m_cameraUser = nullptr;
  }
  StopReceiver(m_mudpThread, m_mudpSocket, m_mudpExited);
  StopReceiver(m_bcastThread, m_bcastSocket, m_bcastExited);
}

void CVYRSearch::StopSearchNvr() {
  m_nvrStop = 1;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_nvrCallback = nullptr;
    m_nvrUser = nullptr;
  }
  // Noted now because StopReceiver resets the thread pointer.
  bool wasRunning = m_nvrThread != nullptr;
  if (m_nvrSocket >= 0) {
    SearchSettings settings = GetSearchSettings();
    // Leaves the groups while the socket is still open; StopReceiver closes it below.
    for (const std::string& address : m_nvrJoined) {
      ip_mreq m{};
      m.imr_multiaddr = Ipv4(settings.nvrGroup);
      m.imr_interface = Ipv4(address);
      setsockopt(m_nvrSocket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
    }
  }
  m_nvrJoined.clear();
  StopReceiver(m_nvrThread, m_nvrSocket, m_nvrExited);
  if (wasRunning) KX_TRACE(kTraceInfo)("close StopSearchNvr thread end");
}

// The one shared search, built on the first call. Its destructor at program exit stops whatever is
// still running.
CVYRSearch& TheSearch() {
  static CVYRSearch search;
  return search;
}

}  // namespace kxnet
