// The exported interface of kx_net: each export finds its registry, checks
// the out pointer where it has one, looks the handle up and forwards to the
// session. The order of those checks decides the result codes callers see.
#include "kx_net/kx_net.h"

#include <system_error>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "asyncconfigworker.h"
#include "devicemanager.h"
#include "kxtrace.h"
#include "ossocket.h"
#include "sessionfactory.h"
#include "vyrsearch.h"
#include "audiobroadcast.h"

using kxnet::CAsyncConfigWorker;
using kxnet::CDevice;
using kxnet::CDeviceManager;
using kxnet::CNvr;

namespace {

using CameraRegistry = CDeviceManager<CDevice>;
using NvrRegistry = CDeviceManager<CNvr>;

// Result codes of the families when their registry is missing.
constexpr int kCameraNoRegistry = -1;
// The stream, playback and logout exports of the NVR family answer -1001, while its config and
// cancel exports answer -1. Most of them return the same code for an unknown handle, because Nvr()
// gives null in both cases.
constexpr int kNvrStreamNoRegistry = -1001;
constexpr int kNvrConfigNoRegistry = -1;
// The member kind of a camera joined by the talk export.
constexpr int kTalkKind = 7;

// The length is fixed by the language: 20 characters of lead text, 11 of __DATE__, a space, 8 of
// __TIME__ and the closing bracket make 41, and the NUL makes 42. A change to the text must change
// the assertion and the room callers provide.
const char kVersion[] = "1.0 (Build Version: " __DATE__ " " __TIME__ ")";
static_assert(sizeof kVersion == 42, "the version text is 41 characters");

// A family counts as initialised while its registry exists. The pointers are
// locked so that a DeInit racing a call leaves the call a whole registry.
std::mutex g_registryLock;
// Shared, so that a call which copied the pointer keeps the registry object alive after DeInit has
// cleared this one.
std::shared_ptr<CameraRegistry> g_cameras;  // guarded by g_registryLock
std::shared_ptr<NvrRegistry> g_nvrs;        // guarded by g_registryLock
// Null until the first asynchronous config request creates it, and null again once DeInit has
// taken it out. The worker's thread takes g_registryLock itself through Camera(), so the worker
// must not be destroyed with the lock held.
std::unique_ptr<CAsyncConfigWorker> g_worker;  // guarded by g_registryLock (the pointer)

// Returns a counted copy, so the lock covers only the copying. The lookups and the session calls
// that follow run without it, and a slow camera does not block Init, DeInit or calls on other
// handles.
std::shared_ptr<CameraRegistry> Cameras() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  return g_cameras;
}

std::shared_ptr<NvrRegistry> Nvrs() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  return g_nvrs;
}

// The camera session of a handle, or null (before Init or unknown).
std::shared_ptr<CDevice> Camera(KX_HANDLE device) {
  // The local copy holds the registry for the length of the lookup. The session returned is
  // counted too, so a Logout during a forwarded call does not destroy the object under that call.
  std::shared_ptr<CameraRegistry> registry = Cameras();
  return registry != nullptr ? registry->Find(device) : nullptr;
}

// Null stands for a missing registry as well as an unknown handle. Exports that must tell the two
// apart, or check an out pointer between them, ask Nvrs() first.
std::shared_ptr<CNvr> Nvr(KX_HANDLE nvr) {
  std::shared_ptr<NvrRegistry> registry = Nvrs();
  return registry != nullptr ? registry->Find(nvr) : nullptr;
}

// Login of either family: out pointer, registry, session, login, clean-up.
template <class Registry, class Info>
int LoginInto(const std::shared_ptr<Registry>& registry, KX_HANDLE* out, const Info* info) {
  // The out pointer is checked before the registry, so a null pointer gives -2 even before Init.
  // In both early returns, and when no session can be created, *out is not written.
  if (out == nullptr) return -2;
  if (registry == nullptr) {
    KX_TRACE(kxnet::kTraceError)("网络SDK未初始化");
    return -1;
  }
  // Declared outside the try block so that the handler can tell whether a session was already
  // registered; 0 means there is nothing to remove.
  KX_HANDLE id = 0;
  try {
    // The expression inside decltype is not evaluated. It only yields the pointer type Find
    // returns, which lets one template serve both the camera and the NVR registry.
    decltype(registry->Find(0)) session;
    id = registry->Create(&session);
    if (id == 0) return KX_NET_ERR_NO_SESSION;
    // Written atomically: a caller's other thread may read the handle to
    // cancel this login while it runs.
    std::atomic_ref<KX_HANDLE>(*out).store(id);
    // Status reports name the camera by its handle.
    if constexpr (std::is_same_v<Info, KX_LOGIN_INFO>) session->SetHandle(id);
    // No lock of this module is held while the login runs, so another thread can look up the
    // handle stored above and cancel it.
    int rc = session->Login(info);
    if (rc != 0) {
      // The caller's handle is cleared before the session is removed, so a thread that reads it
      // from then on gets 0 and not the handle of a session that is going away.
      std::atomic_ref<KX_HANDLE>(*out).store(0);
      registry->Remove(id);
    }
    return rc;
  } catch (...) {
    // A session that threw is not left behind.
    if (id != 0) registry->Remove(id);
    // Also reached when Create itself throws; id is then still 0 and only the caller's handle is
    // reset. Catching everything here keeps C++ exceptions from crossing the C interface.
    std::atomic_ref<KX_HANDLE>(*out).store(0);
    return -1;
  }
}

}  // namespace

