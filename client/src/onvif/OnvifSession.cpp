#include "OnvifSession.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "OnvifClock.h"
#include "OnvifLoginRefused.h"
#include "OnvifMan.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "soapStub.h"

namespace {

using Service = OnvifSession::Service;

constexpr const char* kOpenKey = "__OnvifSessionOpen";
constexpr const char* kSessionKey = "__OnvifSession";
// The refusal was weighed against the camera's clock already.
constexpr const char* kClockCheckedKey = "__OnvifClockChecked";
constexpr const char* kClockReadKey = "__OnvifClockRead";
constexpr const char* kSharedKey = "__OnvifShared";
constexpr const char* kProbeKey = "__OnvifProbe";
// The session has learnt from this result already (a shared answer, a
// refusal handed back): its listener's TakeRefused learns nothing again.
constexpr const char* kLearntKey = "__OnvifLearnt";
constexpr const char* kFaultKeys[] = {"__OnvifFaultCode", "__OnvifFaultString", "__OnvifFaultDetail"};
// What a shared request's answer brings into each asker's bag.
constexpr const char* kResultStrings[] = {"__OnvifUrl",         "__OnvifCommand",     "__OnvifFaultCode",
                                          "__OnvifFaultString", "__OnvifFaultDetail", OnvifSession::kAuthKey,
                                          OnvifSession::kAuthAskedKey, "user"};
constexpr const char* kResultInts[] = {"__OnvifWorker", "__OnvifCommandRet", OnvifSession::kClockOffsetKey,
                                       OnvifSession::kConnectedKey, OnvifSession::kNotTriedKey};

int32_t NextSessionSerial() {
  static std::atomic<int32_t> last{0};
  return ++last;
}

bool Moved(int64_t a, int64_t b) { return std::llabs(a - b) >= OnvifSession::kClockMovedSec; }

const struct {
  Service service;
  const char* ns;
} kNamespaces[] = {
    {Service::kDevice, "http://www.onvif.org/ver10/device/wsdl"},
    {Service::kMedia, "http://www.onvif.org/ver10/media/wsdl"},
    {Service::kPtz, "http://www.onvif.org/ver20/ptz/wsdl"},
    {Service::kImaging, "http://www.onvif.org/ver20/imaging/wsdl"},
    {Service::kAnalytics, "http://www.onvif.org/ver20/analytics/wsdl"},
    {Service::kEvents, "http://www.onvif.org/ver10/events/wsdl"},
};

const struct {
  const char* command;
  Service service;
} kCommandServices[] = {
    {"GetStreamUri", Service::kMedia},         {"GetProfiles", Service::kMedia},
    {"GetOSDs", Service::kMedia},              {"SetOSDTime", Service::kMedia},
    {"SetOSDName", Service::kMedia},           {"ContinuousMove", Service::kPtz},
    {"GetConfiguration", Service::kPtz},       {"Stop", Service::kPtz},
    {"GetImagingSettings", Service::kImaging}, {"SetImagingSettings", Service::kImaging},
    {"GetOptions", Service::kImaging},         {"GetRules", Service::kAnalytics},
    {"ModifyRules", Service::kAnalytics},      {"GetAnalyticsModules", Service::kAnalytics},
    {"ModifyAnalyticsModules", Service::kAnalytics}, {"GetEventProperties", Service::kEvents},
    {"CreatePullPointSubscription", Service::kEvents},
    {"GetPresets", Service::kPtz},             {"GotoPreset", Service::kPtz},
    {"SetPreset", Service::kPtz},              {"RemovePreset", Service::kPtz},
    {"GetMoveOptions", Service::kImaging},     {"FocusMove", Service::kImaging},
    {"FocusStop", Service::kImaging},
};

}  // namespace

OnvifSession::OnvifSession(std::string deviceUrl, std::string user, std::string password)
    : mDeviceUrl(std::move(deviceUrl)), mUser(std::move(user)), mPassword(std::move(password)), mSerial(NextSessionSerial()) {
  mWnd = platform::CreateWindowHandle("", platform::Rect{}, &mWindowHandler);
}

