#pragma once
// CHelperThread: the process's one helper loop, which stops and deletes
// connectors and channels away from the device threads (they are destroyed
// from inside their own callbacks, and a connector's Stop may wait for its
// connect work item).
#include <atomic>

#include "StrivoExport.h"
#include "msgthread.h"

class IChannel;
class IConnector;

// Type 2: the helper calls Stop and deletes the connector (owning pointer).
struct tagDestroyConnectorPack {
  uint32_t m_dwPackType;  // ePackType_DestroyConnector
  IConnector* pConnector;
};

// Type 3: the helper deletes the channel (owning pointer).
struct tagDestroyChannelPack {
  uint32_t m_dwPackType;  // ePackType_DestroyChannel
  IChannel* pChannel;
};

class STRIVO_API CHelperThread : public CMsgThread {
 public:
  static constexpr int kSelectSeconds = 5;

  // Publishes itself as the process's helper thread.
  CHelperThread();
  ~CHelperThread() override;

  int ProcessPack(tagMsgPack* pack) override;

  // PostPack on the process's helper thread; -1 after "invalid thread" when
  // there is none (the object named in the pack is then not freed).
  static int Post(void* pack, int size);
  static CHelperThread* GetInstance() { return s_instance.load(); }

 private:
  static std::atomic<CHelperThread*> s_instance;
};