extern "C" {

// A repeated call keeps the existing registry, so handles already given out stay valid. The socket
// start-up, however, runs on each call.
int KX_NET_Init(void) {
  kxnet::SockStartup();
  std::lock_guard<std::mutex> hold(g_registryLock);
  if (g_cameras == nullptr) {
    KX_TRACE(kxnet::kTraceInfo)("KX_NET_Init");
    g_cameras = std::make_shared<CameraRegistry>(&kxnet::MakeCameraSession);
  }
  return 0;
}

int KX_NET_DeInit(void) {
  KX_TRACE(kxnet::kTraceInfo)("KX_NET_DeInit");
  // The worker goes first: it lets go of the session it runs on before the
  // registry deletes the sessions. Joined without the lock it looks them up with.
  std::unique_ptr<CAsyncConfigWorker> worker;
  {
    std::lock_guard<std::mutex> hold(g_registryLock);
    // Swapping under the lock empties g_worker at once, so no other call can post to the worker
    // that is about to stop. The destructor, which waits for the thread, runs at the reset below.
    worker.swap(g_worker);
  }
  worker.reset();
  KX_NET_StopSearchDevice();
  kxnet::TheTalk().Shutdown();
  kxnet::SockCleanup();
  std::shared_ptr<CameraRegistry> gone;
  {
    std::lock_guard<std::mutex> hold(g_registryLock);
    // From here new calls find no registry and return their error code. Calls that copied the
    // pointer earlier still hold the object.
    gone.swap(g_cameras);
  }
  // Destroy is called explicitly because dropping this reference would not end the sessions while
  // another call still holds the registry. It runs outside g_registryLock, so other exports are
  // not blocked meanwhile.
  if (gone != nullptr) gone->Destroy();
  return 0;
}

int KX_NET_Login(KX_HANDLE* device, const KX_LOGIN_INFO* info) {
  return LoginInto(Cameras(), device, info);
}

int KX_NET_Logout(KX_HANDLE device) {
  std::shared_ptr<CameraRegistry> registry = Cameras();
  if (registry == nullptr) return kCameraNoRegistry;
  // The result code is the registry's own. Calls still running on the session hold their own
  // reference to it.
  return registry->Remove(device);
}

int KX_NET_StartStream(KX_HANDLE* stream, KX_HANDLE device, const char* channel, int kind,
                       KX_STREAM_INFO* param, KX_STREAM_CALLBACK dataCallback,
                       KX_STREAM_CALLBACK alarmCallback, void* userContext) {
  std::shared_ptr<CDevice> s = Camera(device);
  // The camera family answers -1 both before Init and for an unknown handle, so callers cannot
  // tell these apart by the code.
  if (s == nullptr) return kCameraNoRegistry;
  return s->StartStream(stream, channel, kind, param, dataCallback, alarmCallback, userContext);
}

int KX_NET_StopStream(KX_HANDLE device, KX_HANDLE stream) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->StopStream(stream) : kCameraNoRegistry;
}

int KX_NET_SetServerConfig(KX_HANDLE device, const char* channel, int id, void* buffer, int length) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->SetServerConfig(channel, id, buffer, length) : kCameraNoRegistry;
}

int KX_NET_GetServerConfig(KX_HANDLE device, const char* channel, int id, void* buffer, int* length) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->GetServerConfig(channel, id, buffer, length) : kCameraNoRegistry;
}

// The size argument is accepted for the interface but not passed on; the session receives only the
// command and the parameter record.
int KX_NET_PTZControl(KX_HANDLE device, int command, KX_PTZ_PARAM* param, int /*size*/) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->PTZControl(command, param) : kCameraNoRegistry;
}