OnvifSession::~OnvifSession() {
  if (mWnd) platform::DestroyWindowHandle(mWnd);
  mWatchers.clear();
  mHeld.clear();
  mRefused.clear();
  mAskers.clear();
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

OnvifSession::Service OnvifSession::ServiceOf(const std::string& command) {
  for (const auto& c : kCommandServices)
    if (command == c.command) return c.service;
  return Service::kDevice;
}

std::string OnvifSession::Address(Service service) const {
  const std::string& a = mAddress[Index(service)];
  return a.empty() ? mDeviceUrl : a;
}

bool OnvifSession::Offers(Service service) const {
  return !mListed || service == Service::kDevice || !mAddress[Index(service)].empty();
}

bool OnvifSession::LearnServices(const _tds__GetServicesResponse* reply) {
  if (!reply) return false;
  bool any = false;
  for (const tds__Service* s : reply->Service) {
    if (!s || s->XAddr.empty()) continue;
    for (const auto& n : kNamespaces) {
      if (s->Namespace != n.ns) continue;
      mAddress[Index(n.service)] = s->XAddr;
      any = true;
    }
  }
  mListed = mListed || any;
  return any;
}

bool OnvifSession::LearnCapabilities(const _tds__GetCapabilitiesResponse* reply) {
  const tt__Capabilities* c = reply ? reply->Capabilities : nullptr;
  if (!c) return false;
  const std::pair<Service, const std::string*> found[] = {
      {Service::kDevice, c->Device ? &c->Device->XAddr : nullptr},
      {Service::kMedia, c->Media ? &c->Media->XAddr : nullptr},
      {Service::kPtz, c->PTZ ? &c->PTZ->XAddr : nullptr},
      {Service::kImaging, c->Imaging ? &c->Imaging->XAddr : nullptr},
      {Service::kAnalytics, c->Analytics ? &c->Analytics->XAddr : nullptr},
      {Service::kEvents, c->Events ? &c->Events->XAddr : nullptr},
  };
  bool any = false;
  for (const auto& [service, address] : found) {
    if (!address || address->empty()) continue;
    mAddress[Index(service)] = *address;
    any = true;
  }
  mListed = mListed || any;
  return any;
}

void OnvifSession::Open(bool setClock) {
  mSetClock = setClock;
  mClockSet = false;
  mReopen.Succeeded();
  StartOpen();
}

void OnvifSession::StartOpen() {
  ++mOpen;
  mReopenDue = mServicesUnanswered = false;
  if (!OnvifMan::Node()) {
    mUnanswered = false;
    mReady = mClockDone = mServicesDone = true;
    return;
  }
  mReady = mClockDone = mServicesDone = false;
  // The services are asked once the camera has answered at all: a camera
  // that is off costs one request's time-out per opening.
  KeyValueEx bag;
  SubmitOwn("GetSystemDateAndTime", bag);
}

bool OnvifSession::NoAnswer(int result) {
  // A refused TLS handshake (SOAP_SSL_ERROR) was an answer: see OnvifTlsHandshake.
  return result == SOAP_EOF || result == SOAP_TCP_ERROR;
}

void OnvifSession::OpenUnanswered() {
  // Nothing is taken from an opening the camera did not answer: the held
  // requests wait for the next one.
  if (!mUnanswered) Tell(Change::kLost);
  mUnanswered = mReopenDue = true;
  const uint64_t wait = mReopen.Failed();
  CDT_TRACE(3)("%s: no answer, opened again in %llu ms", mDeviceUrl.c_str(), static_cast<unsigned long long>(wait));
  ArmTimer();
}

void OnvifSession::ArmTimer() {
  // Nobody else may tick the session (a pane's own one): its timer opens it
  // again when the wait is over.
  if (mWnd) platform::SetTimer(mWnd, kTimerReopen, static_cast<uint32_t>(std::max<uint64_t>(mReopen.WaitMs(), 1)));
}

void OnvifSession::Tick() {
  if (!mReopenDue || mReady || !mReopen.Due()) return;
  if (mWnd) platform::KillTimer(mWnd, kTimerReopen);
  StartOpen();
}

int64_t OnvifSession::Window::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER && msg.wparam == kTimerReopen) mSession.Tick();
  else if (msg.message == kMsgChange) mSession.TellNow();
  else if (msg.message == kMsgNotTried) mSession.TellUntried();
  return 0;
}

