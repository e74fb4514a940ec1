#pragma once
// Window placements in the application profile (platform::AppProfile), as
// the binary entry "Setting"\<name> holding the 44-byte Windows placement
// record, so stored entries keep their meaning. UI thread.
#include <cstddef>
#include <cstdint>
#include <string>

class QWidget;

// The record, 32-bit little-endian fields.
struct WINDOWPLACEMENT {
  uint32_t length;  // 44
  uint32_t flags;
  uint32_t showCmd;  // 0 hide, 1 normal, 2 minimised, 3 maximised
  int32_t ptMinPosition[2];
  int32_t ptMaxPosition[2];
  int32_t rcNormalPosition[4];  // left, top, right, bottom
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(offsetof(WINDOWPLACEMENT, showCmd) == 8);
static_assert(offsetof(WINDOWPLACEMENT, ptMinPosition) == 12);
static_assert(offsetof(WINDOWPLACEMENT, ptMaxPosition) == 20);
static_assert(offsetof(WINDOWPLACEMENT, rcNormalPosition) == 28);

inline constexpr uint32_t kSwHide = 0;
inline constexpr uint32_t kSwShowNormal = 1;
inline constexpr uint32_t kSwShowMinimized = 2;
inline constexpr uint32_t kSwShowMaximized = 3;

// save: stores the widget's normal geometry and show state under name.
// restore: applies a stored entry of exactly 44 bytes (others are ignored);
// with keepShowState false the window is hidden instead of shown. True when
// an entry was written or applied.
bool PersistWindowPlacement(QWidget* window, bool save, const std::string& name, bool keepShowState);
