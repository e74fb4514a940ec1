#pragma once
// CNetTool: static network helpers of the base library: host names to IPv4
// text without letting a slow resolver block the caller for long, facts about
// the local adapters, MAC address text and the network part of an address.
// All may be called from any thread.
#include <atomic>

#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CNetTool {
 public:
  // Dotted text is returned as is; a name is looked up with GetIPAsync. Empty
  // when unknown.
  static CStringEx GetIP(const char* host);
  // One look-up at a time on a work item: waits up to 5 s for a look-up still
  // running, then up to 5 s for its own. Empty on failure or time-out.
  static CStringEx GetIPAsync(CStringEx host);
  // The work item: resolves m_szDdns into m_szIP and clears m_bBusy. Returns 0.
  static unsigned long _WorkThreadCB(void* context);
  // The first IPv4 address of m_szDdns as dotted text, empty on failure.
  static CStringEx ResolveHost();
  // 1 for a dotted IPv4 address ("%d.%d.%d.%d", each 0..255), else 0.
  static int IsValidIP(const char* text);

  // The address of the first Ethernet adapter, preferring one that has an
  // address, a mask and a gateway; empty when there is none.
  static CStringEx GetLocalIP();
  // Traces the Ethernet adapters; 0, or -1 when the list cannot be read.
  static int DumpAdapters();
  static int ShowNetInfo();  // -1 after DumpAdapters
  // The octet-wise AND of address and mask, e.g. "192.168.1.0".
  static CStringEx GetNetSection(CStringEx address, CStringEx mask);
  // 1 for 12 hex digits or 17 characters of 6 hex pairs split by ':' or '-'.
  static int IsValidMac(const char* text);
  // Rewrites MAC text as "xx-xx-xx-xx-xx-xx" (letter case kept): 1, or 0 when
  // it is not a MAC address (text unchanged).
  static int FormatMac(CStringEx& mac);

  // The interface the queries below look at (default "eth0").
  static const char* GetEthIfName();
  static void SetEthIfName(CStringEx name);
  // Default gateway of the interface (null or empty: GetEthIfName), or
  // "192.168.1.1" when it has none.
  static CStringEx GetGateway(const char* ifname = nullptr);
  // IPv4 mask of GetEthIfName, or "255.255.255.0" when it has none.
  static CStringEx GetNetmask();
  // Hardware address of the interface (null or empty: GetEthIfName) as
  // "%02X-%02X-%02X-%02X-%02X-%02X"; the zero address when none is found.
  static CStringEx GetMac(const char* ifname = nullptr);
  // The same into buffer (size at least 18; a smaller one gets the text cut):
  // 1, or 0 without a buffer.
  static int GetMac(char* buffer, int size, const char* ifname = nullptr);
  // The six bytes (zero when none is found); 0.
  static int GetMacBytes(unsigned char mac[6], const char* ifname = nullptr);

  // Reads "%d.%d.%d.%d" as sscanf does (values kept, others untouched);
  // returns how many were read. Out-of-range numbers saturate.
  static int ScanDottedQuad(const char* text, int octets[4]);

 protected:
  static char m_szEthIfName[16];
  static char m_szDdns[128];
  static char m_szIP[16];
  // Set while a look-up work item runs; it writes m_szIP before clearing it.
  static std::atomic<bool> m_bBusy;
};