void OnvifSession::Watch(const void* owner, Watcher fn) {
  Unwatch(owner);
  if (owner && fn) mWatchers.push_back({owner, std::move(fn)});
}

void OnvifSession::Unwatch(const void* owner) {
  std::erase_if(mWatchers, [owner](const Watching& w) { return w.owner == owner; });
}

void OnvifSession::Tell(Change change) {
  // Told from the window's queue: a watcher that asks again or lets the
  // session go never runs inside the call that made the change.
  mChanges.push_back(change);
  if (mChanges.size() == 1 && !(mWnd && platform::PostMessage(mWnd, kMsgChange))) TellNow();
}

void OnvifSession::TellNow() {
  const std::shared_ptr<OnvifSession> keep = weak_from_this().lock();
  std::vector<Change> changes;
  changes.swap(mChanges);
  for (Change change : changes) {
    // A watcher may unwatch others, or itself, while told.
    std::vector<const void*> owners;
    for (const Watching& w : mWatchers) owners.push_back(w.owner);
    for (const void* owner : owners) {
      auto it = std::find_if(mWatchers.begin(), mWatchers.end(), [owner](const Watching& w) { return w.owner == owner; });
      if (it == mWatchers.end()) continue;
      const Watcher fn = it->fn;
      fn(change);
    }
  }
}

void OnvifSession::Lose() {
  // Lost once: the opening it starts finds out when the camera is back.
  if (!mReady || !OnvifMan::Node()) return;
  mReady = false;
  mUnanswered = true;
  mProbing = false;
  // Lost again soon after it opened: the same fault, whose reopens must not
  // come at the pace of its time-outs.
  if (platform::NowMs() - mReadyMs >= kStableMs) mReopen.Succeeded();
  const bool again = mReopen.Failing();
  const uint64_t wait = mReopen.Failed();
  Tell(Change::kLost);
  if (!again) {
    CDT_TRACE(3)("%s: the camera stopped answering", mDeviceUrl.c_str());
    return StartOpen();
  }
  CDT_TRACE(3)("%s: the camera stopped answering again, opened again in %llu ms", mDeviceUrl.c_str(),
               static_cast<unsigned long long>(wait));
  mReopenDue = true;
  ArmTimer();
}

void OnvifSession::Probe() {
  if (!mReady || mProbing || mClockReading) return;
  mProbing = true;
  KeyValueEx bag;
  bag.SetInt(kProbeKey, ++mProbe);
  if (SubmitNow(this, mDeviceUrl, "GetSystemDateAndTime", bag) != 0) mProbing = false;
}

void OnvifSession::OnProbe(int result) {
  mProbing = false;
  if (NoAnswer(result)) return Lose();
  CDT_TRACE(4)("%s: a request went unanswered; the camera answers", mDeviceUrl.c_str());
}

void OnvifSession::LearnTiming(const KeyValueEx& bag, int result, bool own) {
  const int used = bag.GetInt(kTimeoutKey, 0);
  if (used <= 0) return;
  const int64_t elapsedMs = bag.GetInt(kElapsedKey, 0);
  int next = std::max(mTimeoutSec, used);
  if (!NoAnswer(result)) {
    // An answer that took more than half its time-out: the next ones get
    // twice what it took.
    if (elapsedMs * 2 > int64_t{used} * 1000) next = std::max<int>(next, static_cast<int>((elapsedMs * 2 + 999) / 1000));
  } else if (own && bag.GetInt(kConnectedKey, 0)) {
    // The device service took the request and did not answer in time: a
    // camera that answers slowly (its opening and its clock only, which
    // every camera answers at once when it can).
    next = used * 2;
  } else {
    return;
  }
  next = std::min(next, kTimeoutCapSec);
  if (next <= used || next <= mTimeoutSec) return;
  CDT_TRACE(3)("%s: answers slowly, its requests get %d s", mDeviceUrl.c_str(), next);
  mTimeoutSec = next;
}

