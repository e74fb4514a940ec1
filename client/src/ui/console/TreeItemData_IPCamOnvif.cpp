// The ONVIF part of a camera item: its session (service addresses, clock set
// from the PC), stream paths from the camera's profiles, and motion events
// from a pull-point subscription, raised like a LAN camera's alarm.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "KeyValueEx.h"
#include "OnvifLoginRefused.h"
#include "OnvifMan.h"
#include "OnvifNotifications.h"
#include "OnvifProfiles.h"
#include "OnvifSession.h"
#include "OnvifStateText.h"
#include "RtspUrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/clock.h"
#include "soapStub.h"

namespace {

constexpr int kDefaultRtspPort = 554;
constexpr char kStreamUriBatchKey[] = "StreamUriBatch";
constexpr char kOnvifOpenKey[] = "__ItemOnvifOpen";  // the StartOnvif an event request belongs to
constexpr int kOnvifLostAfterFailures = 3;
constexpr int kStrConnecting = 163;   // "Connecting"
constexpr int kStrAuthFail = 164;     // "Invalid User or Password "
constexpr int kStrConnectFail = 166;  // "Failed to connect"
constexpr int kStrNoStream = 4476;    // "The camera names no stream: %s"
constexpr int kStrCertificate = 4477;  // "The camera's certificate is not accepted: %s"
constexpr char kMotionEvent[] = "event=EVT_QivAlarm\r\nmsg=TYPE=MOTIONDETECT;\r\n";

// Results of other listeners never reach a closing item: the Unsubscribe of a
// closing camera goes through this one, so that cancelling the camera's own
// requests cannot drop it.
class DetachedListener : public OnvifListener {
 public:
  void OnOnvifResult(std::string, KeyValueEx*, int, void*) override {}
};

DetachedListener& Detached() {
  static DetachedListener listener;
  return listener;
}

void TraceFault(int result, const KeyValueEx* bag) {
  const std::string code = bag ? bag->GetString("__OnvifFaultCode", "") : "";
  const std::string text = bag ? bag->GetString("__OnvifFaultString", "") : "";
  CDT_TRACE(3)("soap error: %d, %s, %s\n", result, code.c_str(), text.c_str());
}

// What the camera gave as its reason for a fault: its text, else its code,
// else the result. A certificate refused here is no fault of the camera's:
// its reason (and the setting that would take it) is shown as such.
bool CertificateRefused(int result) { return result == SOAP_SSL_ERROR; }

std::string FaultReason(int result, const KeyValueEx* bag) {
  if (CertificateRefused(result) && bag && !bag->GetString("__OnvifFaultDetail", "").empty())
    return bag->GetString("__OnvifFaultDetail", "");
  for (const char* key : {"__OnvifFaultString", "__OnvifFaultCode"})
    if (bag && !bag->GetString(key, "").empty()) return bag->GetString(key, "");
  return std::to_string(result);
}

// The camera no longer knows the subscription (it restarted, or the
// subscription ran out): it must be made again.
bool SubscriptionLost(int result, const KeyValueEx* bag) {
  if (result == 404) return true;
  for (const char* key : {"__OnvifFaultCode", "__OnvifFaultString", "__OnvifFaultDetail"})
    if (bag && bag->GetString(key, "").find("ResourceUnknown") != std::string::npos) return true;
  return false;
}

}  // namespace

std::string TreeItemData_IPCam::OnvifDeviceUrl() const {
  return "http://" + row.deviceAddress + ":" + std::to_string(row.devicePort) + "/onvif/device_service";
}

std::shared_ptr<OnvifSession> TreeItemData_IPCam::GetOnvifSession() {
  if (!IsOnvif()) return nullptr;
  if (!mOnvifSession) {
    mOnvifSession = std::make_shared<OnvifSession>(OnvifDeviceUrl(), row.deviceUser, row.devicePassword);
    mOnvifSession->Watch(this, [this](OnvifSession::Change c) { OnOnvifSessionChange(c == OnvifSession::Change::kReady); });
    mOnvifSession->Open(false);
  }
  return mOnvifSession;
}

