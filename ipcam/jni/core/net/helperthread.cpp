/*
 * Deletes connectors and channels on a loop of its own. Post writes a pack with an owning pointer
 * to the published instance, and ProcessPack takes the pointer out and deletes the object, so the
 * sender must not use it once the pack is posted. A connector's Stop may wait, and packs queued
 * behind it wait as long.
 */
#include "helperthread.h"

#include <cstring>

#include "debugtrace.h"
#include "ichannel.h"
#include "iconnector.h"

std::atomic<CHelperThread*> CHelperThread::s_instance{nullptr};

CHelperThread::CHelperThread() {
  m_name = "CHelperThread";
  m_nSelectSec = kSelectSeconds;
  m_nSelectUsec = 0;
  CDT_ASSERT(s_instance.load() == nullptr);
  s_instance = this;
  CDT_TRACE(5)("%s", "CHelperThread::CHelperThread");
}

CHelperThread::~CHelperThread() {
  CHelperThread* self = this;
  // Clears the pointer only if it still names this object, so a helper published since stays
  // published.
  s_instance.compare_exchange_strong(self, nullptr);
}

int CHelperThread::ProcessPack(tagMsgPack* pack) {
  switch (pack->m_dwPackType) {
    case ePackType_DestroyConnector: {
      IConnector* connector = nullptr;
      memcpy(&connector, reinterpret_cast<unsigned char*>(pack) + offsetof(tagDestroyConnectorPack, pConnector),
             sizeof connector);
      CDT_ASSERT(connector != nullptr);
      if (connector != nullptr) {
        connector->Stop();
        delete connector;
      }
      break;
    }
    case ePackType_DestroyChannel: {
      IChannel* channel = nullptr;
      memcpy(&channel, reinterpret_cast<unsigned char*>(pack) + offsetof(tagDestroyChannelPack, pChannel),
             sizeof channel);
      delete channel;
      break;
    }
    default:
      break;
  }
  CMsgThread::ProcessPack(pack);
  return 0;
}

int CHelperThread::Post(void* pack, int size) {
  CHelperThread* helper = s_instance.load();
  if (helper == nullptr) {
    CDT_TRACE(3)("invalid thread");
    CDT_ASSERT(helper != nullptr);
    return -1;
  }
  return helper->PostPack(pack, size);
}