int KX_NET_PTZ_DirectTo(KX_HANDLE device, int a, int b, int c, int d, int e, int f, int g) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->PTZDirectTo(a, b, c, d, e, f, g) : kCameraNoRegistry;
}

// Searching needs no login and checks no registry, so the result code comes from the search object
// alone.
int KX_NET_StartSearchDevice(KX_SEARCH_CALLBACK callback, void* userContext) {
  return kxnet::TheSearch().StartSearchDevice(callback, userContext);
}
int KX_NET_StopSearchDevice(void) {
  kxnet::TheSearch().StopSearchDevice();
  return 0;
}

// Talk joins the camera at the address of its login; a camera not logged in
// has none.
int KX_NET_StartTalk(KX_HANDLE device, void* /*unused1*/, void* /*unused2*/) {
  // The result -1 covers an unknown handle, a camera without an address and a refused member.
  std::shared_ptr<CDevice> s = Camera(device);
  if (s == nullptr) return kCameraNoRegistry;
  const std::string address = s->GetAddress();
  if (address.empty()) return -1;
  // The member is entered under the address and an empty second text. KX_NET_StopTalk passes the
  // same pair to remove it, so the two calls must stay in step.
  const bool added = kxnet::TheTalk().AddAudioBroadCastMember(address.c_str(), "",
                                                              kxnet::CAudioBroadCast::TalkPort(), true, kTalkKind);
  return added ? 0 : -1;
}

int KX_NET_StopTalk(KX_HANDLE device) {
  std::shared_ptr<CDevice> s = Camera(device);
  if (s == nullptr) return kCameraNoRegistry;
  // The address is read from the session again, so talk has to be stopped while the handle is
  // still logged in, before KX_NET_Logout.
  const std::string address = s->GetAddress();
  if (address.empty()) return -1;
  kxnet::TheTalk().RemoveMember(address.c_str(), "");
  return 0;
}

int KX_NET_GetVersion(char* buffer) {
  // Copies 42 bytes, the NUL included. There is no length parameter, so the caller must provide at
  // least that much room.
  if (buffer != nullptr) memcpy(buffer, kVersion, sizeof kVersion);
  return -1;
}

int KX_VOD_Pause(KX_HANDLE device, KX_HANDLE stream, int pause) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->VodPause(stream, pause) : kCameraNoRegistry;
}

int KX_VOD_GetDuration(KX_HANDLE device, KX_HANDLE stream, double* duration) {
  // The order is registry, out pointer, handle. Before Init a null duration gives -1; after Init
  // it gives -2 even if the handle is unknown as well.
  if (Cameras() == nullptr) return kCameraNoRegistry;
  if (duration == nullptr) return -2;
  // The registry is fetched a second time here, so a DeInit since the first check still ends in -1
  // and not in a null access.
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->VodGetDuration(stream, duration) : kCameraNoRegistry;
}

int KX_VOD_GetPlayPos(KX_HANDLE device, KX_HANDLE stream, double* seconds) {
  if (Cameras() == nullptr) return kCameraNoRegistry;
  if (seconds == nullptr) return -2;
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->VodGetPlayPos(stream, seconds) : kCameraNoRegistry;
}

int KX_VOD_SetPlayPos(KX_HANDLE device, KX_HANDLE stream, double seconds) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->VodSetPlayPos(stream, seconds) : kCameraNoRegistry;
}

int KX_VOD_SetSpeed(KX_HANDLE device, KX_HANDLE stream, int step) {
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->VodSetSpeed(stream, step) : kCameraNoRegistry;
}

int KX_NET_CancelLogin(KX_HANDLE device) {
  // Works during a login because LoginInto stores the handle before it calls Login. The cancelling
  // thread reads that handle while the login call is still blocked.
  std::shared_ptr<CDevice> s = Camera(device);
  return s != nullptr ? s->CancelLogin() : kCameraNoRegistry;
}

int KX_NET_ServerConfigAsync(const KX_CONFIG_REQUEST* request) {
  {
    std::lock_guard<std::mutex> hold(g_registryLock);
    // The worker is created on first use and before the request is checked, so even a null request
    // starts it. Creation stays under the lock so that two first calls cannot make two workers.
    if (g_worker == nullptr) {
      try {
        // The finder goes through Camera() for each request, so the worker sees the registry of
        // that moment and gets null after DeInit or before Init.
        g_worker = std::make_unique<CAsyncConfigWorker>([](KX_HANDLE device) { return Camera(device); });
      } catch (const std::exception&) {
        return -1;  // no thread, no memory
      }
    }
    if (request == nullptr) return -2;
    // Posted under the lock: DeInit cannot delete the worker meanwhile.
    g_worker->Post(request);
  }
  // Says nothing about how the config call went. That outcome is written to the result field of
  // the worker's copy, which is sent to the request's window.
  return 0;
}