void OnvifSession::Learn(const KeyValueEx& bag, int result, bool own) {
  if (bag.GetInt(kNotTriedKey, 0) || bag.GetInt(kLearntKey, 0)) return;
  LearnTiming(bag, result, own);
  // Decided once and kept: a camera that asked for HTTP Digest gets it on
  // every request, with the challenge it gave last.
  if (bag.GetString(kAuthKey, "") == kAuthDigest && !bag.GetString("__OnvifDigestNonce", "").empty()) {
    if (mDigest.empty()) CDT_TRACE(3)("%s: logs in with HTTP Digest", mDeviceUrl.c_str());
    mDigest.clear();
    for (const char* key : {"__OnvifDigestRealm", "__OnvifDigestNonce", "__OnvifDigestOpaque", "__OnvifDigestQop",
                            "__OnvifDigestAlgorithm"})
      mDigest.emplace_back(key, bag.GetString(key, ""));
    mDigestNc = std::max(mDigestNc, static_cast<int>(bag.GetInt("__OnvifDigestNc", 1)));
  }
  const std::string url = bag.GetString("__OnvifUrl", "");
  const Service service = url == mDeviceUrl ? Service::kDevice : ServiceOf(bag.GetString("__OnvifCommand", ""));
  if (!NoAnswer(result)) {
    if (mReach[Index(service)].Failing())
      CDT_TRACE(3)("%s: reached again", url.c_str());
    mReach[Index(service)].Succeeded();
    return;
  }
  if (own) return;
  // A service elsewhere than the device's that could not be reached: marked
  // so (the camera itself may still answer: the probe tells).
  if (service != Service::kDevice && !bag.GetInt(kConnectedKey, 0) && url != mDeviceUrl) {
    const uint64_t wait = mReach[Index(service)].Failed();
    CDT_TRACE(3)("%s: not reached, tried again in %llu ms", url.c_str(), static_cast<unsigned long long>(wait));
  }
  Probe();
}

bool OnvifSession::FailUntried(OnvifListener* listener, const std::string& url, const std::string& command,
                               KeyValueEx& bag) {
  const Service service = url == mDeviceUrl ? Service::kDevice : ServiceOf(command);
  const OnvifBackoff& reach = mReach[Index(service)];
  if (service == Service::kDevice || !reach.Failing() || reach.Due() || !listener) return false;
  Kept untried{listener, std::make_shared<KeyValueEx>(), SOAP_TCP_ERROR};
  untried.bag->TakeFrom(bag);
  KeyValueEx& b = *untried.bag;
  b.SetString("__OnvifUrl", url);
  b.SetString("__OnvifCommand", command);
  b.SetInt("__OnvifCommandRet", SOAP_TCP_ERROR);
  b.SetInt(kSessionKey, mSerial);
  b.SetInt(kNotTriedKey, 1);
  b.SetString("__OnvifFaultString", "the service's address is not reached");
  mUntried.push_back(std::move(untried));
  if (mUntried.size() == 1 && !(mWnd && platform::PostMessage(mWnd, kMsgNotTried))) TellUntried();
  return true;
}

void OnvifSession::TellUntried() {
  const std::shared_ptr<OnvifSession> keep = weak_from_this().lock();
  // One at a time from the list: a listener told may forget another (or
  // itself) meanwhile, and Forget drops its entries.
  mTelling.insert(mTelling.end(), std::make_move_iterator(mUntried.begin()), std::make_move_iterator(mUntried.end()));
  mUntried.clear();
  while (!mTelling.empty()) {
    Kept k = std::move(mTelling.front());
    mTelling.erase(mTelling.begin());
    k.listener->OnOnvifResult(k.bag->GetString("__OnvifCommand", ""), k.bag.get(), k.result, nullptr);
  }
}

