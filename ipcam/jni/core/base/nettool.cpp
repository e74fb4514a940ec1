/*
 * Resolves host names to IPv4 text, reports address, mask, gateway and hardware address of network
 * adapters, and checks or formats such texts. A look-up runs on a pool thread so that its caller
 * can give up after a time limit. Request and result pass through static buffers, and m_bBusy says
 * who may touch them: from the moment it is set until the worker clears it they belong to that
 * look-up, even if its caller has already left. The adapter queries read a fresh adapter list on
 * each call.
 */
#include "nettool.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "autolock.h"
#include "debugtrace.h"
#include "platform/netif.h"
#include "platform/resolve.h"
#include "shelltool.h"

char CNetTool::m_szEthIfName[16] = "eth0";
char CNetTool::m_szDdns[128] = {};
char CNetTool::m_szIP[16] = {};
std::atomic<bool> CNetTool::m_bBusy{false};

namespace {

constexpr uint32_t kBusyWaitMs = 5000;     // for a look-up still running
constexpr unsigned kBusyPollMs = 500;
constexpr uint32_t kLookupWaitMs = 5000;   // for our own look-up
constexpr unsigned kLookupPollMs = 10;
constexpr const char kPlaceholderGateway[] = "192.168.1.1";
constexpr const char kPlaceholderNetmask[] = "255.255.255.0";

// A function-local static is built on first use, with thread-safe initialisation, so it does not
// depend on the order in which static objects are constructed.
CCriticalSectionEx& LookupLock() {
  static CCriticalSectionEx lock;
  return lock;
}

void CopyText(char* dst, size_t size, const char* src) {
  // Cuts text that is too long and still ends it with a zero, given a size above 0; null becomes
  // an empty string.
  std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

// The adapter of that name, or false.
bool FindAdapter(const char* ifname, platform::Adapter* out) {
  std::vector<platform::Adapter> adapters;
  if (platform::ListAdapters(&adapters) != 0) return false;
  for (const platform::Adapter& a : adapters) {
    if (a.name != ifname) continue;
    *out = a;
    return true;
  }
  return false;
}

const char* IfNameOr(const char* ifname, const char* fallback) {
  return ifname != nullptr && ifname[0] != '\0' ? ifname : fallback;
}

// One "%d" of sscanf: white space, a sign, digits; saturates instead of
// overflowing. Returns false when no digit follows.
bool ScanInt(const char*& p, int* value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Growth stops once the value has passed INT_MAX, so v cannot overflow, while the remaining
    // digits are still consumed and p ends behind the number.
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  if (negative) v = -v;
  *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

const std::vector<platform::Adapter> EthernetAdapters(int* error) {
  std::vector<platform::Adapter> all;
  *error = platform::ListAdapters(&all);
  // An empty result with *error 0 means the list was read but holds no Ethernet adapter, so
  // callers test the error and not the size.
  std::vector<platform::Adapter> ethernet;
  for (const platform::Adapter& a : all)
    if (a.type == platform::kIfTypeEthernet) ethernet.push_back(a);
  return ethernet;
}

}  // namespace

// Returns how many numbers were read and leaves the other octets as the caller set them: "10.1.x"
// gives 2. Ranges are not checked, and text after the fourth number is not looked at.
int CNetTool::ScanDottedQuad(const char* text, int octets[4]) {
  if (text == nullptr || octets == nullptr) return 0;
  const char* p = text;
  int n = 0;
  for (; n < 4; ++n) {
    if (n > 0 && *p++ != '.') break;
    if (!ScanInt(p, &octets[n])) break;
  }
  return n;
}

CStringEx CNetTool::GetIP(const char* host) {
  if (host == nullptr || host[0] == '\0') {
    CDT_TRACE(3)("ddns is null or empty");
    return CStringEx();
  }
  // A numeric address is returned as given and costs no look-up.
  if (IsValidIP(host)) return CStringEx(host);
  return GetIPAsync(host);
}

// Blocks its caller: up to about 5 seconds for an earlier look-up, then for the lock, then up to
// about 5 seconds for its own. An empty string stands for a timeout, a failed start or a name
// without an IPv4 address.
CStringEx CNetTool::GetIPAsync(CStringEx host) {
  uint32_t begin = CShellTool::GetTickCount();
  while (m_bBusy.load(std::memory_order_acquire)) {
    if (CShellTool::GetTickCount() - begin >= kBusyWaitMs) {
      CDT_TRACE(3)("GetIPAsync[%s] wait thead exit timeout,skip get ip", host.c_str());
      return CStringEx();
    }
    CShellTool::Sleep(kBusyPollMs);
  }

  // Held until the result has been copied, so callers that saw the flag clear at the same moment
  // take turns and cannot overwrite each other's request.
  CAutoLock lock(&LookupLock());
  // One started and timed out while we waited for the lock.
  if (m_bBusy.load(std::memory_order_acquire)) return CStringEx();

  CopyText(m_szDdns, sizeof(m_szDdns), host.c_str());
  // Request and empty result are in place before the flag is set and the worker queued, so the
  // worker never sees a half-written name.
  m_szIP[0] = '\0';
  m_bBusy.store(true, std::memory_order_release);
  if (!CShellTool::QueueUserWorkItem(&CNetTool::_WorkThreadCB, nullptr, 0)) {
    CDT_ASSERT(!"QueueUserWorkItem");
    // No worker will run to clear the flag, and leaving it set would make later look-ups wait and
    // then fail.
    m_bBusy.store(false, std::memory_order_release);
    return CStringEx();
  }
  uint32_t queued = CShellTool::GetTickCount();
  while (m_bBusy.load(std::memory_order_acquire) && CShellTool::GetTickCount() - queued < kLookupWaitMs)
    CShellTool::Sleep(kLookupPollMs);
  // On a timeout the flag stays set because the worker is still using the buffers. Later callers
  // wait for it to finish.
  if (m_bBusy.load(std::memory_order_acquire)) {
    CDT_TRACE(3)("timeout for get ip from CNetTool Work Thread");
    return CStringEx();
  }
  // The acquire load that saw the flag clear pairs with the worker's release store, so the
  // finished text is visible here.
  return CStringEx(m_szIP);
}

unsigned long CNetTool::_WorkThreadCB(void*) {
  // Our own copy: once m_bBusy is clear the next look-up may rewrite m_szDdns.
  char ddns[sizeof(m_szDdns)];
  CopyText(ddns, sizeof(ddns), m_szDdns);
  CDT_TRACE(5)("CNetTool::_WorkThreadCB#begin,ddns=[%s]", ddns);
  m_bBusy.store(true, std::memory_order_release);
  CStringEx ip = ResolveHost();
  CopyText(m_szIP, sizeof(m_szIP), ip.c_str());
  // The trace after the flag is cleared needs its own copy, since another look-up may rewrite
  // m_szIP by then.
  char result[sizeof(m_szIP)];
  CopyText(result, sizeof(result), m_szIP);
  m_bBusy.store(false, std::memory_order_release);
  CDT_TRACE(5)("CNetTool::_WorkThreadCB#end,ddns=[%s],ip=[%s]", ddns, result);
  return 0;
}

// Runs on the worker while m_bBusy is set, which keeps m_szDdns stable. It returns the first IPv4
// address in the resolver's order, or an empty string when the look-up fails or yields other
// families only.
CStringEx CNetTool::ResolveHost() {
  char host[sizeof(m_szDdns)];
  CopyText(host, sizeof(host), m_szDdns);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::vector<platform::ResolvedAddress> found;
  if (platform::Resolve(host, "", &hints, &found) != 0) return CStringEx();
  for (const platform::ResolvedAddress& a : found) {
    if (a.family != AF_INET) continue;  // the callers connect over IPv4
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr, text, sizeof(text));
    return CStringEx(text);
  }
  return CStringEx();
}

int CNetTool::IsValidIP(const char* text) {
  if (text == nullptr) return 0;
  // The -1 start values would fail the range check if an octet were left unread.
  int o[4] = {-1, -1, -1, -1};
  if (ScanDottedQuad(text, o) != 4) return 0;
  for (int v : o)
    if (v < 0 || v > 255) return 0;
  return 1;
}

CStringEx CNetTool::GetLocalIP() {
  int error = 0;
  std::vector<platform::Adapter> ethernet = EthernetAdapters(&error);
  if (error != 0) {
    CDT_TRACE(3)("GetAdaptersInfo failed with error: %d", error);
    return CStringEx();
  }
  CStringEx fallback;
  for (const platform::Adapter& a : ethernet) {
    // An adapter without an IPv4 address has no entry in the adapter list.
    if (a.addresses.empty()) continue;
    const std::string& address = a.addresses[0].address;
    const std::string& mask = a.addresses[0].mask;
    if (fallback.IsEmpty()) fallback = address.c_str();
    if (!address.empty() && !mask.empty() && !a.gateway.empty()) return CStringEx(address.c_str());
  }
  return fallback;
}

int CNetTool::DumpAdapters() {
  int error = 0;
  std::vector<platform::Adapter> ethernet = EthernetAdapters(&error);
  if (error != 0) {
    CDT_TRACE(3)("GetAdaptersInfo failed with error: %d", error);
    return -1;
  }
  for (const platform::Adapter& a : ethernet) {
    if (a.addresses.empty()) continue;  // not in the adapter list without IPv4
    for (const platform::Ipv4Entry& e : a.addresses) {
      CStringEx section = GetNetSection(e.address.c_str(), e.mask.c_str());
      CDT_TRACE(3)("%s %s,netSection=%s", e.address.c_str(), e.mask.c_str(), section.c_str());
    }
    CDT_TRACE(5)("IP Address: %s", a.addresses[0].address.c_str());
    CDT_TRACE(5)("IP Mask: %s", a.addresses[0].mask.c_str());
    CDT_TRACE(5)("Gateway: %s", a.gateway.c_str());
  }
  return 0;
}

int CNetTool::ShowNetInfo() {
  // The dump's result is dropped; this call returns -1 either way.
  DumpAdapters();
  return -1;
}

CStringEx CNetTool::GetNetSection(CStringEx address, CStringEx mask) {
  int a[4] = {0, 0, 0, 0};
  int m[4] = {0, 0, 0, 0};
  ScanDottedQuad(address.c_str(), a);
  ScanDottedQuad(mask.c_str(), m);
  CStringEx text;
  text.Format("%d.%d.%d.%d", a[0] & m[0], a[1] & m[1], a[2] & m[2], a[3] & m[3]);
  return text;
}

// Accepts 12 hex digits, or 17 characters with a colon or dash after each pair; the two separators
// may be mixed.
int CNetTool::IsValidMac(const char* text) {
  if (text == nullptr) return 0;
  size_t len = std::strlen(text);
  if (len == 12) {
    for (size_t i = 0; i < len; ++i)
      if (!CStringEx::IsHexChar(text[i])) return 0;
    return 1;
  }
  if (len != 17) return 0;
  char mac[18];
  // Copies 18 bytes to include the terminating zero. The checks below work on this copy because
  // they rewrite it.
  std::memcpy(mac, text, 18);
  for (char& c : mac)
    if (c == '-') c = ':';
  for (int pos : {2, 5, 8, 11, 14})
    if (mac[pos] != ':') return 0;
  // Each colon becomes the hex digit 0 so that one loop can test the whole text. The count must be
  // 5: a sixth colon in a digit's place would otherwise be turned into a valid digit.
  int changed = 0;
  for (int i = 0; i < 17; ++i) {
    if (mac[i] != ':') continue;
    mac[i] = '0';
    ++changed;
  }
  if (changed != 5) return 0;
  for (int i = 0; i < 17; ++i)
    if (!CStringEx::IsHexChar(mac[i])) return 0;
  return 1;
}

// Changes the caller's string to dashed form: "001A2B3C4D5E" becomes "00-1A-2B-3C-4D-5E". Letter
// case is kept, and an invalid text is left as it was with 0 returned.
int CNetTool::FormatMac(CStringEx& mac) {
  if (!IsValidMac(mac.c_str())) return 0;
  if (mac.GetLength() == 12) {
    const char* m = mac.c_str();
    // Built in a separate string because m still points into mac.
    CStringEx text;
    text.Format("%c%c-%c%c-%c%c-%c%c-%c%c-%c%c", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                m[9], m[10], m[11]);
    mac = text;
  } else {
    mac.Replace(':', '-');
  }
  return 1;
}

const char* CNetTool::GetEthIfName() { return m_szEthIfName; }

void CNetTool::SetEthIfName(CStringEx name) {
  // Names longer than 15 characters are cut to fit.
  CopyText(m_szEthIfName, sizeof(m_szEthIfName), name.c_str());
  CDT_TRACE(5)("CNetTool::SetEthIfName(%s)", m_szEthIfName);
}

// A null or empty name means the configured interface. The fixed fallback looks like any other
// gateway, so the caller cannot tell that none was found.
CStringEx CNetTool::GetGateway(const char* ifname) {
  platform::Adapter a;
  if (FindAdapter(IfNameOr(ifname, m_szEthIfName), &a) && !a.gateway.empty())
    return CStringEx(a.gateway.c_str());
  return CStringEx(kPlaceholderGateway);
}

CStringEx CNetTool::GetNetmask() {
  platform::Adapter a;
  if (FindAdapter(m_szEthIfName, &a) && !a.addresses.empty() && !a.addresses[0].mask.empty())
    return CStringEx(a.addresses[0].mask.c_str());
  return CStringEx(kPlaceholderNetmask);
}

int CNetTool::GetMacBytes(unsigned char mac[6], const char* ifname) {
  if (mac == nullptr) return 0;
  // Zeroed first, so an adapter whose address is not 6 bytes long gives all zeros. The return
  // value is 0 on every path, so only the bytes show whether an address was found.
  std::memset(mac, 0, 6);
  const char* name = IfNameOr(ifname, m_szEthIfName);
  platform::Adapter a;
  if (FindAdapter(name, &a)) {
    if (a.macLength == 6) std::memcpy(mac, a.mac, 6);
  } else if (!platform::ReadHardwareAddress(name, mac)) {
    std::memset(mac, 0, 6);  // an interface without a list entry, asked directly
  }
  return 0;
}

int CNetTool::GetMac(char* buffer, int size, const char* ifname) {
  // Six pairs and five dashes make 17 characters, plus the terminating zero. A smaller buffer gets
  // a cut text, still terminated.
  CDT_ASSERT(buffer != nullptr && size >= 18);
  if (buffer == nullptr || size <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  unsigned char m[6];
  GetMacBytes(m, ifname);
  std::snprintf(buffer, static_cast<size_t>(size), "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3],
                m[4], m[5]);
  // Also returned when no address was found; the text is then 00-00-00-00-00-00.
  return 1;
}

CStringEx CNetTool::GetMac(const char* ifname) {
  char buffer[30];
  if (GetMac(buffer, sizeof(buffer), ifname) == 0) return CStringEx();
  return CStringEx(buffer);
}