void TreeItemData_IPCam::OnOnvifSessionChange(bool ready) {
  if (!ready) {
    mOnvifWasLost = true;
    ShowOnvifState();
    return;
  }
  if (!mOnvifWasLost) return;
  mOnvifWasLost = false;
  // Opened for a pane or page only: the item asks nothing of it.
  if (mOnvifOpen == 0) return;
  // Back from a power cut or a restart: it may serve its streams elsewhere
  // now, and its events are asked for without the wait the failures built.
  AskOnvifProfiles();
  mOnvifEventRetry.Succeeded();
}

void TreeItemData_IPCam::StartOnvif() {
  if (!IsOnvif()) return;
  mOnvifLoginRefused = false;
  mOnvifRefusalText.clear();
  // What the last open still held for the item is not sent any more; its
  // requests out already come back and count as stale.
  if (mOnvifSession) {
    mOnvifSession->Forget(this);
    mOnvifSession->Unwatch(this);
  }
  // The last subscription's pull is not waited for: the camera may hold it
  // for its whole time-out.
  EndOnvifPull();
  if (!mOnvifSubscriptionUrl.empty() && mOnvifSession) {
    KeyValueEx bag;
    mOnvifSession->SubmitTo(&Detached(), mOnvifSubscriptionUrl, "Unsubscribe", bag);
  }
  // Each open learns the camera anew: its services may have moved, its clock
  // is set again.
  mOnvifSession = std::make_shared<OnvifSession>(OnvifDeviceUrl(), row.deviceUser, row.devicePassword);
  mOnvifSession->Watch(this, [this](OnvifSession::Change c) { OnOnvifSessionChange(c == OnvifSession::Change::kReady); });
  mOnvifSession->Open(true);
  ++mOnvifOpen;
  mOnvifSubscriptionUrl.clear();
  mOnvifEventRetry.Succeeded();
  mOnvifEventPending = false;
  mOnvifProfilesRetry.Succeeded();
  mOnvifStreamFailures = 0;
  mOnvifStreamAsk.Succeeded();
  mOnvifStreamFault.clear();
  mOnvifMediaSilent = false;
  mOnvifWasLost = false;
  ShowOnvifState();
  if (!OnvifMan::Node()) return;
  AskOnvifProfiles();
  mOnvifEventPending = true;
  mOnvifSession->WhenReady(this, [this] { SubscribeOnvif(); });
}

void TreeItemData_IPCam::SubscribeOnvif() {
  mOnvifEventPending = false;
  // A camera that lists its services without events has none to pull.
  if (!mOnvifSession || !mOnvifSession->Offers(OnvifSession::Service::kEvents)) return;
  KeyValueEx bag;
  mOnvifSession->Submit(this, "GetEventProperties", bag);
  bag.SetInt(kOnvifOpenKey, mOnvifOpen);
  if (mOnvifSession->Submit(this, "CreatePullPointSubscription", bag) == 0) mOnvifEventPending = true;
}

bool TreeItemData_IPCam::OnvifStreamsKnown() const {
  return !mOnvifStreamsOf.empty() && mOnvifStreamsOf == row.deviceAddress + ":" + std::to_string(row.devicePort);
}

void TreeItemData_IPCam::AskOnvifProfiles() {
  mOnvifProfilesDue = false;
  KeyValueEx bag;
  if (mOnvifSession) mOnvifSession->Submit(this, "GetProfiles", bag);
}

void TreeItemData_IPCam::OnvifProfilesFailed() {
  // Without its streams the camera shows nothing: asked again, less and less
  // often, until it names them.
  mOnvifProfilesRetry.Failed();
  mOnvifProfilesDue = true;
  ShowOnvifState();
}

