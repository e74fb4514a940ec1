// The image page's ONVIF path: the video source of the camera's first
// profile, its imaging settings on the sliders (unscaled) and their maxima;
// a change sends all three settings with the maxima, then reads them back.
#include "ImagePane.h"
#include "KeyValueEx.h"
#include "OnvifSession.h"
#include "debugtrace.h"
#include "soapStub.h"

void ImagePane::SubmitOnvif(const char* command, KeyValueEx& bag) {
  if (mOnvifSession) mOnvifSession->Submit(this, command, bag);
}

void ImagePane::AttachOnvif(PaneCamera* camera) {
  if (mOnvifSession) mOnvifSession->Forget(this);
  mOnvifSession = ctlpane::OnvifSessionOf(camera);
  KeyValueEx bag;
  SubmitOnvif("GetProfiles", bag);
}

void ImagePane::SetOnvifImage(int bright, int contrast, int saturation) {
  KeyValueEx bag;
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  bag.SetInt("bright", bright);
  bag.SetInt("contrast", contrast);
  bag.SetInt("saturation", saturation);
  bag.SetFloat("MaxBrightness", mMaxBrightness);
  bag.SetFloat("MaxContrast", mMaxContrast);
  bag.SetFloat("MaxColorSaturation", mMaxSaturation);
  SubmitOnvif("SetImagingSettings", bag);
}

void ImagePane::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (command == "SetImagingSettings") {
    if (result != 0) {
      CDT_TRACE(5)("soap error: %d, %s, %s\n", result, bag ? bag->GetString("__OnvifFaultString", "").c_str() : "",
                   bag ? bag->GetString("__OnvifFaultDetail", "").c_str() : "");
      return;
    }
    KeyValueEx next;
    next.SetString("VideoSourceToken", mVideoSourceToken);
    SubmitOnvif("GetImagingSettings", next);
    return;
  }
  if (result != 0 || !response) return;
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    if (r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoSourceConfiguration) return;
    // Imaging names the video source itself, not its configuration.
    mVideoSourceToken = r->Profiles[0]->VideoSourceConfiguration->SourceToken;
    for (const char* next : {"GetImagingSettings", "GetOptions"}) {
      KeyValueEx b;
      b.SetString("VideoSourceToken", mVideoSourceToken);
      SubmitOnvif(next, b);
    }
  } else if (command == "GetImagingSettings") {
    const tt__ImagingSettings20* s = static_cast<_timg__GetImagingSettingsResponse*>(response)->ImagingSettings;
    if (!s) return;
    if (s->Brightness) SetSlider(kBrightness, static_cast<int>(*s->Brightness));
    if (s->Contrast) SetSlider(kContrast, static_cast<int>(*s->Contrast));
    if (s->ColorSaturation) SetSlider(kSaturation, static_cast<int>(*s->ColorSaturation));
  } else if (command == "GetOptions") {
    const tt__ImagingOptions20* o = static_cast<_timg__GetOptionsResponse*>(response)->ImagingOptions;
    if (!o) return;
    if (o->Brightness) mMaxBrightness = o->Brightness->Max;
    if (o->Contrast) mMaxContrast = o->Contrast->Max;
    if (o->ColorSaturation) mMaxSaturation = o->ColorSaturation->Max;
  }
}
