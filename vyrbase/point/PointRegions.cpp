// Motion-detection regions, area zoom and 3D positioning of a surveillance
// point: rectangles drawn in the video window, scaled onto a 352 x 288
// reference frame of 22 x 18 cells of 16 x 16 units.
#include <algorithm>
#include <cstring>

#include "kx_net/kx_net.h"
#include "kx_player.h"
#include "vyrbase/SurveillPoint.h"

namespace {

constexpr int kRefWidth = 352;
constexpr int kRefHeight = 288;
constexpr int kCell = 16;
constexpr int kColumns = kRefWidth / kCell;  // 22
constexpr int kRows = kRefHeight / kCell;    // 18
constexpr int kCells = kColumns * kRows;     // 396
// The test is strict: an overlap of 8 units leaves a cell unmarked, 9 marks it.
constexpr int kMarkOverlap = kCell / 2;      // more than half a cell both ways marks it

// Window units to reference units, truncating toward zero.
int32_t Scale(int32_t value, int32_t ref, int32_t window) {
  // The product is taken in 64 bits so that large coordinates cannot overflow. The window size
  // must not be zero. Example: 101 in a window 704 wide gives 101 * 352 / 704 = 50.
  return static_cast<int32_t>(static_cast<int64_t>(value) * ref / window);
}

}  // namespace

// A zero window size is ignored, as Scale would divide by it. Position and size are scaled
// separately, then added, and the whole grid is sent again with the new region in it.
void CSurveillPoint::AddMDRegion(VIDEO_WND_REGION_T& region) {
  if (region.wndWidth == 0 || region.wndHeight == 0) return;
  platform::Rect r;
  r.left = Scale(region.x, kRefWidth, region.wndWidth);
  r.top = Scale(region.y, kRefHeight, region.wndHeight);
  r.right = r.left + Scale(region.width, kRefWidth, region.wndWidth);
  r.bottom = r.top + Scale(region.height, kRefHeight, region.wndHeight);
  mMDRegions.push_back(r);
  SetMotionDetectionGrid(1, GetMDDescString().c_str());
}

// Sends the now unmarked grid still switched on; HideMDGrids is the one that switches it off.
void CSurveillPoint::ClearMDAreas() {
  mMDRegions.clear();
  SetMotionDetectionGrid(1, GetMDDescString().c_str());
}

// The regions stay in the list, so the next AddMDRegion shows them again together with the new
// one.
void CSurveillPoint::HideMDGrids() { SetMotionDetectionGrid(0, GetMDDescString().c_str()); }

int CSurveillPoint::GetMDGridData(char* buffer, int length) {
  if (buffer == nullptr) return 0;
  char grid[kCells] = {};
  for (const platform::Rect& r : mMDRegions) {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        // A region from 10 to 40 overlaps column 0 by 16 - 10 = 6, column 1 by 16 and column 2 by
        // 40 - 32 = 8, so just column 1 passes. Without any overlap the result is zero or
        // negative. Each region is tested alone: two that each cover half a cell do not add up.
        const int width = std::min(r.right, (col + 1) * kCell) - std::max(r.left, col * kCell);
        const int height = std::min(r.bottom, (row + 1) * kCell) - std::max(r.top, row * kCell);
        if (width > kMarkOverlap && height > kMarkOverlap) grid[row * kColumns + col] = 1;
      }
    }
  }
  // A negative length copies nothing, and a buffer longer than 396 bytes keeps its tail unchanged.
  const int n = std::clamp(length, 0, kCells);
  std::memcpy(buffer, grid, static_cast<size_t>(n));
  return 1;
}

std::string CSurveillPoint::GetMDDescString() {
  char grid[kCells];
  GetMDGridData(grid, kCells);
  std::string text;
  // 396 digits plus a comma after each of the 18 rows, the last included: 414 characters.
  text.reserve(kCells + kRows);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) text += grid[row * kColumns + col] != 0 ? '1' : '0';
    text += ',';
  }
  return text;
}

void CSurveillPoint::AreaZoom(VIDEO_WND_REGION_T& region) {
  if (mPlayer == nullptr) return;
  double sx = 1.0;
  double sy = 1.0;
  const tagKX_STREAM_INFO* info = mPlayer->GetStreamInfo();
  if (region.wndWidth != 0 && region.wndHeight != 0 && info != nullptr) {
    sx = static_cast<double>(static_cast<uint32_t>(info->videoWidth)) / region.wndWidth;
    sy = static_cast<double>(static_cast<uint32_t>(info->videoHeight)) / region.wndHeight;
  }
  // A zero window size resets the zoom. This comes before the zooming test below, so a reset also
  // gets through while a zoom is on.
  if (region.wndWidth == 0 || region.wndHeight == 0) {
    mPlayer->SetVideoZoomRect(platform::Rect{});
    return;
  }
  if (mPlayer->IsZoomingRect()) return;
  platform::Rect r;
  // Both edges are scaled from window to video pixels. With a 1920 wide video in a 960 wide
  // window, x 100 and width 200 give 200 to 600. Without stream info the factors stay 1.0.
  r.left = static_cast<int32_t>(region.x * sx);
  r.top = static_cast<int32_t>(region.y * sy);
  r.right = static_cast<int32_t>((region.x + region.width) * sx);
  r.bottom = static_cast<int32_t>((region.y + region.height) * sy);
  mPlayer->SetVideoZoomRect(r);
}

void CSurveillPoint::_3DPositioning(VIDEO_WND_REGION_T& region) {
  if (mPlayer == nullptr) return;
  KX_NET_PTZ_DirectTo(mPlayer->GetDevHandle(), region.mode, region.wndWidth, region.wndHeight, region.x,
                                region.y, region.width, region.height);
}

void CSurveillPoint::_3DPositioning(VIDEO_WND_LBUTTON_DBL_CLK_POINT_T& point) {
  if (mPlayer == nullptr) return;
  KX_NET_PTZ_DirectTo(mPlayer->GetDevHandle(), 0, point.wndWidth, point.wndHeight, point.x, point.y, 0, 0);
}
