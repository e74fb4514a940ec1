/*
 * Saves a widget's normal rectangle and show state as a fixed binary record in the application
 * profile, and applies such a record again. Saving fills a WINDOWPLACEMENT, which Encode turns
 * into bytes for the profile. Restoring checks the entry's size before Decode reads it, then sets
 * the geometry and last the show state. Encode and Decode must keep the same field order.
 */
#include "WindowPlacement.h"

#include <QWidget>

#include <cstring>
#include <vector>

#include "platform/profile.h"

namespace {

constexpr char kSection[] = "Setting";

// The profile holds the record's bytes little-endian, field by field.
void PutLE(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE(const uint8_t* at) {
  // The top byte is widened to unsigned first, since shifting a promoted int by 24 could reach the
  // sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

std::vector<uint8_t> Encode(const WINDOWPLACEMENT& wp) {
  // Negative coordinates survive the unsigned cast: -1 is stored as FF FF FF FF and Decode casts
  // it back to -1.
  const uint32_t fields[11] = {wp.length,
                               wp.flags,
                               wp.showCmd,
                               static_cast<uint32_t>(wp.ptMinPosition[0]),
                               static_cast<uint32_t>(wp.ptMinPosition[1]),
                               static_cast<uint32_t>(wp.ptMaxPosition[0]),
                               static_cast<uint32_t>(wp.ptMaxPosition[1]),
                               static_cast<uint32_t>(wp.rcNormalPosition[0]),
                               static_cast<uint32_t>(wp.rcNormalPosition[1]),
                               static_cast<uint32_t>(wp.rcNormalPosition[2]),
                               static_cast<uint32_t>(wp.rcNormalPosition[3])};
  std::vector<uint8_t> bytes(sizeof(WINDOWPLACEMENT));
  for (size_t i = 0; i < 11; ++i) PutLE(bytes.data() + 4 * i, fields[i]);
  return bytes;
}

// Reads 44 bytes unchecked, so the caller must have verified the size.
WINDOWPLACEMENT Decode(const std::vector<uint8_t>& bytes) {
  uint32_t f[11];
  for (size_t i = 0; i < 11; ++i) f[i] = GetLE(bytes.data() + 4 * i);
  WINDOWPLACEMENT wp{};
  wp.length = f[0];
  wp.flags = f[1];
  wp.showCmd = f[2];
  for (int i = 0; i < 2; ++i) {
    wp.ptMinPosition[i] = static_cast<int32_t>(f[3 + i]);
    wp.ptMaxPosition[i] = static_cast<int32_t>(f[5 + i]);
  }
  for (int i = 0; i < 4; ++i) wp.rcNormalPosition[i] = static_cast<int32_t>(f[7 + i]);
  return wp;
}

}  // namespace

bool PersistWindowPlacement(QWidget* window, bool save, const std::string& name, bool keepShowState) {
  if (!window || name.empty()) return false;
  platform::Profile profile = platform::AppProfile();
  if (save) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // A maximised window thus stores the rectangle it returns to; geometry() serves when Qt has no
    // valid normal one.
    QRect normal = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    // Maximised is tested first and wins if both states are set. A hidden window with neither
    // state is stored as normal.
    wp.showCmd = window->isMaximized() ? kSwShowMaximized : window->isMinimized() ? kSwShowMinimized : kSwShowNormal;
    wp.ptMinPosition[0] = wp.ptMinPosition[1] = wp.ptMaxPosition[0] = wp.ptMaxPosition[1] = -1;
    wp.rcNormalPosition[0] = normal.x();
    wp.rcNormalPosition[1] = normal.y();
    // Right and bottom are exclusive: x 100 and width 800 store 900, where QRect::right() would
    // give 899. Restoring subtracts again, 900 - 100 = 800.
    wp.rcNormalPosition[2] = normal.x() + normal.width();
    wp.rcNormalPosition[3] = normal.y() + normal.height();
    std::vector<uint8_t> bytes = Encode(wp);
    return profile.WriteBinary(kSection, name, bytes.data(), bytes.size());
  }
  std::vector<uint8_t> bytes;
  if (!profile.GetBinary(kSection, name, &bytes) || bytes.size() != sizeof(WINDOWPLACEMENT)) return false;
  WINDOWPLACEMENT wp = Decode(bytes);
  if (!keepShowState) wp.showCmd = kSwHide;
  const int32_t* r = wp.rcNormalPosition;
  // An empty or inverted rectangle leaves the present geometry alone, yet the show state below is
  // still applied.
  if (r[2] > r[0] && r[3] > r[1]) window->setGeometry(QRect(r[0], r[1], r[2] - r[0], r[3] - r[1]));
  switch (wp.showCmd) {
    case kSwHide: window->hide(); break;
    case kSwShowMinimized: case 6: case 7: window->showMinimized(); break;
    case kSwShowMaximized: window->showMaximized(); break;
    default: window->showNormal(); break;
  }
  return true;
}
