#pragma once
// Playback progress of a recorded stream, in 90 kHz units.
#include <cstdint>

struct tagVodProgressInfo {
  uint32_t nTotal;  // length of the stream
  uint32_t nCur;    // position of the last video frame
  int64_t llTime;   // packed date and time of the last video frame
};
static_assert(sizeof(tagVodProgressInfo) == 16);