void OnvifSession::SubmitOwn(const char* command, KeyValueEx& bag) {
  bag.SetInt(kOpenKey, mOpen);
  if (SubmitNow(this, mDeviceUrl, command, bag) == 0) return;
  // Nothing will answer: the camera is taken as it is.
  mClockDone = mServicesDone = true;
  MaybeReady();
}

int OnvifSession::SubmitNow(OnvifListener* listener, const std::string& url, const std::string& command,
                            KeyValueEx& bag) {
  OnvifRequestNode* node = OnvifMan::Node();
  if (!node) return -1;
  if (FailUntried(listener, url, command, bag)) return 0;
  if (mTimeoutSec > 0) bag.SetInt(kTimeoutKey, mTimeoutSec);
  if (!mDigest.empty()) {
    bag.SetString(kAuthKey, kAuthDigest);
    for (const auto& [key, value] : mDigest) bag.SetString(key, value);
    bag.SetInt("__OnvifDigestNc", mDigestNc++);
  }
  bag.SetString("user", mUser);
  bag.SetString("password", mPassword);
  bag.SetInt(kClockOffsetKey, static_cast<int32_t>(mClockOffsetSec));
  bag.SetInt(kSessionKey, mSerial);
  return node->Submit(listener, url, command, bag);
}

int OnvifSession::SubmitShared(OnvifListener* listener, const std::string& command, KeyValueEx& bag) {
  if (!OnvifMan::Node() || !listener) return -1;
  auto asked = std::make_shared<KeyValueEx>();
  asked->TakeFrom(bag);
  mAskers.push_back({listener, asked, 0});
  if (mProfilesOut) return 0;
  mProfilesOut = true;
  KeyValueEx own;
  own.SetInt(kSharedKey, 1);
  if (Submit(this, command, own) == 0) return 0;
  mProfilesOut = false;
  mAskers.pop_back();
  bag.TakeFrom(*asked);
  return -1;
}

int OnvifSession::Submit(OnvifListener* listener, const std::string& command, KeyValueEx& bag) {
  // Every pane and page asks for the profiles when it is shown: one request
  // answers all that ask while it is out.
  if (command == "GetProfiles" && listener != this) return SubmitShared(listener, command, bag);
  if (listener == this && bag.GetInt(kSharedKey, 0) && mAskers.empty()) {
    mProfilesOut = false;  // every asker went while it was held
    return 0;
  }
  if (!Holding()) return SubmitNow(listener, Address(ServiceOf(command)), command, bag);
  if (!OnvifMan::Node() || !listener) return -1;
  auto held = std::make_shared<KeyValueEx>();
  held->TakeFrom(bag);
  mHeld.push_back({listener, [this, listener, command, held] { Submit(listener, command, *held); }});
  return 0;
}

int OnvifSession::SubmitTo(OnvifListener* listener, const std::string& url, const std::string& command,
                           KeyValueEx& bag) {
  if (!Holding()) return SubmitNow(listener, url, command, bag);
  if (!OnvifMan::Node() || !listener) return -1;
  auto held = std::make_shared<KeyValueEx>();
  held->TakeFrom(bag);
  mHeld.push_back({listener, [this, listener, url, command, held] { SubmitNow(listener, url, command, *held); }});
  return 0;
}

void OnvifSession::WhenReady(OnvifListener* listener, std::function<void()> fn) {
  if (!Holding()) return fn();
  mHeld.push_back({listener, std::move(fn)});
}

void OnvifSession::Forget(OnvifListener* listener) {
  std::erase_if(mHeld, [listener](const Held& h) { return h.listener == listener; });
  const auto of = [listener](const Kept& k) { return k.listener == listener; };
  std::erase_if(mRefused, of);
  std::erase_if(mAskers, of);
  std::erase_if(mUntried, of);
  std::erase_if(mTelling, of);
}

void OnvifSession::Cancel(OnvifListener* listener) {
  Forget(listener);
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(listener);
}

