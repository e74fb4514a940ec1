#include "sdkthreads.h"

#include "autolock.h"
#include "ddnsparser.h"
#include "debugtrace.h"
#include "helperthread.h"
#include "mainapp.h"
#include "socktool.h"
#include "thread.h"

namespace {

// Process-wide use count of the shared threads.
CCriticalSectionEx& SdkLock() {
  static CCriticalSectionEx lock;
  return lock;
}
int g_sdkUseCount = 0;              // guarded by SdkLock()
CMainApp* g_mainApp = nullptr;      // guarded by SdkLock()
CHelperThread* g_helper = nullptr;  // guarded by SdkLock()
CDdnsParser* g_ddns = nullptr;      // guarded by SdkLock()

}  // namespace

void CSdkThreads::AddRef() {
  CSockTool::InitSockTool();
  CAutoLock guard(&SdkLock());
  if (g_sdkUseCount++ == 0) StartSdkThread();
}

void CSdkThreads::Release() {
  CAutoLock guard(&SdkLock());
  CDT_ASSERT(g_sdkUseCount > 0);
  if (g_sdkUseCount <= 0) return;
  if (g_sdkUseCount-- == 1) StopSdkThread();
}

int CSdkThreads::UseCount() {
  CAutoLock guard(&SdkLock());
  return g_sdkUseCount;
}

int CSdkThreads::StartSdkThread() {
  CDT_TRACE(6)("%s", "StartSdkThread");
  CDT_ASSERT(CObjBase::GetMainApp() == nullptr);
  g_mainApp = new CMainApp();
  CObjBase::SetMainApp(g_mainApp);
  if (CDdnsParser::GetInstance() == nullptr) {
    g_ddns = new CDdnsParser();
    g_ddns->Start();
  }
  if (CHelperThread::GetInstance() == nullptr) {
    g_helper = new CHelperThread();
    g_helper->Start();
  }
  return 0;
}

int CSdkThreads::StopSdkThread() {
  CDT_TRACE(6)("%s", "StopSdkThread");
  if (g_helper != nullptr) {
    // The loop quits without reading what is still queued: an acknowledged
    // pack comes back only after every connector and channel posted before it
    // has been deleted.
    tagMsgPack flush = {CMsgThread::kFirstAckType};
    g_helper->SendPack(&flush, sizeof flush);
    g_helper->Stop();
    delete g_helper;
    g_helper = nullptr;
  }
  if (g_ddns != nullptr) {
    g_ddns->Stop();
    delete g_ddns;
    g_ddns = nullptr;
  }
  CObjBase::SetMainApp(nullptr);
  delete g_mainApp;
  g_mainApp = nullptr;
  ThreadManager::RemoveStaticInstance();
  return 0;
}
