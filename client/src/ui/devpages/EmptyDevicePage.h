#pragma once
// The camera settings pages that have no controls and no behaviour yet, one
// class per template. UI thread.
#include "DevicePageBase.h"

template <unsigned Id>
class EmptyDevicePage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = Id;
  EmptyDevicePage() : DevicePageBase(Id) {}
};

using MotionDetectPage = EmptyDevicePage<329>;
using VideoLostPage = EmptyDevicePage<330>;
using AlarmVideoMaskPage = EmptyDevicePage<331>;
using AlarmActionPage = EmptyDevicePage<332>;
using VideoChannelPage = EmptyDevicePage<333>;
using OsdPage = EmptyDevicePage<334>;
using ImagePage = EmptyDevicePage<335>;
using MaskPage = EmptyDevicePage<336>;
using ROIPage = EmptyDevicePage<337>;
using AudioPage = EmptyDevicePage<338>;
using IRPage = EmptyDevicePage<339>;
using VideoExtendPage = EmptyDevicePage<340>;
