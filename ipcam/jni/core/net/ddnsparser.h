#pragma once
// CDdnsParser: the process's one host-name resolver. Connect work items post
// names to it (type-4 packs); its loop starts at most one look-up at a time on
// a long work item and keeps every answer in an in-memory cache, which the
// connect work items poll with GetParseResult. Answers are never aged.
#include <atomic>
#include <cstdint>
#include <memory>

#include "StrivoExport.h"
#include "inifile.h"
#include "listex.h"
#include "msgthread.h"
#include "stringex.h"

// Type 4: one host name to resolve, zero-filled, at most 127 characters.
struct tagParseDdnsPack {
  uint32_t m_dwPackType;  // ePackType_ParseDdns
  char m_szDdns[128];
};
static_assert(sizeof(tagParseDdnsPack) == 132);

class STRIVO_API CDdnsParser : public CMsgThread {
 public:
  static constexpr int kMaxNameLength = 127;
  static constexpr int kMaxAnswerLength = 15;  // dotted IPv4 text

  // Publishes itself as the process's resolver (GetInstance).
  CDdnsParser();
  // The loop must have been stopped. A look-up still running keeps its own
  // state alive and ends on its own.
  ~CDdnsParser() override;

  // The resolver of the process, or null.
  static CDdnsParser* GetInstance();

  // Any thread. 0 and the cached address (empty after a failed look-up) when
  // the name has been looked up; -1 when it has not.
  int GetParseResult(CStringEx name, CStringEx& address);

  // Fills a request for `name` (first 127 characters, rest zero).
  static void FillPack(tagParseDdnsPack& pack, const char* name);

  // Loop thread.
  int OnTimer() override;
  int ProcessPack(tagMsgPack* pack) override;

 protected:
  // Loop thread: queues the name unless it is already pending (any case).
  int OnRequestParseDdns(const tagParseDdnsPack* pack);
  // Pool thread: one look-up of the current name.
  static unsigned long _ParserThreadCB(void* context);

 private:
  // The name being looked up and its answer, shared by the loop and the one
  // look-up work item. The work item writes the answer, then sets ready, then
  // clears busy; the loop reads the answer only after it saw ready.
  struct LookupState {
    char name[kMaxNameLength + 1] = {};
    char answer[kMaxAnswerLength + 1] = {};
    std::atomic<int> busy{0};
    std::atomic<int> ready{0};
  };

  CListEx m_pending;  // owned CStringEx* names, loop thread only
  CIniFile m_cache;   // section per name: "ip", "tick"; locked by itself
  std::shared_ptr<LookupState> m_lookup;

  static std::atomic<CDdnsParser*> s_instance;
};
