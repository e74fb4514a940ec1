#include "SettingRanges.h"

#include <strings.h>

#include <iterator>
#include <string>

namespace {

constexpr int kMaxPort = 65535;

// Where no bound is given, the bound keeps the use sound: a timer period
// in ms, a file length in seconds and a free-space sum must not overflow,
// and an index must name an entry.
constexpr SettingRange kRanges[] = {
    {"Settings", "lcid", 1, 0xFFFF},             // language id; unknown ones fall back to English
    {"Settings", "onvif_search", 0, 2},          // add-device type: cameras, NVRs, ONVIF
    {"Setting", "mPollInterval", 1, 3600},       // seconds between poll steps
    {"Setting", "RecordSwitchMinute", 1, 1440},  // minutes per recording file (a day at most)
    {"Setting", "DiskReservedSpace", 0, 999999999},  // MB kept free (the disk page takes nine digits)
    {"Setting", "nOptionActivePage", 0, 2},      // the options sheet's three pages
    {"ConsolePage", "push", 0, 1},               // bottom panel pushed down
    {"ConsolePage", "Nail", 0, 1},               // bottom panel auto-hide mode
    {"PlayerPage", "speed", 65537, 2097153},     // numerator << 16 | denominator of 1/32X to 32X
    {"Finder", "CameraPort", 1, kMaxPort},
    {"Finder", "NvrPort", 1, kMaxPort},
    {"Finder", "NvrReceivePort", 1, kMaxPort},
    {"Finder", "AnswerPort", 0, kMaxPort},  // 0: the system picks
    {"Finder", "OnvifPort", 1, kMaxPort},
};

bool SameName(const char* name, std::string_view other) {
  return std::string_view(name).size() == other.size() && strncasecmp(name, other.data(), other.size()) == 0;
}

}  // namespace

const SettingRange* FindSettingRange(std::string_view section, std::string_view key) {
  for (const SettingRange& range : kRanges) {
    if (SameName(range.section, section) && SameName(range.key, key)) return &range;
  }
  return nullptr;
}

bool IsSettingInRange(std::string_view section, std::string_view key, int value) {
  const SettingRange* range = FindSettingRange(section, key);
  return range == nullptr || (value >= range->min && value <= range->max);
}
