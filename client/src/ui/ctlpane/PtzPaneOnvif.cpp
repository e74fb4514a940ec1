// The PTZ page's ONVIF path: the profile of the shown stream when it has a
// PTZ configuration (else the first that has one) names the moves and stops,
// its configuration gives the limits; a held control is a ContinuousMove at
// the slider's share of the limits, renewed before its Timeout, its release
// a Stop. Focus and iris go through the imaging service of the profile's
// video source, as far as its options offer them.
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "KeyValueEx.h"
#include "OnvifSession.h"
#include "OnvifStateText.h"
#include "PtzPane.h"
#include "debugtrace.h"
#include "livehost.h"
#include "soapStub.h"

namespace {
constexpr double kSpeedScale = 0.015625;  // the slider's 0-60 as a share of 64
constexpr int kIrisSteps = 10;            // presses from one end of the iris range to the other

bool IsPanTiltZoom(int id) { return (id >= 1000 && id <= 1003) || id == 1010 || id == 1011; }
bool IsFocus(int id) { return id == 1008 || id == 1009; }
bool IsIris(int id) { return id == 1006 || id == 1007; }
}  // namespace

void PtzPane::SubmitOnvif(const char* command, KeyValueEx& bag) { mOnvif.Submit(command, bag); }

void PtzPane::AttachOnvif(PaneCamera* camera) {
  mOnvif.Attach(camera);
  AskOnvif();
}

void PtzPane::AskOnvif() {
  // A move held meanwhile is not renewed with what is no longer known.
  mRenew->stop();
  mOnvifStop.clear();
  // Nothing of the camera shown before is this one's.
  mProfileToken.clear();
  mPtzConfigToken.clear();
  mVideoSourceToken.clear();
  mPanMax = mPanMin = mTiltMax = mTiltMin = mZoomMax = 0;
  mPtzOffer = mFocusOffer = mIrisOffer = Offer::kUnknown;
  mFocusSpeedMax = mIrisMin = mIrisMax = mIris = 0;
  mIrisRead = false;
  mOnvifRefusal.clear();
  if (!mOnvif.Session()) return;
  KeyValueEx bag;
  SubmitOnvif("GetProfiles", bag);
}

void PtzPane::SubmitMove() {
  KeyValueEx bag;
  // A move names the profile; the configuration's token is no profile's.
  bag.SetString("ProfileToken", mProfileToken);
  bag.SetFloat("x", mMove[0]);
  bag.SetFloat("y", mMove[1]);
  bag.SetFloat("zoom", mMove[2]);
  bag.SetInt("Timeout", kOnvifMoveTimeoutSec);
  SubmitOnvif("ContinuousMove", bag);
}

void PtzPane::RenewHeldMove() {
  if (!mHeld || mOnvifStop != "Stop" || !mOnvif.Session()) return;
  SubmitMove();
}