int NVR_NET_CancelLogin(KX_HANDLE nvr) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  return s != nullptr ? s->CancelLogin() : kNvrConfigNoRegistry;
}

int NVR_NET_DeInit(void) {
  KX_TRACE(kxnet::kTraceInfo)("NVR_NET_DeInit");
  NVR_NET_StopSearch();
  kxnet::SockCleanup();
  std::shared_ptr<NvrRegistry> gone;
  {
    std::lock_guard<std::mutex> hold(g_registryLock);
    // Same pattern as the camera DeInit: cleared under the lock, destroyed outside it. This family
    // has no worker or talk to stop first.
    gone.swap(g_nvrs);
  }
  if (gone != nullptr) gone->Destroy();
  return 0;
}

int NVR_NET_GetNvrConfig(KX_HANDLE nvr, int code, void* request, int requestLength, void* reply,
                         int replySize, int* replyLength) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  if (s == nullptr) return kNvrConfigNoRegistry;
  return s->GetNvrConfig(code, request, requestLength, reply, replySize, replyLength);
}

int NVR_NET_Init(void) {
  kxnet::SockStartup();
  std::lock_guard<std::mutex> hold(g_registryLock);
  if (g_nvrs == nullptr) g_nvrs = std::make_shared<NvrRegistry>(&kxnet::MakeNvrSession);
  return 0;
}

// The handle is not passed to an NVR session, because the SetHandle step in LoginInto is compiled
// only for KX_LOGIN_INFO.
int NVR_NET_Login(KX_HANDLE* nvr, const NVR_LOGIN_INFO* info) { return LoginInto(Nvrs(), nvr, info); }

int NVR_NET_Logout(KX_HANDLE nvr) {
  std::shared_ptr<NvrRegistry> registry = Nvrs();
  if (registry == nullptr) return kNvrStreamNoRegistry;
  // A login still running on another thread is told to stop before its session leaves the
  // registry. Afterwards the handle could no longer be used to cancel it.
  if (std::shared_ptr<CNvr> s = registry->Find(nvr)) s->CancelLogin();
  return registry->Remove(nvr);
}

int NVR_NET_SetNvrConfig(KX_HANDLE nvr, int code, void* data, int dataLength, void* reply, int replySize,
                         int* replyLength) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  if (s == nullptr) return kNvrConfigNoRegistry;
  return s->SetNvrConfig(code, data, dataLength, reply, replySize, replyLength);
}

int NVR_NET_StartSearch(NVR_SEARCH_CALLBACK callback, void* userContext) {
  return kxnet::TheSearch().StartSearchNvr(callback, userContext);
}

int NVR_NET_StartStream(KX_HANDLE* stream, KX_HANDLE nvr, const char* channel, int rtspPort, int kind,
                        KX_STREAM_INFO* param, KX_STREAM_CALLBACK dataCallback,
                        KX_STREAM_CALLBACK alarmCallback, void* userContext) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  if (s == nullptr) return kNvrStreamNoRegistry;
  // The cast keeps the low 16 bits, so ports must lie in 0 to 65535; 66090 would arrive as 554.
  // The session takes the port before the channel, the reverse of this export.
  return s->StartStream(stream, static_cast<uint16_t>(rtspPort), channel, kind, param, dataCallback,
                        alarmCallback, userContext);
}

int NVR_NET_StopSearch(void) {
  kxnet::TheSearch().StopSearchNvr();
  return 0;
}

int NVR_NET_StopStream(KX_HANDLE nvr, KX_HANDLE stream) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  return s != nullptr ? s->StopStream(stream) : kNvrStreamNoRegistry;
}

int NVR_VOD_GetPlayPos(KX_HANDLE nvr, KX_HANDLE stream, double* position) {
  // A null position gives -1001 before Init and -2 after it, whatever the handle is.
  if (Nvrs() == nullptr) return kNvrStreamNoRegistry;
  if (position == nullptr) return -2;
  std::shared_ptr<CNvr> s = Nvr(nvr);
  return s != nullptr ? s->VodGetPlayPos(stream, position) : kNvrStreamNoRegistry;
}