void OnvifSession::SetCameraClock() {
  // The camera keeps UTC; its zone is the PC's, daylight-saving rule and all,
  // or stays as it is when the PC's cannot be told.
  KeyValueEx bag;
  if (!SystemDateAndTimeBag(std::time(nullptr), &bag)) {
    mClockDone = true;
    return;
  }
  SubmitOwn("SetSystemDateAndTime", bag);
}

bool OnvifSession::TakeRefused(OnvifListener* listener, KeyValueEx* bag, int result) {
  if (bag && bag->GetInt(kSessionKey, 0) == mSerial && listener != this) Learn(*bag, result, false);
  if (!listener || !bag || !IsOnvifLoginRefused(result, bag)) return false;
  if (bag->GetInt(kSessionKey, 0) != mSerial || bag->GetInt(kClockCheckedKey, 0) || !OnvifMan::Node()) return false;
  Kept refused{listener, std::make_shared<KeyValueEx>(), result};
  refused.bag->CopyFrom(*bag);
  if (!mClockReading) {
    // A read since it went out moved the clock: it goes again at once.
    if (Moved(bag->GetInt(kClockOffsetKey, 0), mClockOffsetSec)) {
      Resend(refused);
      return true;
    }
    if (mClockReadMs && platform::NowMs() - mClockReadMs < kClockFreshMs) return false;
    StartClockRead();
    if (!mClockReading) return false;
  }
  mRefused.push_back(std::move(refused));
  return true;
}

void OnvifSession::ReadClockAgain() {
  // Just read (a refusal had it read): that answer is the camera's clock now.
  if (!mReady || mClockReading || (mClockReadMs && platform::NowMs() - mClockReadMs < kClockFreshMs)) return;
  StartClockRead();
}

void OnvifSession::StartClockRead() {
  mClockReading = true;
  KeyValueEx bag;
  bag.SetInt(kClockReadKey, ++mClockRead);
  if (SubmitNow(this, mDeviceUrl, "GetSystemDateAndTime", bag) == 0) return;
  mClockReading = false;
}

void OnvifSession::Resend(Kept& refused) {
  KeyValueEx& bag = *refused.bag;
  bag.SetInt(kClockCheckedKey, 1);
  for (const char* key : kFaultKeys) bag.SetString(key, "");
  const std::string url = bag.GetString("__OnvifUrl", ""), command = bag.GetString("__OnvifCommand", "");
  if (SubmitNow(refused.listener, url, command, bag) != 0) HandBack(refused);
}

void OnvifSession::HandBack(Kept& refused) {
  refused.bag->SetInt(kClockCheckedKey, 1);
  refused.bag->SetInt(kLearntKey, 1);
  refused.listener->OnOnvifResult(refused.bag->GetString("__OnvifCommand", ""), refused.bag.get(), refused.result,
                                  nullptr);
}

void OnvifSession::OnClockReadAgain(int result, void* response) {
  mClockReading = false;
  mClockReadMs = platform::NowMs();
  if (NoAnswer(result)) Lose();
  auto* r = static_cast<_tds__GetSystemDateAndTimeResponse*>(response);
  int64_t offset = 0;
  const bool known = result == 0 && r && CameraClockOffset(r->SystemDateAndTime, std::time(nullptr), &offset);
  if (known && Moved(offset, mClockOffsetSec))
    CDT_TRACE(3)("%s: the camera's clock moved by %lld s", mDeviceUrl.c_str(),
                 static_cast<long long>(offset - mClockOffsetSec));
  if (known) mClockOffsetSec = offset;
  // A listener handed its refusal may let the session go.
  const std::shared_ptr<OnvifSession> keep = weak_from_this().lock();
  std::vector<Kept> refused;
  refused.swap(mRefused);
  for (Kept& k : refused) {
    if (known && Moved(offset, k.bag->GetInt(kClockOffsetKey, 0))) Resend(k);
    else HandBack(k);
  }
  RunHeld();
}