void TreeItemData_IPCam::OnvifStreamFailed() {
  // Asked while the session is away, the profiles wait for the camera.
  if (++mOnvifStreamFailures < kOnvifStreamFailuresBeforeAsk) return;
  if (mOnvifStreamAsk.Failing() && !mOnvifStreamAsk.Due()) return;
  mOnvifStreamFailures = 0;
  mOnvifStreamAsk.Failed();
  CDT_TRACE(3)("%s: its stream keeps failing, its address is asked again", row.deviceAddress.c_str());
  AskOnvifProfiles();
}

void TreeItemData_IPCam::OnvifStreamPlays() {
  mOnvifStreamFailures = 0;
  mOnvifStreamAsk.Succeeded();
}

void TreeItemData_IPCam::ShowOnvifState() {
  // Only while no stream speaks for the camera.
  if (!mPane || !mDevicesAwaitStreams || !IsOnvif()) return;
  if (mOnvifLoginRefused) return ShowOnvifLoginRefused();
  const bool failed = mOnvifSession && mOnvifSession->Unanswered();
  if (!failed && !mOnvifStreamFault.empty()) {
    std::string text = LiveString(mOnvifCertificateRefused ? kStrCertificate : kStrNoStream);
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, mOnvifStreamFault);
    mPane->SetTitle(QString::fromStdString(text));
    return;
  }
  // The camera answers, its media service cannot be reached: no stream is
  // named until it can.
  if (const std::string unreached =
          failed ? "" : onvifstate::Unreached(mOnvifSession.get(), OnvifSession::Service::kMedia, LiveString);
      !unreached.empty())
    return mPane->SetTitle(QString::fromStdString(unreached));
  if (!failed && mOnvifMediaSilent && mOnvifSession) {
    const std::string text = onvifstate::Fill(LiveString(onvifstate::kStrMediaSilent),
                                              mOnvifSession->Address(OnvifSession::Service::kMedia));
    return mPane->SetTitle(QString::fromStdString(text));
  }
  mPane->SetTitleString(failed ? kStrConnectFail : kStrConnecting);
}

void TreeItemData_IPCam::PullOnvifEvents() {
  if (!IsOnvif() || !mOnvifSession) return;
  // The session opens an unanswered camera again on its own timer.
  ShowOnvifState();
  if (!mOnvifSession->Ready()) return;
  if (mOnvifProfilesDue && mOnvifProfilesRetry.Due()) AskOnvifProfiles();
  // A silent camera holds a pull for its whole time-out: the next one waits
  // for it and its Renew instead of queueing behind it.
  if (mOnvifEventPending || (mOnvifEventRetry.Failing() && !mOnvifEventRetry.Due())) return;
  if (mOnvifSubscriptionUrl.empty()) return SubscribeOnvif();
  if (!mOnvifPuller) {
    mOnvifPuller = std::make_unique<OnvifRelayListener>(
        [this](OnvifListener& via, std::string command, KeyValueEx* bag, int result, void* response) {
          OnOnvifResultVia(via, std::move(command), bag, result, response);
        });
  }
  KeyValueEx bag;
  bag.SetInt(kOnvifOpenKey, mOnvifOpen);
  if (mOnvifSession->SubmitTo(mOnvifPuller.get(), mOnvifSubscriptionUrl, "PullMessages", bag) == 0)
    mOnvifEventPending = true;
}

void TreeItemData_IPCam::EndOnvifPull() {
  if (!mOnvifPuller) return;
  // A cancelled pull's connection is shut down at once; the listener may go
  // while its job ends.
  if (mOnvifSession) mOnvifSession->Cancel(mOnvifPuller.get());
  mOnvifPuller.reset();
}

void TreeItemData_IPCam::CloseOnvif() {
  EndOnvifPull();
  if (mOnvifSession) mOnvifSession->Unwatch(this);
  if (IsOnvif() && mOnvifSession && OnvifMan::Node()) {
    if (!mOnvifSubscriptionUrl.empty()) {
      KeyValueEx bag;
      mOnvifSession->SubmitTo(&Detached(), mOnvifSubscriptionUrl, "Unsubscribe", bag);
    }
    mOnvifSession->Cancel(this);
  }
  mOnvifSubscriptionUrl.clear();
  mOnvifEventPending = false;
}