bool PtzPane::OnvifPress(int id) {
  const bool ptz = IsPanTiltZoom(id) || id == kAuto;
  const Offer offer = ptz ? mPtzOffer : IsFocus(id) ? mFocusOffer : IsIris(id) ? mIrisOffer : Offer::kNone;
  if (offer != Offer::kOffered) {
    // Nothing is sent that the camera would not take.
    if (offer == Offer::kUnknown && !mOnvifRefusal.empty()) LiveShowDesktopAlert(mOnvifRefusal);
    else if (offer == Offer::kUnknown) LiveShowDesktopAlert(LiveString(ctlpane::kStrNotAnswered));
    else if (ptz && mPtzOffer == Offer::kNone) LiveShowDesktopAlert(LiveString(ctlpane::kStrNoPtz));
    else LiveShowDesktopAlert(LiveString(ctlpane::kStrNotOffered));
    return false;
  }
  const double f = mSpeed * kSpeedScale;
  if (IsFocus(id)) {
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    bag.SetFloat("FocusSpeed", static_cast<float>((id == 1009 ? f : -f) * mFocusSpeedMax));
    SubmitOnvif("FocusMove", bag);
    mOnvifStop = "FocusStop";
    return true;
  }
  if (IsIris(id)) {
    // One step a press: a manual exposure at the next iris of the range.
    const double step = (static_cast<double>(mIrisMax) - mIrisMin) / kIrisSteps;
    const double from = mIrisRead ? mIris : (static_cast<double>(mIrisMin) + mIrisMax) / 2;
    const float to = static_cast<float>(std::clamp(from + (id == 1007 ? step : -step), static_cast<double>(mIrisMin),
                                                   static_cast<double>(mIrisMax)));
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    bag.SetFloat("Iris", to);
    SubmitOnvif("SetImagingSettings", bag);
    mIris = to;
    mIrisRead = true;
    return true;
  }
  if (id == kAuto) {
    // ONVIF has no automatic movement of its own.
    LiveShowDesktopAlert(LiveString(ctlpane::kStrNotOffered));
    return false;
  }
  const auto put = [&](double x, double y, double zoom) {
    mMove[0] = static_cast<float>(x);
    mMove[1] = static_cast<float>(y);
    mMove[2] = static_cast<float>(zoom);
  };
  switch (id) {
    case 1000: put(0, f * mTiltMax, 0); break;
    case 1001: put(0, -f * mTiltMax, 0); break;
    case 1002: put(-f * mPanMax, 0, 0); break;
    case 1003: put(f * mPanMax, 0, 0); break;
    case 1010: put(0, 0, -f * mZoomMax); break;
    default: put(0, 0, f * mZoomMax); break;  // 1011
  }
  SubmitMove();
  mOnvifStop = "Stop";
  if (mHeld) mRenew->start();
  return true;
}

void PtzPane::OnvifButton(int id, bool pressed) {
  // Controls without a command (the hidden pair, the slider) do nothing.
  if (!mOnvif.Session() || CommandText(id, true, 0).empty()) return;
  if (pressed) {
    mOnvifStop.clear();
    OnvifPress(id);
    return;
  }
  const std::string stop = std::move(mOnvifStop);
  mOnvifStop.clear();
  mRenew->stop();
  KeyValueEx bag;
  if (stop == "FocusStop") {
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    SubmitOnvif("FocusStop", bag);
  } else if (stop == "Stop") {
    bag.SetString("ProfileToken", mProfileToken);
    const bool zoom = id == 1010 || id == 1011;
    bag.SetInt("PanTilt", zoom ? 0 : 1);
    bag.SetInt("Zoom", zoom ? 1 : 0);
    SubmitOnvif("Stop", bag);
  }
}

void PtzPane::OnOnvifProfiles(void* response) {
  auto* r = static_cast<_trt__GetProfilesResponse*>(response);
  const int chosen = ctlpane::ChoosePtzProfile(r, mCamera && mCamera() ? mCamera()->ShowsMainStream() : true);
  // The video source of focus and iris: the PTZ profile's, else the first.
  const tt__VideoSourceConfiguration* source = nullptr;
  if (chosen >= 0) source = r->Profiles[static_cast<size_t>(chosen)]->VideoSourceConfiguration;
  for (size_t i = 0; !source && i < r->Profiles.size(); ++i)
    if (r->Profiles[i]) source = r->Profiles[i]->VideoSourceConfiguration;
  if (chosen < 0) {
    mPtzOffer = Offer::kNone;
  } else {
    const tt__Profile* p = r->Profiles[static_cast<size_t>(chosen)];
    mPtzOffer = Offer::kOffered;
    mProfileToken = p->token;
    mPtzConfigToken = p->PTZConfiguration->token;
    KeyValueEx bag;
    bag.SetString("PTZConfigurationToken", mPtzConfigToken);
    SubmitOnvif("GetConfiguration", bag);
  }
  if (!source || !mOnvif.Session()->Offers(OnvifSession::Service::kImaging)) {
    mFocusOffer = mIrisOffer = Offer::kNone;
    return;
  }
  // Imaging names the video source itself, not its configuration.
  mVideoSourceToken = source->SourceToken;
  for (const char* next : {"GetMoveOptions", "GetOptions", "GetImagingSettings"}) {
    KeyValueEx bag;
    bag.SetString("VideoSourceToken", mVideoSourceToken);
    SubmitOnvif(next, bag);
  }
}