void OnvifSession::ShareProfiles(KeyValueEx* bag, int result, void* response) {
  mProfilesOut = false;
  const std::shared_ptr<OnvifSession> keep = weak_from_this().lock();
  std::vector<Kept> askers;
  askers.swap(mAskers);
  for (Kept& a : askers) {
    KeyValueEx& mine = *a.bag;
    for (const char* key : kResultStrings) mine.SetString(key, bag->GetString(key, ""));
    for (const char* key : kResultInts) mine.SetInt(key, bag->GetInt(key, 0));
    mine.SetInt(kSessionKey, mSerial);
    mine.SetInt(kClockCheckedKey, 1);  // the session weighed a refusal already
    mine.SetInt(kLearntKey, 1);
    a.listener->OnOnvifResult("GetProfiles", &mine, result, response);
  }
}

void OnvifSession::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (!bag) return;
  if (bag->GetInt(kSharedKey, 0)) {
    Learn(*bag, result, false);
    if (!TakeRefused(this, bag, result)) ShareProfiles(bag, result, response);
    return;
  }
  Learn(*bag, result, true);
  if (command == "GetSystemDateAndTime" && bag->GetInt(kProbeKey, 0)) {
    if (mProbing && bag->GetInt(kProbeKey, 0) == mProbe) OnProbe(result);
    return;
  }
  if (command == "GetSystemDateAndTime" && bag->GetInt(kClockReadKey, 0)) {
    if (mClockReading && bag->GetInt(kClockReadKey, 0) == mClockRead) OnClockReadAgain(result, response);
    return;
  }
  if (bag->GetInt(kOpenKey, -1) != mOpen || mReady) return;
  if (mReopenDue) return;
  if (command == "GetSystemDateAndTime") {
    if (NoAnswer(result)) return OpenUnanswered();
    mUnanswered = false;
    auto* r = static_cast<_tds__GetSystemDateAndTimeResponse*>(response);
    int64_t offset = 0;
    const bool known = result == 0 && r && CameraClockOffset(r->SystemDateAndTime, std::time(nullptr), &offset);
    // Set once: opened again (it was lost), the camera keeps the clock it
    // was given unless it lost it (it started again without it).
    const bool setClock = known && mSetClock && (!mClockSet || Moved(offset, mClockOffsetSec));
    if (known) mClockOffsetSec = offset;
    KeyValueEx services;
    SubmitOwn("GetServices", services);
    if (setClock) SetCameraClock();
    else mClockDone = true;
  } else if (command == "SetSystemDateAndTime") {
    mClockSet = mClockSet || !NoAnswer(result);
    if (result == 0) mClockOffsetSec = 0;
    else CDT_TRACE(3)("SetSystemDateAndTime failed: %d %s", result, bag->GetString("__OnvifFaultCode").c_str());
    mClockDone = true;
  } else if (command == "GetServices") {
    if (result == 0 && LearnServices(static_cast<_tds__GetServicesResponse*>(response))) {
      mServicesDone = true;
    } else {
      mServicesUnanswered = NoAnswer(result);
      KeyValueEx next;
      SubmitOwn("GetCapabilities", next);
    }
  } else if (command == "GetCapabilities") {
    // Gone again since it told the time: nothing of it is known.
    if (mServicesUnanswered && NoAnswer(result)) return OpenUnanswered();
    if (result == 0) LearnCapabilities(static_cast<_tds__GetCapabilitiesResponse*>(response));
    mServicesDone = true;
  }
  MaybeReady();
}

void OnvifSession::MaybeReady() {
  if (mReady || mReopenDue || !mClockDone || !mServicesDone) return;
  mReady = true;
  mUnanswered = false;
  mReadyMs = platform::NowMs();
  // Opened anew, its services are tried anew.
  for (OnvifBackoff& reach : mReach) reach.Succeeded();
  Tell(Change::kReady);
  RunHeld();
}

void OnvifSession::RunHeld() {
  // Held requests may hold further ones (a listener's chain): run a copy.
  std::vector<Held> held;
  held.swap(mHeld);
  for (size_t i = 0; i < held.size(); ++i) {
    if (Holding()) {  // a refusal had the clock read again meanwhile
      mHeld.insert(mHeld.begin(), std::make_move_iterator(held.begin() + i), std::make_move_iterator(held.end()));
      return;
    }
    held[i].run();
  }
}
