// The PTZ page's ONVIF path: the camera's first profile names the moves and
// stops, its PTZ configuration gives the limits; a held control is a
// ContinuousMove at the slider's share of the limits, its release a Stop.
#include "KeyValueEx.h"
#include "OnvifSession.h"
#include "PtzPane.h"
#include "debugtrace.h"
#include "soapStub.h"

namespace {
constexpr double kSpeedScale = 0.015625;  // the slider's 0-60 as a share of 64
}  // namespace

void PtzPane::SubmitOnvif(const char* command, KeyValueEx& bag) {
  bag.SetInt(ctlpane::kOnvifAttachKey, mOnvifAttach);
  if (mOnvifSession) mOnvifSession->Submit(this, command, bag);
}

void PtzPane::AttachOnvif(PaneCamera* camera) {
  // Requests already out still run (a Stop must reach the camera); their
  // replies are the last camera's and are dropped.
  if (mOnvifSession) mOnvifSession->Forget(this);
  ++mOnvifAttach;
  mOnvifSession = ctlpane::OnvifSessionOf(camera);
  if (!mOnvifSession) return;
  KeyValueEx bag;
  SubmitOnvif("GetProfiles", bag);
}

void PtzPane::OnvifButton(int id, bool pressed) {
  if (!mOnvifSession) return;
  KeyValueEx bag;
  // A move names the profile; the configuration's token is no profile's.
  bag.SetString("ProfileToken", mProfileToken);
  if (pressed) {
    const double f = mSpeed * kSpeedScale;
    const auto put = [&](double x, double y, double zoom) {
      bag.SetFloat("x", static_cast<float>(x));
      bag.SetFloat("y", static_cast<float>(y));
      bag.SetFloat("zoom", static_cast<float>(zoom));
    };
    switch (id) {
      case 1000: put(0, f * mTiltMax, 0); break;
      case 1001: put(0, -f * mTiltMax, 0); break;
      case 1002: put(-f * mPanMax, 0, 0); break;
      case 1003: put(f * mPanMax, 0, 0); break;
      case 1010: put(0, 0, -f * mZoomMax); break;
      case 1011: put(0, 0, f * mZoomMax); break;
      default: break;  // the token alone
    }
    SubmitOnvif("ContinuousMove", bag);
  } else {
    const bool zoom = id == 1010 || id == 1011;
    bag.SetInt("PanTilt", zoom ? 0 : 1);
    bag.SetInt("Zoom", zoom ? 1 : 0);
    SubmitOnvif("Stop", bag);
  }
}

void PtzPane::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (mOnvifSession && mOnvifSession->TakeRefused(this, bag, result)) return;
  if (!bag || bag->GetInt(ctlpane::kOnvifAttachKey, -1) != mOnvifAttach) return;
  if (result != 0 || !response) return;
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    if (r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->PTZConfiguration) return;
    mProfileToken = r->Profiles[0]->token;
    mPtzConfigToken = r->Profiles[0]->PTZConfiguration->token;
    KeyValueEx bag;
    bag.SetString("PTZConfigurationToken", mPtzConfigToken);
    SubmitOnvif("GetConfiguration", bag);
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
