// Motion-detection regions drawn in a window become cells of the 22 x 18
// grid of a 352 x 288 reference frame, and its description text; the folder
// part of a record path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyrbase/SurveillPoint.h"

namespace {

class RegionPoint : public CSurveillPoint {
 public:
  using CSurveillPoint::GetFilePath;
  using CSurveillPoint::GetMDDescString;
  std::vector<char> Grid() {
    std::vector<char> g(396, 9);
    EXPECT_EQ(GetMDGridData(g.data(), 396), 1);
    return g;
  }
  std::vector<int> Marked() {
    std::vector<int> cells;
    const std::vector<char> g = Grid();
    for (int i = 0; i < 396; ++i) {
      if (g[static_cast<size_t>(i)] != 0) cells.push_back(i);
    }
    return cells;
  }
};

VIDEO_WND_REGION_T Region(int x, int y, int w, int h, int ww, int wh) { return {x, y, w, h, ww, wh, 0}; }

TEST(MotionGrid, AWholeWindowMarksEveryCell) {
  RegionPoint p;
  auto r = Region(0, 0, 704, 576, 704, 576);
  p.AddMDRegion(r);
  EXPECT_EQ(p.Marked().size(), 396u);
}

TEST(MotionGrid, ScaledRegionsMarkCellsCoveredMoreThanHalfBothWays) {
  struct Case {
    VIDEO_WND_REGION_T region;
    std::vector<int> cells;  // row * 22 + column
  };
  const Case cases[] = {
      {Region(32, 32, 32, 32, 704, 576), {23}},      // (16, 16, 32, 32): cell (1, 1)
      {Region(8, 0, 16, 16, 352, 288), {}},          // 8 units over each of two cells: neither
      {Region(7, 0, 18, 16, 352, 288), {0, 1}},      // (7, 0, 25, 16): 9 units of each of two cells
      {Region(0, 0, 17, 9, 352, 288), {0}},          // 16 x 9 of cell (0, 0), 1 x 9 of cell (0, 1)
      {Region(330, 270, 100, 100, 352, 288), {395}}, // the last cell; beyond the frame nothing
      {Region(340, 280, 100, 100, 352, 288), {}},    // 12 x 8 of the last cell: not more than half
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    RegionPoint p;
    VIDEO_WND_REGION_T r = cases[i].region;
    p.AddMDRegion(r);
    EXPECT_EQ(p.Marked(), cases[i].cells) << "case " << i;
  }
}

TEST(MotionGrid, RegionsAddUpAndClear) {
  RegionPoint p;
  auto a = Region(0, 0, 32, 32, 352, 288);
  auto b = Region(16, 16, 32, 16, 352, 288);
  p.AddMDRegion(a);
  p.AddMDRegion(b);
  EXPECT_EQ(p.Marked(), (std::vector<int>{0, 1, 22, 23, 24}));
  auto ignored = Region(0, 0, 352, 288, 352, 0);
  p.AddMDRegion(ignored);
  EXPECT_EQ(p.Marked().size(), 5u) << "a window without height adds nothing";
  const std::string text = p.GetMDDescString();
  ASSERT_EQ(text.size(), 414u);
  EXPECT_EQ(text.substr(0, 69),
            "1100000000000000000000,1110000000000000000000,0000000000000000000000,");
  p.HideMDGrids();
  EXPECT_EQ(p.Marked().size(), 5u) << "hiding keeps the regions";
  p.ClearMDAreas();
  std::string empty;
  for (int row = 0; row < 18; ++row) empty += std::string(22, '0') + ",";
  EXPECT_EQ(p.GetMDDescString(), empty);
}

TEST(MotionGrid, GridDataCopiesAtMostTheGrid) {
  RegionPoint p;
  auto r = Region(0, 0, 352, 288, 352, 288);
  p.AddMDRegion(r);
  std::vector<char> small(12, 7);
  EXPECT_EQ(p.GetMDGridData(small.data(), 10), 1);
  EXPECT_EQ(small, (std::vector<char>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 7}));
  std::vector<char> big(1000, 7);
  EXPECT_EQ(p.GetMDGridData(big.data(), 1000), 1);
  EXPECT_EQ(big[395], 1);
  EXPECT_EQ(big[396], 7);
  EXPECT_EQ(p.GetMDGridData(nullptr, 10), 0);
  EXPECT_EQ(p.GetMDGridData(small.data(), -1), 1);
}

TEST(PointRecord, FolderOfAPath) {
  RegionPoint p;
  EXPECT_EQ(p.GetFilePath("/rec/manual_record/20210303/a.mp4"), "/rec/manual_record/20210303");
  // Doubled separators count once; the text ends before the last one.
  EXPECT_EQ(p.GetFilePath("D:\\\\rec\\\\cam\\\\a.mp4"), "D:/rec/cam/");
  EXPECT_EQ(p.GetFilePath("D:\\rec\\cam\\a.mp4"), "D:/rec/cam");
  EXPECT_EQ(p.GetFilePath("a.mp4"), "");
}

}  // namespace