void TreeItemData_IPCam::OnvifEventFailed(int result, const KeyValueEx* bag) {
  TraceFault(result, bag);
  mOnvifEventRetry.Failed();
  const bool restarted = SubscriptionLost(result, bag);
  if (!mOnvifSubscriptionUrl.empty() && (restarted || mOnvifEventRetry.Failures() >= kOnvifLostAfterFailures)) {
    mOnvifSubscriptionUrl.clear();
    // A camera that started again may have come back with another clock:
    // the new subscription's token is made at the one it has now. It may
    // serve its streams on another port or path too.
    if (mOnvifSession) mOnvifSession->ReadClockAgain();
    if (restarted) AskOnvifProfiles();
  }
}

void TreeItemData_IPCam::ShowOnvifLoginRefused() {
  // The pane draws its title only while it has no picture, so a stream
  // that plays without the ONVIF login keeps showing its pictures.
  if (!mOnvifLoginRefused || !mPane) return;
  if (mOnvifRefusalText.empty()) return mPane->SetTitleString(kStrAuthFail);
  mPane->SetTitle(QString::fromStdString(mOnvifRefusalText));
}

void TreeItemData_IPCam::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  OnOnvifResultVia(*this, std::move(command), bag, result, response);
}

void TreeItemData_IPCam::OnOnvifResultVia(OnvifListener& via, std::string command, KeyValueEx* bag, int result,
                                          void* response) {
  // Refused perhaps for the camera's clock only: the session finds out, and
  // sends it again through the listener it came from.
  if (mOnvifSession && mOnvifSession->TakeRefused(&via, bag, result)) return;
  // Without the camera's login nothing of it works: the pane says why
  // rather than what the stream made of it.
  if (const onvifstate::Refusal refusal = onvifstate::RefusalOf(result, bag);
      refusal != onvifstate::Refusal::kNone) {
    mOnvifLoginRefused = true;
    // Named by the login the camera refused: the HTTP one it asked for is
    // not the token a wrong password is told by.
    mOnvifRefusalText = refusal == onvifstate::Refusal::kToken
                            ? ""
                            : onvifstate::LoginRefusal(refusal, row.deviceUser, LiveString);
    ShowOnvifLoginRefused();
  }
  using Handler = void (TreeItemData_IPCam::*)(KeyValueEx*, int, void*);
  static const struct {
    const char* command;
    Handler handle;
  } kHandlers[] = {
      {"GetDeviceInformation", &TreeItemData_IPCam::OnOnvifDeviceInformation},
      {"GetCapabilities", &TreeItemData_IPCam::OnOnvifCapabilities},
      {"GetProfiles", &TreeItemData_IPCam::OnOnvifProfiles},
      {"GetStreamUri", &TreeItemData_IPCam::OnOnvifStreamUri},
      {"GetEventProperties", &TreeItemData_IPCam::OnOnvifEventProperties},
      {"CreatePullPointSubscription", &TreeItemData_IPCam::OnOnvifSubscription},
      {"PullMessages", &TreeItemData_IPCam::OnOnvifPull},
      {"Renew", &TreeItemData_IPCam::OnOnvifRenew},
  };
  for (const auto& h : kHandlers)
    if (command == h.command) return (this->*h.handle)(bag, result, response);
}

void TreeItemData_IPCam::OnOnvifDeviceInformation(KeyValueEx*, int result, void* response) {
  if (result != 0) {
    CDT_TRACE(3)("%s", "GetDeviceInformation failed");
  } else if (auto* r = static_cast<_tds__GetDeviceInformationResponse*>(response)) {
    CDT_TRACE(5)("FirmwareVersion=[%s],Model=[%s]", r->FirmwareVersion.c_str(), r->Model.c_str());
  }
}

void TreeItemData_IPCam::OnOnvifCapabilities(KeyValueEx*, int result, void* response) {
  if (result == 0) CDT_TRACE(5)("Capabilities =[%p]", response);
}

