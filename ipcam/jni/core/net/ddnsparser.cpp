/*
 * Looks up host names one at a time for the whole process and keeps the answers in memory. A
 * posted name waits in m_pending until OnTimer hands it to a work item, which makes the blocking
 * look-up; a later OnTimer call moves the answer from LookupState into m_cache, where
 * GetParseResult finds it from other threads. Both steps run at the pace of the timer hook, so
 * even a quick look-up takes a tick to start and another to show up.
 */
#include "ddnsparser.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cinttypes>
#include <cstring>
#include <vector>

#include "debugtrace.h"
#include "platform/resolve.h"
#include "shelltool.h"

std::atomic<CDdnsParser*> CDdnsParser::s_instance{nullptr};

CDdnsParser::CDdnsParser() : m_lookup(std::make_shared<LookupState>()) {
  m_name = "CDdnsParser";
  CDT_ASSERT(s_instance.load() == nullptr);
  s_instance = this;
}

CDdnsParser::~CDdnsParser() {
  CDdnsParser* self = this;
  s_instance.compare_exchange_strong(self, nullptr);
  while (!m_pending.IsEmpty()) delete static_cast<CStringEx*>(m_pending.RemoveHead());
}

CDdnsParser* CDdnsParser::GetInstance() { return s_instance.load(); }

void CDdnsParser::FillPack(tagParseDdnsPack& pack, const char* name) {
  memset(&pack, 0, sizeof pack);
  pack.m_dwPackType = ePackType_ParseDdns;
  // strncpy adds no terminator when the name fills the 127 bytes; the 128th is still zero from the
  // memset.
  if (name != nullptr) strncpy(pack.m_szDdns, name, kMaxNameLength);
}

// The section alone says that the name was looked up, so a failed look-up gives 0 with an empty
// address and ends the caller's polling.
int CDdnsParser::GetParseResult(CStringEx name, CStringEx& address) {
  if (m_cache.FindSection(name.c_str(), 0) == nullptr) return -1;
  address = m_cache.GetString(name.c_str(), "ip", "");
  return 0;
}

int CDdnsParser::ProcessPack(tagMsgPack* pack) {
  if (pack->m_dwPackType == ePackType_ParseDdns) OnRequestParseDdns(reinterpret_cast<tagParseDdnsPack*>(pack));
  return 0;
}

int CDdnsParser::OnRequestParseDdns(const tagParseDdnsPack* pack) {
  if (pack == nullptr || pack->m_szDdns[0] == '\0') {
    CDT_TRACE(3)("%s:skip invalid request", "CDdnsParser::OnRequestParseDdns");
    return -1;
  }
  // The pack comes off a socket: never trust it to be terminated.
  CStringEx name(pack->m_szDdns, static_cast<int>(strnlen(pack->m_szDdns, kMaxNameLength)));
  // Covers only names still waiting: the one being looked up has left the list and can be queued
  // again.
  POSITION pos = m_pending.GetHeadPosition();
  while (pos != nullptr) {
    const CStringEx* pending = static_cast<CStringEx*>(m_pending.GetNext(pos));
    if (pending->CompareNoCase(name.c_str()) == 0) return 0;
  }
  m_pending.AddTail(new CStringEx(name));
  return 0;
}

int CDdnsParser::OnTimer() {
  LookupState& st = *m_lookup;
  if (st.ready.load(std::memory_order_acquire) != 0) {
    st.ready = 0;
    m_cache.SetString(st.name, "ip", st.answer);
    m_cache.SetInt(st.name, "tick", static_cast<int>(CShellTool::GetTickCount()));
  }
  if (st.busy.load(std::memory_order_acquire) != 0) return 0;
  if (m_pending.IsEmpty()) return 0;

  CStringEx* name = static_cast<CStringEx*>(m_pending.RemoveHead());
  memset(st.name, 0, sizeof st.name);
  strncpy(st.name, name->c_str(), kMaxNameLength);
  delete name;
  st.ready = 0;
  memset(st.answer, 0, sizeof st.answer);
  st.busy.store(1, std::memory_order_release);
  // The work item holds the state, so a resolver stopped and deleted during a
  // hung look-up leaves it nothing dangling.
  auto* job = new std::shared_ptr<LookupState>(m_lookup);
  if (CShellTool::QueueUserWorkItem(&CDdnsParser::_ParserThreadCB, job, 0) == 0) {
    // Nobody else frees the job or clears busy when the work item never runs, and a busy left at 1
    // would stop later look-ups.
    delete job;
    st.busy = 0;
    CDT_TRACE(3)("fail QueueUserWorkItem");
  }
  return 0;
}

unsigned long CDdnsParser::_ParserThreadCB(void* context) {
  auto* job = static_cast<std::shared_ptr<LookupState>*>(context);
  std::shared_ptr<LookupState> state = *job;
  delete job;
  LookupState& st = *state;
  CDT_TRACE(5)("%s", "CDdnsParser::_ParserThreadCB");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::vector<platform::ResolvedAddress> result;
  const int ret = platform::Resolve(st.name, "", &hints, &result);
  CDT_TRACE(5)("getaddrinfo ret=%d,result=0x%" PRIxPTR, ret, reinterpret_cast<uintptr_t>(result.data()));
  if (ret == 0) {
    // Every IPv4 entry overwrites the previous one: the last one wins.
    for (const platform::ResolvedAddress& a : result) {
      // A name with only IPv6 addresses ends with an empty answer, cached like a failed look-up.
      if (a.family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(&a.address);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
      snprintf(st.answer, sizeof st.answer, "%s", text);
    }
  }
  CDT_TRACE(5)("freeaddrinfo#begin,result=0x%" PRIxPTR, reinterpret_cast<uintptr_t>(result.data()));
  result.clear();
  CDT_TRACE(5)("freeaddrinfo#end");
  // In the other order the loop could see busy clear, load the next name and then take this flag
  // as that name's answer.
  st.ready.store(1, std::memory_order_release);
  st.busy.store(0, std::memory_order_release);
  return 0;
}
