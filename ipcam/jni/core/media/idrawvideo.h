#pragma once
// IDrawVideo: what the camera device and the local file player share for
// drawing their last picture again.
#include "StrivoExport.h"

class STRIVO_API IDrawVideo {
 public:
  virtual ~IDrawVideo();
  virtual int RedrawVideo() = 0;
};