int NVR_VOD_Pause(KX_HANDLE nvr, KX_HANDLE stream, int pause) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  if (s == nullptr) return kNvrStreamNoRegistry;
  // The NVR session has separate calls for the two directions, so the flag is decoded here: any
  // nonzero value pauses and 0 resumes. The camera export passes its flag through unchanged.
  return pause != 0 ? s->VodPause(stream) : s->VodPlay(stream);
}

int NVR_VOD_SetBackSpeed(KX_HANDLE nvr, KX_HANDLE stream, int step) {
  // Before Init only the logins trace, so the call's trace follows the check.
  std::shared_ptr<NvrRegistry> registry = Nvrs();
  // The check and the lookup use the same registry copy, so a DeInit between them cannot make the
  // pointer null.
  if (registry == nullptr) return kNvrStreamNoRegistry;
  KX_TRACE(kxnet::kTraceInfo)("NVR_NET_APICALL NVR_VOD_SetBackSpeed");
  std::shared_ptr<CNvr> s = registry->Find(nvr);
  return s != nullptr ? s->VodSetBackSpeed(stream, step) : kNvrStreamNoRegistry;
}

int NVR_VOD_SetPlayPos(KX_HANDLE nvr, KX_HANDLE stream, double position) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  return s != nullptr ? s->VodSetPlayPos(stream, position) : kNvrStreamNoRegistry;
}

int NVR_VOD_SetSpeed(KX_HANDLE nvr, KX_HANDLE stream, int step) {
  std::shared_ptr<CNvr> s = Nvr(nvr);
  return s != nullptr ? s->VodSetSpeed(stream, step) : kNvrStreamNoRegistry;
}

// Name and address come from the same token, so they cannot drift apart. The cast erases the
// signature, and a user of the table must cast the pointer back to the function's real type before
// calling it.
#define KX_ORD(n, f) {n, #f, reinterpret_cast<void (*)(void)>(&f)}
// Ordinals run from 1 to 38 without gaps, so ordinal n sits at index n - 1;
// KX_NET_ServerConfigAsync, 22, is at index 21. Keep existing numbers when adding an export, since
// callers may bind by them.
const KX_NET_ORDINAL KX_NET_OrdinalTable[KX_NET_ORDINAL_COUNT] = {
    KX_ORD(1, KX_NET_Init),
    KX_ORD(2, KX_NET_DeInit),
    KX_ORD(3, KX_NET_Login),
    KX_ORD(4, KX_NET_Logout),
    KX_ORD(5, KX_NET_StartStream),
    KX_ORD(6, KX_NET_StopStream),
    KX_ORD(7, KX_NET_SetServerConfig),
    KX_ORD(8, KX_NET_GetServerConfig),
    KX_ORD(9, KX_NET_PTZControl),
    KX_ORD(10, KX_NET_PTZ_DirectTo),
    KX_ORD(11, KX_NET_StartSearchDevice),
    KX_ORD(12, KX_NET_StopSearchDevice),
    KX_ORD(13, KX_NET_StartTalk),
    KX_ORD(14, KX_NET_StopTalk),
    KX_ORD(15, KX_NET_GetVersion),
    KX_ORD(16, KX_VOD_Pause),
    KX_ORD(17, KX_VOD_GetDuration),
    KX_ORD(18, KX_VOD_GetPlayPos),
    KX_ORD(19, KX_VOD_SetPlayPos),
    KX_ORD(20, KX_VOD_SetSpeed),
    KX_ORD(21, KX_NET_CancelLogin),
    KX_ORD(22, KX_NET_ServerConfigAsync),
    KX_ORD(23, NVR_NET_CancelLogin),
    KX_ORD(24, NVR_NET_DeInit),
    KX_ORD(25, NVR_NET_GetNvrConfig),
    KX_ORD(26, NVR_NET_Init),
    KX_ORD(27, NVR_NET_Login),
    KX_ORD(28, NVR_NET_Logout),
    KX_ORD(29, NVR_NET_SetNvrConfig),
    KX_ORD(30, NVR_NET_StartSearch),
    KX_ORD(31, NVR_NET_StartStream),
    KX_ORD(32, NVR_NET_StopSearch),
    KX_ORD(33, NVR_NET_StopStream),
    KX_ORD(34, NVR_VOD_GetPlayPos),
    KX_ORD(35, NVR_VOD_Pause),
    KX_ORD(36, NVR_VOD_SetBackSpeed),
    KX_ORD(37, NVR_VOD_SetPlayPos),
    KX_ORD(38, NVR_VOD_SetSpeed),
};
#undef KX_ORD

}  // extern "C"