void TreeItemData_IPCam::OnOnvifProfiles(KeyValueEx* bag, int result, void* response) {
  auto* r = static_cast<_trt__GetProfilesResponse*>(response);
  if (result != 0 || !r) {
    // A refused login is not asked again: the camera may count the failures.
    if (IsOnvifLoginRefused(result, bag)) return;
    if (!OnvifSession::NoAnswer(result)) {
      mOnvifStreamFault = FaultReason(result, bag);
      mOnvifCertificateRefused = CertificateRefused(result);
    }
    mOnvifMediaSilent = onvifstate::TakenAndUnanswered(result, bag);
    OnvifProfilesFailed();
    return;
  }
  mOnvifMediaSilent = false;
  CDT_TRACE(5)("GetProfiles ack __sizeProfiles=%d", static_cast<int>(r->Profiles.size()));
  ++mStreamUriBatch;
  mStreamUrisDue = 0;
  mBatchMain = mBatchSub = mBatchFailed = false;
  for (size_t i = 0; i < r->Profiles.size(); ++i) {
    const tt__Profile* profile = r->Profiles[i];
    const std::string token = profile ? profile->token : "";
    CDT_TRACE(5)("profile[%d].token=[%s]", static_cast<int>(i), token.c_str());
    const int kind = ClassifyOnvifProfile(r, static_cast<int>(i));
    if (kind != kOnvifProfileMain && kind != kOnvifProfileSub) continue;
    KeyValueEx next;
    next.SetString("ProfileToken", token);
    next.SetInt("MainStream", kind == kOnvifProfileMain ? 1 : 0);
    next.SetInt(kStreamUriBatchKey, mStreamUriBatch);
    if (mOnvifSession && mOnvifSession->Submit(this, "GetStreamUri", next) == 0) ++mStreamUrisDue;
  }
  if (mStreamUrisDue == 0) OnvifProfilesFailed();
}

void TreeItemData_IPCam::OnOnvifStreamUri(KeyValueEx* bag, int result, void* response) {
  // An earlier open's answer: the profiles asked since have the say.
  if (!bag || bag->GetInt(kStreamUriBatchKey, -1) != mStreamUriBatch || mStreamUrisDue <= 0) return;
  --mStreamUrisDue;
  auto* r = static_cast<_trt__GetStreamUriResponse*>(response);
  if (result == 0 && r && r->MediaUri) {
    const bool main = bag->GetInt("MainStream", 0) != 0;
    const std::string& uri = r->MediaUri->Uri;
    int port = kDefaultRtspPort;
    if (ParseRtspUrl(uri.c_str(), nullptr, nullptr, nullptr, &port) == 1) mRtspPort = port;
    // The whole path with its query: cameras name their streams with several
    // segments and parameters.
    std::string path;
    if (RtspStreamPath(uri, &path)) {
      (main ? mMainUrl : mSubUrl) = path;
      (main ? mBatchMain : mBatchSub) = true;
    }
  } else if (!IsOnvifLoginRefused(result, bag)) {
    mBatchFailed = true;
    if (!OnvifSession::NoAnswer(result)) {
      mOnvifStreamFault = FaultReason(result, bag);
      mOnvifCertificateRefused = CertificateRefused(result);
    }
    mOnvifMediaSilent = onvifstate::TakenAndUnanswered(result, bag);
  }
  if (mStreamUrisDue > 0) return;
  if (!mBatchMain && !mBatchSub) {
    if (mBatchFailed) OnvifProfilesFailed();
    return;
  }
  // A camera with one stream serves it to both: no path is guessed. A stream
  // that failed keeps what the camera named for it before, and is asked again.
  const bool keep = mBatchFailed && OnvifStreamsKnown();
  if (!mBatchMain && !keep) mMainUrl = mSubUrl;
  if (!mBatchSub && !keep) mSubUrl = mMainUrl;
  if (mBatchFailed) {
    OnvifProfilesFailed();
  } else {
    mOnvifProfilesDue = false;
    mOnvifProfilesRetry.Succeeded();
    mOnvifStreamFault.clear();
  }
  mOnvifStreamsOf = row.deviceAddress + ":" + std::to_string(row.devicePort);
  ApplyLearnedStreams();
}

