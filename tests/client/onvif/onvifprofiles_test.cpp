#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "OnvifProfiles.h"
#include "soapH.h"

namespace {

// A GetProfiles answer with one profile per size; {0, 0} is a profile
// without video bounds.
class Profiles {
 public:
  explicit Profiles(const std::vector<std::pair<int, int>>& sizes) {
    for (auto [w, h] : sizes) {
      tt__Profile& p = profiles_.emplace_back();
      if (w || h) {
        tt__IntRectangle& b = bounds_.emplace_back();
        b.width = w;
        b.height = h;
        tt__VideoSourceConfiguration& v = sources_.emplace_back();
        v.Bounds = &b;
        p.VideoSourceConfiguration = &v;
      }
      response_.Profiles.push_back(&p);
    }
  }
  int Kind(int index) const { return ClassifyOnvifProfile(&response_, index); }

 private:
  std::deque<tt__Profile> profiles_;
  std::deque<tt__IntRectangle> bounds_;
  std::deque<tt__VideoSourceConfiguration> sources_;
  _trt__GetProfilesResponse response_;
};

TEST(ClassifyOnvifProfile, MainIsTheWidestAndSubTheNarrowest) {
  const struct {
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> kinds;  // for indices -1 .. size
  } cases[] = {
      {{{1920, 1080}, {640, 360}, {1280, 720}}, {0, 1, 2, 0, 0}},
      {{{1920, 1080}, {1920, 1080}}, {0, 1, 2, 0}},
      {{{640, 480}}, {0, 1, 0}},
      // the first of equal width counts; a later one of another height is neither
      {{{1280, 720}, {1280, 960}, {320, 240}, {320, 180}}, {0, 1, 0, 2, 0, 0}},
      // no bounds: never main or sub, and no failure
      {{{0, 0}, {1920, 1080}, {704, 576}}, {0, 0, 1, 2, 0}},
      {{{0, 0}}, {0, 0, 0}},
      {{}, {0, 0}},
  };
  for (const auto& c : cases) {
    Profiles p(c.sizes);
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const int index = static_cast<int>(i) - 1;
      EXPECT_EQ(p.Kind(index), c.kinds[i]) << "profiles " << c.sizes.size() << ", index " << index;
    }
  }
  EXPECT_EQ(ClassifyOnvifProfile(nullptr, 0), 0);
}

}  // namespace
