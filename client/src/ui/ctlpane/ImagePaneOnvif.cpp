// The image page's ONVIF path: the video source of the camera's first
// profile, its imaging settings on the sliders scaled by the ranges of its
// imaging options; a change writes only the setting moved, then reads them
// back.
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "ImagePane.h"
#include "KeyValueEx.h"
#include "OnvifSession.h"
#include "OnvifStateText.h"
#include "colorbutton.h"
#include "livehost.h"
#include "debugtrace.h"
#include "soapStub.h"

namespace {
constexpr int kTop = 254;  // the sliders' range is 0 to this
constexpr int kSliderIds[3] = {ImagePane::kBrightness, ImagePane::kContrast, ImagePane::kSaturation};
constexpr const char* kNames[3] = {"Brightness", "Contrast", "ColorSaturation"};
}  // namespace

int ImagePane::OnvifLevel::Position(float v) const {
  const double share = (static_cast<double>(v) - min) / (static_cast<double>(max) - min);
  return std::clamp(static_cast<int>(std::lround(share * kTop)), 0, kTop);
}

float ImagePane::OnvifLevel::ValueAt(int position) const {
  // The read value while the slider still shows it: a write of an unmoved
  // slider changes nothing.
  if (read && Position(value) == position) return value;
  return static_cast<float>(min + (static_cast<double>(max) - min) * position / kTop);
}

void ImagePane::SubmitOnvif(const char* command, KeyValueEx& bag) { mOnvif.Submit(command, bag); }

void ImagePane::AttachOnvif(PaneCamera* camera) {
  mOnvif.Attach(camera);
  AskOnvif();
}

void ImagePane::AskOnvif() {
  // The sliders show nothing of the camera until it has answered again:
  // neutral and off, not where the last camera had them.
  mOnvifLevels = {};
  for (int id : kSliderIds) SetSlider(id, 0);
  mOnvifAnswered = false;
  mOnvifNoImaging = false;
  mOnvifUnanswered = false;
  mOnvifRefusal.clear();
  mOnvifDue = 0;
  ShowOnvifState();
  KeyValueEx bag;
  SubmitOnvif("GetProfiles", bag);
}

void ImagePane::OnvifReadUnanswered(const std::string& command, int result) {
  mOnvifUnanswered = true;
  // A service the camera names where nothing can be reached is told as such.
  if (const std::string unreached = onvifstate::UnreachedFor(mOnvif.Session(), command, result, LiveString);
      !unreached.empty())
    mOnvifRefusal = unreached;
  mOnvif.AskAgainLater();
  ShowOnvifState();
}

void ImagePane::ShowOnvifState() {
  bool any = false;
  for (size_t i = 0; i < 3; ++i) {
    const OnvifLevel& l = mOnvifLevels[i];
    mSliders[i]->setEnabled(l.ranged && l.read);
    any = any || (l.ranged && l.read);
  }
  mDefaultButton->setEnabled(any);
  int note = 0;
  if (mOnvifUnanswered) note = onvifstate::kStrImageUnanswered;
  else if (mOnvifNoImaging || (mOnvifAnswered && !any)) note = ctlpane::kStrNoImage;
  else if (!mOnvifAnswered) note = ctlpane::kStrNotAnswered;
  mNoteId = note;
  mNote->setText(!mOnvifRefusal.empty() && !any ? QString::fromStdString(mOnvifRefusal)
                 : note                             ? QString::fromStdString(LiveString(note))
                                                    : QString());
  // The tip has what the page cuts (an address).
  mNote->setToolTip(mNote->text());
}

void ImagePane::SetOnvifImage(const std::array<int, 3>& positions) {
  KeyValueEx bag;
  bool any = false;
  for (size_t i = 0; i < 3; ++i) {
    // Without its range a position means nothing on the camera's scale.
    if (positions[i] < 0 || !mOnvifLevels[i].ranged) continue;
    bag.SetFloat(kNames[i], mOnvifLevels[i].ValueAt(positions[i]));
    any = true;
  }
  if (!any) return;
  bag.SetString("VideoSourceToken", mVideoSourceToken);
  SubmitOnvif("SetImagingSettings", bag);
}

void ImagePane::ShowOnvifLevels() {
  for (size_t i = 0; i < 3; ++i) {
    const OnvifLevel& l = mOnvifLevels[i];
    if (l.ranged && l.read) SetSlider(kSliderIds[i], l.Position(l.value));
  }
  ShowOnvifState();
}

void ImagePane::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (!mOnvif.Accept(bag, result)) return;
  if (const std::string refusal = ctlpane::CertificateRefusal(result, bag); !refusal.empty()) {
    mOnvifRefusal = refusal;
    ShowOnvifState();
  } else if (const std::string login = onvifstate::LoginRefusal(result, bag, LiveString); !login.empty()) {
    mOnvifRefusal = login;
    ShowOnvifState();
  }
  const bool read = command == "GetProfiles" || command == "GetImagingSettings" || command == "GetOptions";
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
  // The reads that came back, whatever they brought.
  if ((command == "GetImagingSettings" || command == "GetOptions") && mOnvifDue > 0 && --mOnvifDue == 0) {
    mOnvifAnswered = true;
    if (!mOnvifUnanswered && result == 0) mOnvif.Answered();
    ShowOnvifState();
  }
  if (read && OnvifSession::NoAnswer(result)) return OnvifReadUnanswered(command, result);
  // A failed read leaves the sliders as they are (and off).
  if (result != 0 || !response) return;
  if (command == "GetProfiles") {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    if (r->Profiles.empty() || !r->Profiles[0] || !r->Profiles[0]->VideoSourceConfiguration ||
        (mOnvif.Session() && !mOnvif.Session()->Offers(OnvifSession::Service::kImaging))) {
      mOnvifNoImaging = true;
      ShowOnvifState();
      return;
    }
    // Imaging names the video source itself, not its configuration.
    mVideoSourceToken = r->Profiles[0]->VideoSourceConfiguration->SourceToken;
    mOnvifDue = 2;
    for (const char* next : {"GetImagingSettings", "GetOptions"}) {
      KeyValueEx b;
      b.SetString("VideoSourceToken", mVideoSourceToken);
      SubmitOnvif(next, b);
    }
  } else if (command == "GetImagingSettings") {
    const tt__ImagingSettings20* s = static_cast<_timg__GetImagingSettingsResponse*>(response)->ImagingSettings;
    if (!s) return;
    const float* values[3] = {s->Brightness, s->Contrast, s->ColorSaturation};
    for (size_t i = 0; i < 3; ++i) {
      if (!values[i] || !std::isfinite(*values[i])) continue;  // absent: its slider stays
      mOnvifLevels[i].read = true;
      mOnvifLevels[i].value = *values[i];
    }
    ShowOnvifLevels();
  } else if (command == "GetOptions") {
    const tt__ImagingOptions20* o = static_cast<_timg__GetOptionsResponse*>(response)->ImagingOptions;
    if (!o) return;
    const tt__FloatRange* ranges[3] = {o->Brightness, o->Contrast, o->ColorSaturation};
    for (size_t i = 0; i < 3; ++i) {
      if (!ranges[i] || !std::isfinite(ranges[i]->Min) || !std::isfinite(ranges[i]->Max) ||
          !(ranges[i]->Max > ranges[i]->Min))
        continue;
      mOnvifLevels[i].ranged = true;
      mOnvifLevels[i].min = ranges[i]->Min;
      mOnvifLevels[i].max = ranges[i]->Max;
    }
    ShowOnvifLevels();
  }
}
