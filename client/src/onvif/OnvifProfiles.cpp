/*
 * Finds the widest and the narrowest source bounds among the profiles, then compares those of the
 * asked profile with both.
 */
#include "OnvifProfiles.h"

#include "soapH.h"

namespace {

const tt__IntRectangle* BoundsOf(const tt__Profile* p) {
  if (!p || !p->VideoSourceConfiguration) return nullptr;
  return p->VideoSourceConfiguration->Bounds;
}

}  // namespace

int ClassifyOnvifProfile(const _trt__GetProfilesResponse* response, int index) {
  if (!response || index < 0 || static_cast<size_t>(index) >= response->Profiles.size()) return kOnvifProfileNeither;
  const tt__IntRectangle* largest = nullptr;
  const tt__IntRectangle* smallest = nullptr;
  for (const tt__Profile* p : response->Profiles) {
    const tt__IntRectangle* b = BoundsOf(p);
    if (!b) continue;
    // Strict comparisons keep the first listed profile among equal widths.
    if (!largest || b->width > largest->width) largest = b;
    if (!smallest || b->width < smallest->width) smallest = b;
  }
  const tt__IntRectangle* mine = BoundsOf(response->Profiles[static_cast<size_t>(index)]);
  if (!largest || !mine) return kOnvifProfileNeither;
  // When all widths are equal, both pointers rest on the first profile with bounds, so position
  // decides.
  if (largest->width == smallest->width && largest->height == smallest->height)
    return index == 0 ? kOnvifProfileMain : kOnvifProfileSub;
  // Height must match too: of 1920x1080, 1280x720 and 640x360, the middle one is neither.
  if (mine->width == largest->width && mine->height == largest->height) return kOnvifProfileMain;
  if (mine->width == smallest->width && mine->height == smallest->height) return kOnvifProfileSub;
  return kOnvifProfileNeither;
}