void TreeItemData_IPCam::ApplyLearnedStreams() {
  if (!mMainDevice && !mSubDevice && !mDevicesAwaitStreams) return;
  if (!mDevicesAwaitStreams && mConnectedRtspPort == mRtspPort && mConnectedMainUrl == mMainUrl &&
      mConnectedSubUrl == mSubUrl)
    return;
  // A session started on another path has already named it (its OPTIONS at
  // least): each stream starts again on its own, every request with the
  // whole path.
  if (mRecreateDevices) mRecreateDevices();
  else CreateDevices();
}

void TreeItemData_IPCam::OnOnvifEventProperties(KeyValueEx* bag, int result, void*) {
  if (result != 0) TraceFault(result, bag);
}

void TreeItemData_IPCam::OnOnvifSubscription(KeyValueEx* bag, int result, void* response) {
  auto* r = static_cast<_tev__CreatePullPointSubscriptionResponse*>(response);
  if (!bag || bag->GetInt(kOnvifOpenKey, -1) != mOnvifOpen) {
    // Made for an earlier open: the camera would keep queueing every event
    // for it beside the new one's.
    const char* address = r && result == 0 ? r->SubscriptionReference.Address : nullptr;
    if (address && *address && mOnvifSession) {
      KeyValueEx next;
      mOnvifSession->SubmitTo(&Detached(), address, "Unsubscribe", next);
    }
    return;
  }
  mOnvifEventPending = false;
  // Pulls, Renew and Unsubscribe go to the subscription's own address (the
  // event service's when the camera names none).
  if (result == 0 && r && mOnvifSession) {
    CDT_TRACE(5)("%s", "ONVIF ok");
    const char* address = r->SubscriptionReference.Address;
    mOnvifSubscriptionUrl =
        address && *address ? std::string(address) : mOnvifSession->Address(OnvifSession::Service::kEvents);
    mOnvifEventRetry.Succeeded();
  } else {
    OnvifEventFailed(result, bag);
  }
}

void TreeItemData_IPCam::OnOnvifPull(KeyValueEx* bag, int result, void*) {
  // A pull of a subscription given up meanwhile, or of an earlier open's at
  // the same address.
  if (!bag || bag->GetString("__OnvifUrl", "") != mOnvifSubscriptionUrl || bag->GetInt(kOnvifOpenKey, -1) != mOnvifOpen)
    return;
  if (result != 0) {
    mOnvifEventPending = false;
    return OnvifEventFailed(result, bag);
  }
  mOnvifEventRetry.Succeeded();
  for (const std::string& text : GetNotificationMessages(*bag)) {
    CDT_TRACE(3)("***********************%s", text.c_str());
    if (!IsMotionMessage(text)) continue;
    // As the device in use, so that a pane showing the sub stream shows
    // the alarm too.
    CameraDevice* device = mPane ? GetActiveDevice() : nullptr;
    if (!device) device = mMainDevice ? mMainDevice : mSubDevice;
    OnDeviceEvent(device, CStringEx(kMotionEvent));
  }
  KeyValueEx next;
  next.SetInt(kOnvifOpenKey, mOnvifOpen);
  if (!mOnvifSession || mOnvifSession->SubmitTo(this, mOnvifSubscriptionUrl, "Renew", next) != 0)
    mOnvifEventPending = false;
}

void TreeItemData_IPCam::OnOnvifRenew(KeyValueEx* bag, int result, void*) {
  if (!bag || bag->GetString("__OnvifUrl", "") != mOnvifSubscriptionUrl || bag->GetInt(kOnvifOpenKey, -1) != mOnvifOpen)
    return;
  // The next tick may pull again.
  mOnvifEventPending = false;
  if (result != 0) OnvifEventFailed(result, bag);
}
