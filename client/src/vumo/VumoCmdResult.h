#pragma once
// The settings commands of a cloud camera: their codes, the records they
// carry and the result a cloud device posts back to a page as message 1724.
// The records are pointer-free and keep their byte layout (little-endian
// 32-bit integers unless a field says otherwise); texts are NUL-terminated
// within their field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/winmsg.h"

// Posted to the page's window; the payload is the VumoCmdResult (the window
// layer frees it after the handler, or when the window is gone).
inline constexpr uint32_t kMsgVumoCmdResult = platform::WM_USER + 700;

enum VumoCmdCode : int {
  kVumoQxpText = 1,  // a device text command without an answer
  kVumoMotionList = 2,
  kVumoMotionSet = 3,
  kVumoDeviceInfo = 4,
  kVumoTimeSet = 6,
  kVumoRecordPlanList = 7,
  kVumoRecordPlanSet = 8,
  kVumoOsdList = 9,
  kVumoOsdSet = 10,
  kVumoQualityGet = 11,
  kVumoQualitySet = 12,
  kVumoRawCommand = 13,  // a device text command; answered with its result
  kVumoSaveResult = 14,  // the answer to every set: one int32, 1 = accepted
};

// The answer to a raw command: the command text (cut to 127 characters), then
// the reply's result text, NUL-terminated, from offset 128 on.
inline constexpr size_t kVumoRawCommandTextBytes = 128;
inline constexpr size_t kVumoRawCommandMax = 2047;

struct VumoCmdResult : platform::MessagePayload {
  int cmd = 0;
  int channel = 0;  // camera: 1 for the sub stream, 0 for the main stream
  std::vector<uint8_t> data;
  int size() const { return static_cast<int>(data.size()); }
};

struct VumoMotionRecord {
  int32_t sensitivity;
  int32_t soundLevel;
  int32_t reserved[4];
};
static_assert(sizeof(VumoMotionRecord) == 24);

struct VumoDeviceInfoRecord {
  char deviceId[49];
  char version[535];
  int64_t diskTotalMb;
  int64_t diskFreeMb;
  int32_t channelCount;
  char reserved[196];
};
static_assert(sizeof(VumoDeviceInfoRecord) == 800);
static_assert(offsetof(VumoDeviceInfoRecord, version) == 49);
static_assert(offsetof(VumoDeviceInfoRecord, diskTotalMb) == 584);
static_assert(offsetof(VumoDeviceInfoRecord, diskFreeMb) == 592);

struct VumoTimeRecord {
  int64_t seconds;  // since 1970
  char reserved[584];
};
static_assert(sizeof(VumoTimeRecord) == 592);

// Days: in a plan read from the device 1 = Sunday .. 7 = Saturday; in a plan
// sent to it 1 = Monday .. 6 = Saturday, 7 = Sunday.
struct VumoRecordPlanRecord {
  int32_t reserved0[2];
  int32_t dayCount;
  int32_t days[7];
  char startTime[33];  // "HH:MM:SS"
  char endTime[35];
  int32_t enable;
  char reserved1[216];
};
static_assert(sizeof(VumoRecordPlanRecord) == 328);
static_assert(offsetof(VumoRecordPlanRecord, dayCount) == 8);
static_assert(offsetof(VumoRecordPlanRecord, days) == 12);
static_assert(offsetof(VumoRecordPlanRecord, startTime) == 40);
static_assert(offsetof(VumoRecordPlanRecord, endTime) == 73);
static_assert(offsetof(VumoRecordPlanRecord, enable) == 108);

struct VumoOsdRecord {
  int32_t nameShown;
  int32_t reserved0;
  int32_t nameLeft;
  int32_t reserved1;
  int32_t nameTop;
  int32_t timeShown;
  int32_t reserved2;
  int32_t timeLeft;
  int32_t reserved3;
  int32_t timeTop;
  char reserved4[160];
};
static_assert(sizeof(VumoOsdRecord) == 200);
static_assert(offsetof(VumoOsdRecord, nameLeft) == 8);
static_assert(offsetof(VumoOsdRecord, nameTop) == 16);
static_assert(offsetof(VumoOsdRecord, timeShown) == 20);
static_assert(offsetof(VumoOsdRecord, timeLeft) == 28);
static_assert(offsetof(VumoOsdRecord, timeTop) == 36);