void PtzPane::OnOnvifImaging(const std::string& command, void* response) {
  if (command == "GetMoveOptions") {
    const auto* r = static_cast<_timg__GetMoveOptionsResponse*>(response);
    const tt__MoveOptions20* o = r ? r->MoveOptions : nullptr;
    const tt__FloatRange* speed = o && o->Continuous ? o->Continuous->Speed : nullptr;
    mFocusSpeedMax = speed ? std::max(std::fabs(speed->Min), std::fabs(speed->Max)) : 0.0f;
    mFocusOffer = std::isfinite(mFocusSpeedMax) && mFocusSpeedMax > 0 ? Offer::kOffered : Offer::kNone;
  } else if (command == "GetOptions") {
    const auto* r = static_cast<_timg__GetOptionsResponse*>(response);
    const tt__ImagingOptions20* o = r ? r->ImagingOptions : nullptr;
    const tt__ExposureOptions20* e = o ? o->Exposure : nullptr;
    const bool manual = e && std::find(e->Mode.begin(), e->Mode.end(), tt__ExposureMode__MANUAL) != e->Mode.end();
    const tt__FloatRange* iris = e ? e->Iris : nullptr;
    mIrisOffer = Offer::kNone;
    if (manual && iris && std::isfinite(iris->Min) && std::isfinite(iris->Max) && iris->Max > iris->Min) {
      mIrisOffer = Offer::kOffered;
      mIrisMin = iris->Min;
      mIrisMax = iris->Max;
    }
  } else if (command == "GetImagingSettings" && response) {
    const tt__ImagingSettings20* s = static_cast<_timg__GetImagingSettingsResponse*>(response)->ImagingSettings;
    if (s && s->Exposure && s->Exposure->Iris && std::isfinite(*s->Exposure->Iris)) {
      mIris = *s->Exposure->Iris;
      mIrisRead = true;
    }
  }
}

void PtzPane::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (!mOnvif.Accept(bag, result)) return;
  if (std::string refusal = ctlpane::CertificateRefusal(result, bag); !refusal.empty()) {
    // What a press sent went nowhere: the user is told why.
    if (command == "ContinuousMove" || command == "FocusMove" || command == "SetImagingSettings")
      LiveShowDesktopAlert(refusal);
    mOnvifRefusal = std::move(refusal);
  } else if (std::string why = onvifstate::LoginRefusal(result, bag, LiveString); !why.empty()) {
    // A press before the camera took a request says why it cannot act.
    mOnvifRefusal = std::move(why);
  } else if (std::string unreached = onvifstate::UnreachedFor(mOnvif.Session(), command, result, LiveString);
             !unreached.empty()) {
    mOnvifRefusal = std::move(unreached);
  }
  // A camera that refuses its imaging options offers nothing of them.
  if (command == "GetMoveOptions" || command == "GetOptions") {
    OnOnvifImaging(command, result == 0 ? response : nullptr);
    return;
  }
  if (result != 0 || !response) {
    if (command == "SetImagingSettings") {
      // The iris the camera refused is not the one it has.
      mIrisRead = false;
      CDT_TRACE(5)("soap error: %d, %s", result, bag->GetString("__OnvifFaultString", "").c_str());
    }
    return;
  }
  if (command == "GetProfiles") {
    OnOnvifProfiles(response);
  } else if (command == "GetImagingSettings") {
    OnOnvifImaging(command, response);
  } else if (command == "GetConfiguration") {
    const tt__PTZConfiguration* c = static_cast<_tptz__GetConfigurationResponse*>(response)->PTZConfiguration;
    if (!c) return;
    CDT_TRACE(5)("DefaultAbsolutePantTiltPositionSpace=%s",
                 c->DefaultAbsolutePantTiltPositionSpace ? c->DefaultAbsolutePantTiltPositionSpace->c_str() : "");
    const tt__Space2DDescription* pt = c->PanTiltLimits ? c->PanTiltLimits->Range : nullptr;
    const tt__Space1DDescription* z = c->ZoomLimits ? c->ZoomLimits->Range : nullptr;
    if (!pt || !pt->XRange || !pt->YRange || !z || !z->XRange) {
      CDT_TRACE(3)("%s", "null pointer");
      return;
    }
    mPanMax = pt->XRange->Max;
    mPanMin = pt->XRange->Min;
    mTiltMax = pt->YRange->Max;
    mTiltMin = pt->YRange->Min;
    mZoomMax = z->XRange->Max;
  }
}
